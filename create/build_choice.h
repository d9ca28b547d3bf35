// Index creation inside the driver: the choice between the builds that fill
// an order's tree (create/sorted_build.h, create/insertion_build.h), shared by order creation (create/order_create.cpp)
// and the rebuild after pack and zap (create/rebuild.cpp).
//
// Every build starts from an order whose header page is on disk and whose
// file ends after it (ulFileEnd 1024), with the geometry, key expression and
// flags set. The sorted build writes each page once, straight to the file;
// the insertion builds go through the ordinary key insertion and leave their
// pages in the page cache for the caller's flush. A build that fails leaves
// the file incomplete; its caller takes the order apart or leaves the file
// for a later rebuild.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "base/status.h"

struct NtxInfo;

// True when the order must be filled record by record: unique, conditional
// or descending, or the condition asks for a scoped creation.
bool DtxNeedsInsertionBuild(const NtxInfo& order, const OrderCondInfo& cond);

// Fills an order whose file holds just its header: the sorted build, or an
// empty root and an insertion build (scoped when cond.fActive), as
// DtxNeedsInsertionBuild chooses. Returns the build's status.
DtxStatus DtxFillTree(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond);
