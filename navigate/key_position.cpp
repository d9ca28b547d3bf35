// Key numbers and key counts (contract in navigate/key_position.h).
//
// Both run as one operation on the counted order: the cold step, the order
// made the controlling one for the duration (the host's SkipHidden moves
// the controlling order), its read lock, the count, the area back on its
// record, the lock released. A count that met a damaged page raises it
// (tree/tree_page.h) and gives 0, never a count of the pages it could read.
#include "navigate/key_position.h"
#include "base/status.h"

#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "navigate/move_frame.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "navigate/range_count.h"
#include "navigate/refind.h"
#include "navigate/scope.h"
#include "ntxfile/page.h"
#include "tree/step.h"
#include "tree/tree_page.h"

namespace {

// What a count must give back: the controlling order and the area's flags.
class CountFrame {
 public:
  CountFrame(WorkArea* area, uint32_t uiOrder)
      : area_(area),
        list_(AreaOrderList(area)),
        uiFocus_(list_->uiFocus),
        ulRecord_(area->ulRecNo),
        flags_{area->fBof, area->fEof, area->fFound, area->fTop, area->fBottom} {
    list_->uiFocus = uiOrder;
  }
  ~CountFrame() { list_->uiFocus = uiFocus_; }
  CountFrame(const CountFrame&) = delete;
  CountFrame& operator=(const CountFrame&) = delete;

  // The parent's GoTo back to ulRecord (the record the area stood on, or
  // the one it has moved on to), with the flags it had when it is the same.
  DtxStatus Restore(uint32_t ulRecord) {
    list_->uiFocus = uiFocus_;
    Status status = ParentGoTo(area_, ulRecord);
    if (ulRecord == ulRecord_) {
      area_->fBof = flags_[0];
      area_->fEof = flags_[1];
    }
    area_->fFound = flags_[2];
    area_->fTop = flags_[3];
    area_->fBottom = flags_[4];
    return status;
  }
  uint32_t Record() const { return ulRecord_; }

 private:
  WorkArea* area_;
  OrderList* list_;
  uint32_t uiFocus_;
  uint32_t ulRecord_;
  uint32_t flags_[5];
};

// Counts back from the position to the start of the order. Each call
// that moves either counts a whole leaf or passes one internal key, so a
// sound tree needs at most two calls per page of its file (and one more to
// find nothing before the first key). A damaged file whose pages lead to
// the same pages again is cut off there, as every other walk of the file
// is: the tree is marked damaged and the path is cleared.
uint32_t CountBackFrom(WorkArea* area, NtxInfo* order) {
  uint32_t n = 1;
  uint64_t callsLeft = 2 * uint64_t{DtxPagesOfFile(*order)} + 1;
  while (DtxCountBack(area, order, &n, 0) != 0) {
    if (--callsLeft == 0) {
      DtxNoteDamagedTree(*order);
      DtxClearPath(order);
      break;
    }
  }
  return n;
}

// The record at the order's position, 0 when there is none.
uint32_t PathRecord(NtxInfo& order) {
  if (order.uiDepth == 0) return 0;
  const PageLevel& level = order.aPath[order.uiDepth];
  const uint8_t* page = ReadTreePage(order, level.ulPage);
  if (page == nullptr || level.usIndex >= KeyCount(page)) return 0;
  return RecNo(page, level.usIndex);
}

// Walks the visible records inside the scopes from the first one, in key
// order: the 1-based number of ulStop among them (0 when it is not met),
// or with ulStop 0 the number of them.
uint32_t CountVisible(WorkArea* area, NtxInfo* order, uint32_t ulStop) {
  const uint32_t first = DtxFirstKeyInScopes(area, order);
  if (GoToKeyRecord(area, order, first) != 0) return 0;
  if (first != 0 && PassHidden(area, order, 1) != 0) return 0;
  uint32_t n = 0;
  while (area->fPositioned && !OutsideScopes(*order, order->abKnownKey)) {
    ++n;
    if (ulStop != 0 && area->ulRecNo == ulStop) return n;
    if (DtxSkipScoped(area, order, 1) == 0) break;
  }
  return ulStop != 0 ? 0 : n;
}

// The key number once the path is on the record (or empty when the order
// lacks it). Stores in *pulSaved the record the area must return to.
uint32_t NumberOnPath(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t* pulSaved) {
  if (!MayHideRecords(area)) {
    if (PathRecord(*order) != ulRecord) return 0;
    return HasScope(*order) ? DtxScopedPosition(area, order) : CountBackFrom(area, order);
  }
  // The current record may be hidden: its number is that of the next
  // visible record, where the area then stays.
  if (PassHidden(area, order, 1) != 0 || !area->fPositioned) return 0;
  *pulSaved = area->ulRecNo;
  if (OutsideScopes(*order, order->abKnownKey)) return 0;
  return CountVisible(area, order, *pulSaved);
}

}  // namespace

uint32_t DtxScopedPosition(WorkArea* area, NtxInfo* order) {
  if (order->uiDepth == 0 || OutsideScopes(*order, order->abKnownKey)) return 0;
  const TreePosition key = PositionOf(*order);
  uint32_t n = 0;
  if (DtxFirstKeyInScopes(area, order) != 0) (void)DtxCountBetween(*order, PositionOf(*order), key, &n);
  DtxClearPath(order);
  return n;
}

DtxStatus DtxKeyNumber(WorkArea* area, uint32_t uiOrder, uint32_t* pulValue) {
  ColdStep(area);
  if (*pulValue == 0 && !area->fPositioned) return 0;  // the end position has no key
  NtxInfo* order = AreaOrder(area, uiOrder);
  CountFrame frame(area, uiOrder);
  if (Status status = TakeReadLock(area, order); status != 0) return status;
  const uint32_t record = *pulValue != 0 ? *pulValue : area->ulRecNo;
  if (PathRecord(*order) != record) {
    DtxClearPath(order);
    (void)DtxRefind(area, order, record);  // a missing record was raised; it has no number
  }
  uint32_t saved = frame.Record();
  *pulValue = NumberOnPath(area, order, record, &saved);
  if (order->uiDepth != 0 && PathRecord(*order) != saved) DtxClearPath(order);
  const Status damaged = DtxRaiseDamagedTree(area, order);
  if (damaged != 0) *pulValue = 0;
  Status status = FirstFailure(damaged, frame.Restore(saved));
  return FirstFailure(status, ReleaseReadLock(area, order));
}

DtxStatus DtxKeyCount(WorkArea* area, uint32_t uiOrder, uint32_t* pulCount) {
  ColdStep(area);
  NtxInfo* order = AreaOrder(area, uiOrder);
  CountFrame frame(area, uiOrder);
  if (Status status = TakeReadLock(area, order); status != 0) return status;
  if (MayHideRecords(area)) {
    *pulCount = CountVisible(area, order, 0);
  } else if (!HasScope(*order)) {
    (void)DtxCountTree(*order, pulCount);
  } else {
    // The position of the last key inside, counted from the first one.
    *pulCount = DtxLastKeyInScopes(area, order) != 0 ? DtxScopedPosition(area, order) : 0;
  }
  // The count moved the path away from the area's record.
  DtxClearPath(order);
  const Status damaged = DtxRaiseDamagedTree(area, order);
  if (damaged != 0) *pulCount = 0;
  Status status = FirstFailure(damaged, frame.Restore(frame.Record()));
  return FirstFailure(status, ReleaseReadLock(area, order));
}
