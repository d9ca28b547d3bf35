// DtxOrderListFocus: reports the controlling order and moves the focus to
// another order of the list, or to the table's own order (position 0).
//
// Invariants kept: uiFocus stays between 0 and uiCount; when the focus
// changes, the pending change of the current record reaches every order
// first (the cold step), and both the old and the new controlling order
// lose their path, so the next move finds its place again by the record's
// key. The area itself is not moved.
#include "orders/focus.h"
#include "base/status.h"

#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/records.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/cold_step.h"
#include "ntxfile/cursor_state.h"
#include "orders/order_info.h"
#include "orders/designation.h"

namespace {

DtxStatus RaiseFocus(WorkArea* area, uint32_t uiSubCode) {
  ErrorInfo error{};
  error.uiGenCode = kGenNoOrder;
  error.uiSubCode = uiSubCode;
  return DtxRaise(area, error, 0);
}

// The name of the controlling order as a text value, 0 when the table's own
// order controls the area.
HostValue FocusName(WorkArea* area) {
  const OrderList* list = AreaOrderList(area);
  const uintptr_t name = list->uiFocus == 0 ? 0 : RtSymbolValue(AreaOrder(area, list->uiFocus)->symOrderName);
  return HostValue{name, kTypeString};
}

void ForgetPath(WorkArea* area, uint32_t n) {
  if (n != 0) DtxClearPath(AreaOrder(area, n));
}

}  // namespace

extern "C" Status DTX_API DtxOrderListFocus(WorkArea* area, OrderInfo* pInfo) {
  OrderList* list = AreaOrderList(area);
  if (list->uiCount == 0) return RaiseFocus(area, kSubOrderNotFound);
  pInfo->valResult = FocusName(area);
  const HostValue designation = pInfo->valOrder;
  if (designation.uiType == kTypeNone) return 0;
  if (!IsNumberType(designation.uiType) && !IsStringType(designation.uiType)) {
    return RaiseFocus(area, kSubBadFocus);
  }
  const uint32_t n = DtxOrderNumber(area, designation.uData, designation.uiType);
  if (IsStringType(designation.uiType) && n == 0) return RaiseFocus(area, kSubOrderNotFound);
  if (n == list->uiFocus) return 0;
  if (n > list->uiCount) return RaiseFocus(area, kSubBadFocus);
  const Status status = DtxColdStep(area);
  ForgetPath(area, list->uiFocus);
  list->uiFocus = n;
  ForgetPath(area, n);
  return status;
}
