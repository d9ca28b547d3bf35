// The skip in key order (contract in abi/exports.h).
//
// The skip continues from the controlling order's path, which the moves
// keep on the key of the current record; an empty path is found again from
// the record's key first. From the end position a backward skip starts at
// the last key inside the scopes and a forward skip stays where it is. A
// damaged page met on the way is raised (tree/tree_page.h).
#include "abi/exports.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "navigate/move_frame.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "navigate/refind.h"
#include "navigate/scope.h"
#include "tree/step.h"
#include "tree/tree_page.h"

namespace {

uint32_t StepPlain(WorkArea* area, NtxInfo* order, int32_t iCount) {
  const int32_t d = iCount > 0 ? 1 : -1;
  const uint32_t n = iCount > 0 ? static_cast<uint32_t>(iCount) : 0u - static_cast<uint32_t>(iCount);
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    r = DtxStep(area, order, 0, d);
    if (r == 0) break;
  }
  return r;
}


}  // namespace

extern "C" Status DtxSkipRaw(WorkArea* area, int32_t iCount) {
  NtxInfo* order = ControllingOrder(area);
  if (order == nullptr || iCount == 0) return CallMethod<kSlotSkipRaw>(SuperTable(area), area, iCount);
  ColdStep(area);
  if (Status status = TakeReadLock(area, order); status != 0) return status;
  uint32_t r = 0;
  if (!area->fPositioned) {
    if (iCount < 0) {
      // Reaching the last key is the first step back.
      r = DtxLastKeyInScopes(area, order);
      iCount = r != 0 ? iCount + 1 : 0;
    } else {
      iCount = 0;
    }
  } else if (order->uiDepth == 0) {
    // A record missing from the order was raised; the skip goes on from an
    // empty path and so ends at the end position.
    (void)DtxRefind(area, order, area->ulRecNo);
  }
  // A scoped skip sets fBof or fEof at a scope edge; the parent's GoTo
  // resets both, so the ones it set are written back after it.
  const bool scoped = HasScope(*order) && iCount != 0;
  uint32_t fBofSet = 0;
  uint32_t fEofSet = 0;
  if (scoped) {
    area->fBof = area->fEof = 0;
    r = DtxSkipScoped(area, order, iCount);
    fBofSet = area->fBof;
    fEofSet = area->fEof;
  } else if (iCount != 0) {
    r = StepPlain(area, order, iCount);
  }
  // A damaged page met on the way is raised; the area goes to its end
  // position with the error, never as if the order had ended there.
  Status status = EndOnDamage(area, order, GoToKeyRecord(area, order, r));
  if (fBofSet) area->fBof = 1;
  if (fEofSet) area->fEof = 1;
  if (!area->fPositioned) DtxClearPath(order);
  return FirstFailure(status, ReleaseReadLock(area, order));
}
