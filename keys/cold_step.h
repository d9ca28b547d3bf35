// The cold step: before the record list changes or the area moves, the
// pending change of the current record reaches every order, then the
// parent writes the record.
#pragma once

#include "abi/methods.h"

// When the record buffer is hot, updates every open order for the current
// record (orders 1 to n), under the write locks of all shared orders taken
// first; at the first failure tells the host (RtOrderUpdateFailed) and
// returns -1 without the parent's GoCold. A lock that cannot be had changes
// no order. Otherwise returns the parent's GoCold status.
[[nodiscard]] Status DtxColdStep(WorkArea* area);
