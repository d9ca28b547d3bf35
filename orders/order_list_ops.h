// Operations on the orders already in an area's list: closing them all,
// and taking one order apart.
#pragma once

#include "abi/methods.h"

struct NtxInfo;

extern "C" {
// Method slot 60: runs the cold step, then closes every order (last to
// first). Returns 0 when there was nothing to close or all were closed;
// otherwise the cold step's failing status, with nothing closed.
Status DtxOrderListDelete(WorkArea* area, OrderInfo* pInfo);
}

// Takes every order of the area's list apart (last to first) and empties
// the list. No cold step: callers run it first when they need one.
void DtxCloseAllOrders(WorkArea* area);

// The one way an order record is taken apart: writes the header prefix of a
// changed exclusive order, writes back and drops its cached pages, gives
// back its reader slot, closes the file, releases its values and frees it.
void DtxCloseOrder(NtxInfo* order);

extern "C" {
// Method slot 20: the parent's Flush, then every changed exclusive order's
// header prefix and pages are written, and every order's file committed.
// Returns the parent's status.
Status DtxFlush(WorkArea* area);
}
