// DtxFlush: making every order's changes durable. Shared orders need no
// header write here: their writer published the pages and the header
// prefix when it released its write lock (a publish that failed was
// reported then, and its unwritten pages dropped).
//
// An exclusive order stays hot until its pages and its header prefix are
// written: a flush that fails reports it and the next flush tries again.
// An exclusive file that grew ahead of its tree is cut back to the tree's
// end here (tree/pages.h), so that the flushed file holds no unused page.
#include "base/driver.h"
#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "ntxfile/tree_state.h"
#include "base/ntx_info.h"
#include "orders/order_list_ops.h"
#include "tree/pages.h"

namespace {

// Writes one exclusive order's header prefix and pages; false on failure.
bool FlushOrder(NtxInfo* order) {
  if (!WriteHeaderPrefixExclusive(*order)) return false;
  if (!PageFlushFile(order->hFile, 1)) {
    PageClearError(0);
    return false;
  }
  DtxSetHot(order, 0);
  return true;
}

}  // namespace

extern "C" Status DtxFlush(WorkArea* area) {
  Status status = CallMethod<kSlotFlush>(SuperTable(area), area);
  OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    NtxInfo* order = AreaOrder(area, n);
    bool written = !(order->fHot && !order->fShared) || FlushOrder(order);
    if (written) written = DtxGiveBackUnusedPages(order);
    if (written && RtCommit(order->hFile)) continue;
    Status failed = DtxRaiseIndexWrite(area, order->symFullPath, "Flush");
    if (status == 0) status = failed;
  }
  return status;
}
