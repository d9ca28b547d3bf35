// The frame of every move (see navigate/move_frame.h).
#include "navigate/move_frame.h"
#include "base/status.h"

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "tree/tree_page.h"

NtxInfo* ControllingOrder(const WorkArea* area) {
  const OrderList* list = AreaOrderList(area);
  // Positions are 1-based: with two orders, 1 and 2 select one, while 0 and 3 both give null.
  if (list->uiFocus == 0 || list->uiFocus > list->uiCount) return nullptr;
  return AreaOrder(area, list->uiFocus);
}

void ColdStep(WorkArea* area) {
  // Raised by GoCold; it does not stop the move.
  if (area->fHotBuffer) (void)CallMethod<kSlotGoCold>(area->pMethods, area);
}

DtxStatus ParentGoTo(WorkArea* area, uint32_t ulRecord) {
  // The parent's table is used because the area's own slot leads to DtxGoto, which clears the path
  // that a move in key order must keep for the next skip.
  return CallMethod<kSlotGoTo>(SuperTable(area), area, ulRecord);
}

DtxStatus GoToKeyRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  const Status status = ParentGoTo(area, ulRecord);
  // Record 0 asks for the end position, and a failed GoTo proves nothing about the index, so
  // neither marks the tree.
  if (status == 0 && ulRecord != 0 && !area->fPositioned) DtxNoteDamagedTree(*order);
  return status;
}

DtxStatus EndOnDamage(WorkArea* area, NtxInfo* order, Status status) {
  const Status damaged = DtxRaiseDamagedTree(area, order);
  if (damaged == 0) return status;
  return FirstFailure(damaged, ParentGoTo(area, 0));
}

bool MayHideRecords(const WorkArea* area) { return RtHideSetting() != 0 || area->pFilter != 0; }

DtxStatus PassHidden(WorkArea* area, NtxInfo* order, int32_t iDirection) {
  // Nested passes (a filter that moves the same order) save and restore the mark.
  const uint32_t outer = order->fPassingHidden;
  DtxSetPassingHidden(order, 1);
  Status status = CallMethod<kSlotSkipHidden>(area->pMethods, area, iDirection);
  // Reached on failure too, since the status is only returned afterwards; an inner pass puts back
  // 1, the outermost 0.
  DtxSetPassingHidden(order, outer);
  return status;
}

bool IsPassingHidden(const NtxInfo& order) { return order.fPassingHidden != 0; }
