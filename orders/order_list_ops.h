// Operations on the orders already in an area's list: closing them all,
// and taking one order apart.
#pragma once

#include "base/status.h"
#include "abi/exports.h"
#include "abi/methods.h"

struct NtxInfo;

// Takes every order of the area's list apart (last to first) and empties
// the list. No cold step: callers run it first when they need one. An
// order whose file missed its last changes is raised (24/1200); returns 0
// or the first such status.
DtxStatus DtxCloseAllOrders(WorkArea* area);

// The one way an order record is taken apart: writes the header prefix of a
// changed exclusive order, writes back and drops its cached pages, gives
// back its reader slot, closes the file, releases its values and frees it.
// Returns false when the header prefix or a page could not be written (the
// order is taken apart all the same; the caller reports it).
[[nodiscard]] bool DtxCloseOrder(NtxInfo* order);
