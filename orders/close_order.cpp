// Taking one order apart (see orders/order_list_ops.h).
#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "ntxfile/order_lock.h"
#include "base/ntx_info.h"
#include "orders/close_order.h"
#include "tree/entry_ranks.h"
#include "tree/pages.h"

bool DtxCloseOrder(NtxInfo* order) {
  bool written = true;
  if (!order->fShared && order->fHot) written = WriteHeaderPrefixExclusive(*order);
  if (order->hFile != -1) {
    if (!PageFlushFile(order->hFile, 0)) written = false;
    PageClearError(0);
    // Fresh pages an exclusive file grew by ahead of its tree are not left in the closed file.
    if (!DtxGiveBackUnusedPages(order)) written = false;
  }
  DtxEndLockState(order);
  if (order->hFile != -1) RtClose(order->hFile);
  DtxDropRanks(*order);
  RtItemRelease(&order->valKeyExpr);
  RtItemRelease(&order->valTopScope);
  RtItemRelease(&order->valBottomScope);
  if (order->fConditional) RtItemRelease(&order->valForCond);
  RtFree(order);
  return written;
}
