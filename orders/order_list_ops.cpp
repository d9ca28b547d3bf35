// Closing every order of an area's list.
#include "orders/order_list_ops.h"

#include "base/driver.h"
#include "keys/cold_step.h"

extern "C" Status DtxOrderListDelete(WorkArea* area, OrderInfo*) {
  OrderList* list = AreaOrderList(area);
  if (list->uiCount == 0) return 0;
  Status status = DtxColdStep(area);
  if (status != 0) return status;
  DtxCloseAllOrders(area);
  return 0;
}

void DtxCloseAllOrders(WorkArea* area) {
  OrderList* list = AreaOrderList(area);
  for (uint32_t n = list->uiCount; n >= 1; --n) {
    DtxCloseOrder(list->apOrders[n - 1]);
    list->apOrders[n - 1] = nullptr;
  }
  list->uiCount = 0;
  list->uiFocus = 0;
}
