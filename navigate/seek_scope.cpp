// Seeking an order's scope values (contract in navigate/seek.h).
//
// The top scope is sought softly for its first match. The bottom scope is
// sought softly for its last match; when no key equals the scope value the
// seek stops on the first key after it, outside the scope, so the area is
// then put on the last visible key inside the scopes instead: the key
// before the first key that comes after the bottom scope over its length.
#include "abi/host_services.h"
#include "base/status.h"
#include "abi/work_area.h"
#include "base/ntx_info.h"
#include "navigate/move_frame.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "navigate/scope.h"
#include "navigate/seek.h"
#include "tree/tree_page.h"
#include "navigate/seek_scope.h"
#include "keys/build_key.h"

namespace {

DtxStatus ToLastInsideScopes(WorkArea* area, NtxInfo* order) {
  if (Status status = TakeReadLock(area, order); status != 0) return status;
  const uint32_t r = DtxLastKeyInScopes(area, order);
  Status status = EndOnDamage(area, order, GoToKeyRecord(area, order, r));
  if (r != 0 && MayHideRecords(area)) status = FirstFailure(status, PassHidden(area, order, -1));
  if (area->fPositioned && OutsideScopes(*order, order->abKnownKey)) {
    status = FirstFailure(status, ParentGoTo(area, 0));
  }
  if (!area->fPositioned) DtxClearPath(order);
  status = FirstFailure(status, ReleaseReadLock(area, order));
  area->fBof = area->ulRecCount == 0 ? 1 : 0;
  area->fFound = 0;
  return status;
}

}  // namespace

DtxStatus DtxSeekScope(WorkArea* area, NtxInfo* order, uint32_t uiWhich) {
  const bool top = uiWhich == kScopeTop;
  HostValue value = top ? order->valTopScope : order->valBottomScope;
  ValueItem item = ItemOfHostValue(value);
  SeekInfo info{&item, 1, top ? 0u : 1u};
  // The value's storage must outlive the seek, whatever the seek evaluates.
  const bool hold = value.uiType == kTypeDouble || value.uiType == kTypeString;
  if (hold) RtItemHold(&value, 1, 1);
  Status status = DtxSeekOrder(area, order, &info);
  if (status == 0 && !top && !area->fPositioned) status = ToLastInsideScopes(area, order);
  if (hold) RtItemRelease(&value);
  return status;
}
