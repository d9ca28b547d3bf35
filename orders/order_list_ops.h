// Operations on the orders already in an area's list: closing them all
// (one order is taken apart by orders/close_order.h).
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
