// DtxFlush: making every order's changes durable. Shared orders need no
// header write here: their writer published the pages and the header
// prefix when it released its write lock.
#include "base/driver.h"
#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "base/ntx_info.h"
#include "orders/order_list_ops.h"

extern "C" Status DtxFlush(WorkArea* area) {
  Status status = CallMethod<kSlotFlush>(SuperTable(area), area);
  OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    NtxInfo* order = AreaOrder(area, n);
    if (order->fHot && !order->fShared) {
      WriteHeaderPrefixExclusive(*order);
      (void)PageFlushFile(order->hFile, 1);
      PageClearError(0);
      order->fHot = 0;
    }
  }
  for (uint32_t n = 1; n <= list->uiCount; ++n) (void)RtCommit(AreaOrder(area, n)->hFile);
  return status;
}
