// Index creation inside the driver: the builds that fill an order's tree and
// the choice between them, shared by order creation (create/order_create.cpp)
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

#include "base/status.h"
#include "abi/methods.h"
#include "abi/records.h"

struct NtxInfo;

// Subcodes raised while creating and building.
constexpr uint32_t kSubNoFileName = 1006;      // general 1: order create without a file name
constexpr uint32_t kSubCreateFailed = 1106;    // the host cannot create the index file
constexpr uint32_t kSubKeyLenZero = 1126;      // general 34: the key expression gives an empty key
constexpr uint32_t kSubTextTooLong = 1128;     // general 34: key or FOR text over 255 characters
constexpr uint32_t kSubHeaderWrite = 1137;     // status (not raised) of a short header write
constexpr uint32_t kSubBuildWrite = 1200;      // general 24: a page write of the build is short
constexpr uint32_t kSubSortInit = 1207;        // general 11: the sort calls
constexpr uint32_t kSubSortPut = 1209;
constexpr uint32_t kSubSortOutput = 1210;
constexpr uint32_t kSubSortEnd = 1211;
constexpr uint32_t kSubTreeTooDeep = 1212;     // general 31: more levels than the build holds

// Raises an error of the given codes with the last OS error and the file
// named in the record, as a failure the caller may not ignore (retry flag
// word 1, argument 1). Returns the error method's answer.
DtxStatus DtxRaiseOs(WorkArea* area, uint32_t uiGenCode, uint32_t uiSubCode, const char* szFileName);

// DtxRaiseOs with the order's file named in the record, for a failure that
// ends a build: never 0, so that a handler answering 0 cannot turn an
// incomplete tree into a success (-1 then).
DtxStatus DtxRaiseBuild(WorkArea* area, const NtxInfo* order, uint32_t uiGenCode,
                                   uint32_t uiSubCode);

// Appends one empty root leaf at ulFileEnd through the page cache (written
// by the caller's flush) and makes it the root; uiDepth 0. Returns 0, or the
// answer to the raised write error (24/1200) when the cache cannot give the
// page.
DtxStatus DtxAppendEmptyRoot(WorkArea* area, NtxInfo* order);

// True when the order must be filled record by record: unique, conditional
// or descending, or the condition asks for a scoped creation.
bool DtxNeedsInsertionBuild(const NtxInfo& order, const OrderCondInfo& cond);

// Fills an order whose file holds just its header: the sorted build, or an
// empty root and an insertion build (scoped when cond.fActive), as
// DtxNeedsInsertionBuild chooses. Returns the build's status.
DtxStatus DtxFillTree(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond);

// The sorted bulk build (create/sorted_build.cpp): every record's key,
// through the host's external sort, written bottom-up.
DtxStatus DtxBuildSorted(WorkArea* area, NtxInfo* order);

// The plain insertion build: every record in record order through
// DtxUpdateOrder. Stops at the first failed insertion and returns its status.
DtxStatus DtxBuildPlain(WorkArea* area, NtxInfo* order);

// The insertion build under an order condition: WHILE, record limits, a
// single record, progress block, a scan that follows the controlling order.
// Returns 0, a failed insertion's status or the answer to a raised error.
DtxStatus DtxBuildScoped(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond);

// The area's order condition, or an all-zero one when it has none.
const OrderCondInfo& AreaCondition(const WorkArea* area);
