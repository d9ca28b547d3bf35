// Closing every order of an area's list.
#include "orders/order_list_ops.h"
#include "base/status.h"

#include "abi/host_services.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/cold_step.h"
#include "ntxfile/header.h"
#include "orders/close_order.h"

// Closes an area's orders, either for the host, where a failing cold step returns early with the
// orders still open, or directly through DtxCloseAllOrders.
extern "C" Status DtxOrderListDelete(WorkArea* area, OrderInfo*) {
  OrderList* list = AreaOrderList(area);
  if (list->uiCount == 0) return 0;
  Status status = DtxColdStep(area);
  if (status != 0) return status;
  return DtxCloseAllOrders(area);
}

DtxStatus DtxCloseAllOrders(WorkArea* area) {
  OrderList* list = AreaOrderList(area);
  Status status = 0;
  for (uint32_t n = list->uiCount; n >= 1; --n) {
    NtxInfo* order = list->apOrders[n - 1];
    // The name outlives the order: it is a symbol of the runtime.
    HostSymbol path = order->symFullPath;
    bool written = DtxCloseOrder(order);
    // The slot is emptied before an error is raised, so the list no longer points to the closed
    // order by then.
    list->apOrders[n - 1] = nullptr;
    if (!written) {
      Status failed = DtxRaiseIndexWrite(area, path, "Close");
      // A failed write does not end the loop; the remaining orders are still closed.
      if (status == 0) status = failed;
    }
  }
  list->uiCount = 0;
  list->uiFocus = 0;
  return status;
}
