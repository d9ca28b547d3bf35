// The insertion builds: every record (or those an order condition picks)
// through the ordinary key insertion, leaving the pages in the page cache.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "base/status.h"

struct NtxInfo;

// The plain insertion build: every record in record order through
// DtxUpdateOrder. Stops at the first failed insertion and returns its status.
DtxStatus DtxBuildPlain(WorkArea* area, NtxInfo* order);

// The insertion build under an order condition: WHILE, record limits, a
// single record, progress block, a scan that follows the controlling order.
// Returns 0, a failed insertion's status or the answer to a raised error.
DtxStatus DtxBuildScoped(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond);
