// Go top, go bottom and go to a record in key order (contract in
// abi/exports.h).
//
// Under a scope on their own end, go top and go bottom are the scope seeks;
// otherwise they descend to the first or last key inside the scopes and pass
// the hidden records from there, never ending outside the scopes.
#include "abi/exports.h"
#include "base/status.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "navigate/move_frame.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "navigate/scope.h"
#include "navigate/seek.h"
#include "tree/tree_page.h"
#include "navigate/seek_scope.h"

namespace {

// The descent to the first (or last) key, the parent's GoTo and the
// hidden records passed in the same direction, under the read lock.
DtxStatus ToEnd(WorkArea* area, NtxInfo* order, bool fLast) {
  ColdStep(area);
  area->fTop = fLast ? 0 : 1;
  area->fBottom = fLast ? 1 : 0;
  if (Status status = TakeReadLock(area, order); status != 0) return status;
  // The other end's scope still applies: the last key may lie before the
  // top scope, the first after the bottom scope.
  const uint32_t r = fLast ? DtxLastKeyInScopes(area, order) : DtxFirstKeyInScopes(area, order);
  Status status = EndOnDamage(area, order, GoToKeyRecord(area, order, r));
  // Only the filter and the host's hiding setting hide records; go bottom
  // passes them only from a record it reached.
  if (MayHideRecords(area) && (!fLast || status == 0)) {
    status = FirstFailure(status, PassHidden(area, order, fLast ? -1 : 1));
  }
  if (area->fPositioned && OutsideScopes(*order, order->abKnownKey)) {
    status = FirstFailure(status, ParentGoTo(area, 0));
  }
  if (!area->fPositioned) {
    DtxClearPath(order);
    area->fBof = 1;  // no visible record at all, as the parent's own go top and bottom say
  }
  return FirstFailure(status, ReleaseReadLock(area, order));
}

}  // namespace

extern "C" Status DtxGoTop(WorkArea* area) {
  NtxInfo* order = ControllingOrder(area);
  if (order == nullptr) return CallMethod<kSlotGoTop>(SuperTable(area), area);
  if (order->fTopScope) {
    // The first key inside need not equal the scope value: the area then
    // stands on it like any go top, and only an empty scope sets fBof.
    Status status = DtxSeekScope(area, order, kScopeTop);
    if (!area->fPositioned) area->fBof = 1;
    return status;
  }
  return ToEnd(area, order, false);
}

extern "C" Status DtxGoBottom(WorkArea* area) {
  NtxInfo* order = ControllingOrder(area);
  if (order == nullptr) return CallMethod<kSlotGoBottom>(SuperTable(area), area);
  if (order->fBottomScope) {
    Status status = DtxSeekScope(area, order, kScopeBottom);
    if (!area->fPositioned) area->fBof = 1;
    return status;
  }
  return ToEnd(area, order, true);
}

extern "C" Status DtxGoto(WorkArea* area, uint32_t ulRecord) {
  ColdStep(area);
  if (NtxInfo* order = ControllingOrder(area)) DtxClearPath(order);
  return ParentGoTo(area, ulRecord);
}
