// The frame of every move (see navigate/move_frame.h).
#include "navigate/move_frame.h"

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "ntxfile/order_lock.h"
#include "tree/tree_page.h"

namespace {

// The area whose driver-initiated SkipHidden is running, or null. One host
// thread at a time, so a plain variable; nested passes save and restore it.
const WorkArea* pPassingArea = nullptr;

}  // namespace

NtxInfo* ControllingOrder(const WorkArea* area) {
  const OrderList* list = AreaOrderList(area);
  if (list->uiFocus == 0 || list->uiFocus > list->uiCount) return nullptr;
  return AreaOrder(area, list->uiFocus);
}

void ColdStep(WorkArea* area) {
  if (area->fHotBuffer) (void)CallMethod<kSlotGoCold>(area->pMethods, area);
}

Status TakeReadLock(WorkArea* area, NtxInfo* order) {
  if (!order->fShared) return 0;
  return order->fMultiReader ? DtxReadLock(area, order) : DtxWriteLock(area, order);
}

Status ReleaseReadLock(WorkArea* area, NtxInfo* order) {
  if (!order->fShared) return 0;
  return order->fMultiReader ? DtxReadUnlock(area, order) : DtxWriteUnlock(area, order);
}

Status ParentGoTo(WorkArea* area, uint32_t ulRecord) {
  return CallMethod<kSlotGoTo>(SuperTable(area), area, ulRecord);
}

Status GoToKeyRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  const Status status = ParentGoTo(area, ulRecord);
  if (status == 0 && ulRecord != 0 && !area->fPositioned) DtxNoteDamagedTree(*order);
  return status;
}

Status EndOnDamage(WorkArea* area, NtxInfo* order, Status status) {
  const Status damaged = DtxRaiseDamagedTree(area, order);
  if (damaged == 0) return status;
  return FirstFailure(damaged, ParentGoTo(area, 0));
}

bool MayHideRecords(const WorkArea* area) { return RtHideSetting() != 0 || area->pFilter != 0; }

Status PassHidden(WorkArea* area, int32_t iDirection) {
  const WorkArea* outer = pPassingArea;
  pPassingArea = area;
  Status status = CallMethod<kSlotSkipHidden>(area->pMethods, area, iDirection);
  pPassingArea = outer;
  return status;
}

bool IsPassingHidden(const WorkArea* area) { return pPassingArea == area; }
