// Rebuilding every open order after the table's records were rewritten
// wholesale (pack, zap), and sorting the table while no order controls it.
//
// A rebuild truncates each order's file to its header page and fills it
// again with the build its flags and the area's current order condition
// choose (create/build_choice.h); the order's definition and header stay. Orders
// are rebuilt first to last; the first failure stops the rebuild and leaves
// the later orders as they were.
//
// An order of a shared table is rebuilt under its write lock, so that no
// other process reads the file while it is incomplete; the rebuild then
// publishes the file as one change (pages written, change counter up,
// header prefix written) before the lock is given back.
#include "abi/coding.h"
#include "base/status.h"
#include "abi/exports.h"
#include "abi/host_services.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "create/build_choice.h"
#include "create/build_common.h"
#include "keys/cold_step.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/header.h"
#include "ntxfile/order_lock.h"
#include "ntxfile/tree_state.h"
#include "orders/order_geometry.h"
#include "tree/entry_ranks.h"
#include "tree/insert_key.h"

namespace {

// The order's file back to its header page, then filled again.
DtxStatus Refill(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond) {
  // The cached pages are about to be replaced: a page that cannot be
  // written back loses nothing the rebuild keeps.
  (void)PageFlushFile(order->hFile, 0);
  PageClearError(0);
  DtxSetRoot(order, kPageSize);
  DtxSetFreeList(order, 0);
  DtxSetHot(order, 1);
  DtxClearPath(order);
  DtxForgetKnown(order);
  DtxDropRanks(*order);  // the ranks of equal keys name entries of the old tree
  if (RtTruncate(order->hFile, kPageSize) == 0) return DtxRaiseBuild(area, order, kGenWrite, kSubBuildWrite);
  DtxSetFileEnd(order, kPageSize);
  return DtxFillTree(area, order, cond);
}

// Publishes a rebuilt shared order: its pages, then the header prefix with
// the change counter advanced, so that other processes drop what they cached.
DtxStatus Publish(WorkArea* area, NtxInfo* order) {
  const bool fPagesWritten = PageFlushFile(order->hFile, 1) != 0;
  PageClearError(0);
  DtxSetChangeCount(order, (order->usChangeCount + 1) & 0xFFFF);
  uint8_t prefix[kHeaderPrefixSize];
  PutU16Le(prefix + kHeaderFlags, HeaderFlagsOf(*order));
  PutU16Le(prefix + kHeaderChangeCount, order->usChangeCount);
  PutU32Le(prefix + kHeaderRoot, order->ulRoot);
  PutU32Le(prefix + kHeaderFreeList, order->ulFreeList);
  const bool fPrefixWritten = RtSeek(order->hFile, 0, kSeekStart) == 0 &&
                              RtWrite(order->hFile, prefix, kHeaderPrefixSize) == kHeaderPrefixSize;
  DtxSetHot(order, 0);
  if (!fPagesWritten || !fPrefixWritten) return DtxRaiseBuild(area, order, kGenWrite, kSubBuildWrite);
  return 0;
}

// One order: directly when exclusive, under its write lock when shared.
DtxStatus RebuildOrder(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond) {
  if (!order->fShared) return Refill(area, order, cond);
  if (Status status = DtxWriteLock(area, order); status != 0) return status;
  // Held for the whole rebuild: the insertions need not lock and publish
  // one by one.
  DtxSetShared(order, 0);
  Status status = Refill(area, order, cond);
  DtxSetShared(order, 1);
  // Published even after a failure: other processes must drop their pages.
  const Status published = Publish(area, order);
  if (status == 0) status = published;
  const Status unlocked = DtxWriteUnlock(area, order);
  return status != 0 ? status : unlocked;
}

// Refuses a rebuild of the area's orders when one of them has a geometry
// that cannot split (another program's file): before the table or any
// index changes.
DtxStatus RefuseUnsplittable(WorkArea* area) {
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    NtxInfo* order = AreaOrder(area, n);
    if (!DtxGeometryCanSplit(*order)) return DtxRaiseGeometry(area, order);
  }
  return 0;
}

// Runs the parent's pack, zap or sort with no controlling order: the moves
// it makes through the area's own table (each ends at the top) act as the
// parent's, since the orders' entries still name the records as they were.
// The order's path is no longer valid afterwards.
template <class ParentCall>
DtxStatus WithoutFocus(WorkArea* area, ParentCall call) {
  OrderList* list = AreaOrderList(area);
  const uint32_t focus = list->uiFocus;
  list->uiFocus = 0;
  const Status status = call();
  list->uiFocus = focus;
  if (focus != 0) DtxClearPath(AreaOrder(area, focus));
  return status;
}

}  // namespace

extern "C" Status DTX_API DtxOrderListRebuild(WorkArea* area) {
  if (Status status = RefuseUnsplittable(area); status != 0) return status;
  if (Status status = DtxColdStep(area); status != 0) return status;
  const OrderCondInfo& cond = AreaCondition(area);
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    if (Status status = RebuildOrder(area, AreaOrder(area, n), cond); status != 0) return status;
  }
  if (Status status = CallMethod<kSlotFlush>(area->pMethods, area); status != 0) return status;
  return CallMethod<kSlotGoTop>(area->pMethods, area);
}

extern "C" Status DTX_API DtxPack(WorkArea* area) {
  if (Status status = RefuseUnsplittable(area); status != 0) return status;
  const Status packed = WithoutFocus(area, [area] { return CallMethod<kSlotPack>(SuperTable(area), area); });
  if (packed != 0) return packed;
  return DtxOrderListRebuild(area);
}

extern "C" Status DTX_API DtxZap(WorkArea* area) {
  if (Status status = RefuseUnsplittable(area); status != 0) return status;
  const Status zapped = WithoutFocus(area, [area] { return CallMethod<kSlotZap>(SuperTable(area), area); });
  if (zapped != 0) return zapped;
  return DtxOrderListRebuild(area);
}

extern "C" Status DTX_API DtxSort(WorkArea* area, SortRequest* pRequest) {
  return WithoutFocus(area, [area, pRequest] { return CallMethod<kSlotSort>(SuperTable(area), area, pRequest); });
}
