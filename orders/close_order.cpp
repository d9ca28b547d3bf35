// Taking one order apart (see orders/order_list_ops.h).
#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "ntxfile/index_lock.h"
#include "base/ntx_info.h"
#include "orders/order_list_ops.h"

void DtxCloseOrder(NtxInfo* order) {
  if (!order->fShared && order->fHot) WriteHeaderPrefixExclusive(*order);
  if (order->hFile != -1) {
    (void)PageFlushFile(order->hFile, 0);
    PageClearError(0);
  }
  if (order->fMultiReader) (void)IndexLockExit(&order->lockInfo);
  if (order->hFile != -1) RtClose(order->hFile);
  RtItemRelease(&order->valKeyExpr);
  RtItemRelease(&order->valTopScope);
  RtItemRelease(&order->valBottomScope);
  if (order->fConditional) RtItemRelease(&order->valForCond);
  RtFree(order);
}
