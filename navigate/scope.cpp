// Scope tests and the scoped skip (see navigate/scope.h).
#include "navigate/scope.h"

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/ntx_info.h"
#include "navigate/move_frame.h"
#include "ntxfile/cursor_state.h"
#include "tree/descend.h"
#include "tree/step.h"

namespace {

// The comparison of key with a scope in the order's direction.
int32_t ScopeCompare(const NtxInfo& order, const uint8_t* pKey, const uint8_t* pScope, uint32_t uiLen) {
  int32_t c = RtKeyCompare(pKey, pScope, uiLen);
  return order.fDescend ? -c : c;
}

// One step in direction d; when the host may hide records (and no pass is
// running already) the area goes to the record and past the hidden ones,
// and the record reached is the visible one (0 at the end position).
uint32_t StepVisible(WorkArea* area, NtxInfo* order, int32_t d) {
  uint32_t r = DtxStep(area, order, 0, d);
  if (!MayHideRecords(area) || IsPassingHidden(*order)) return r;
  if (GoToKeyRecord(area, order, r) != 0) return r;
  (void)PassHidden(area, order, d);  // an error there was raised; the area stands where it stopped
  return RecordOrZero(area);
}

uint32_t SkipForwardOne(WorkArea* area, NtxInfo* order) {
  uint32_t r = StepVisible(area, order, 1);
  if (r == 0 || AfterBottomScope(*order, order->abKnownKey)) {
    area->fEof = 1;
    return 0;
  }
  return r;
}

}  // namespace

bool HasScope(const NtxInfo& order) { return order.fTopScope || order.fBottomScope; }

bool BeforeTopScope(const NtxInfo& order, const uint8_t* pKey) {
  return order.fTopScope && ScopeCompare(order, pKey, order.abTopScope, order.uiTopScopeLen) < 0;
}

bool AfterBottomScope(const NtxInfo& order, const uint8_t* pKey) {
  return order.fBottomScope && ScopeCompare(order, pKey, order.abBottomScope, order.uiBottomScopeLen) > 0;
}

uint32_t DtxSkipScoped(WorkArea* area, NtxInfo* order, int32_t iCount) {
  if (iCount == 1) return SkipForwardOne(area, order);
  const int32_t d = iCount > 0 ? 1 : -1;
  const uint32_t n = iCount > 0 ? static_cast<uint32_t>(iCount) : 0u - static_cast<uint32_t>(iCount);
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    r = StepVisible(area, order, d);
    if (d < 0 && r != 0 && BeforeTopScope(*order, order->abKnownKey)) {
      r = DtxStep(area, order, 0, 1);  // back to the first key of the scope
      area->fBof = 1;
      return r;
    }
    if (d > 0 && order->fBottomScope) {
      if (r == 0) {
        area->fEof = 1;
        return 0;
      }
      area->fBof = 0;
      if (AfterBottomScope(*order, order->abKnownKey)) {
        area->fEof = 1;
        return 0;
      }
    }
    if (r == 0) return 0;
  }
  return r;
}

uint32_t DtxLastKeyInScopes(WorkArea* area, NtxInfo* order) {
  DtxClearPath(order);
  uint32_t r;
  if (order->fBottomScope) {
    // The position after every key that is not after the bottom scope.
    // The position is what counts, found or not.
    (void)DtxDescend(area, order, order->abBottomScope, order->uiBottomScopeLen, kDescendAfter, order->ulRoot);
    r = DtxStep(area, order, 0, -1);
  } else {
    r = DtxDescend(area, order, nullptr, 0, kDescendLast, order->ulRoot);
  }
  return r != 0 && !BeforeTopScope(*order, order->abKnownKey) ? r : 0;
}

uint32_t DtxFirstKeyInScopes(WorkArea* area, NtxInfo* order) {
  DtxClearPath(order);
  uint32_t r = order->fTopScope
                   ? DtxDescend(area, order, order->abTopScope, order->uiTopScopeLen, kDescendSoft, order->ulRoot)
                   : DtxDescend(area, order, nullptr, 0, kDescendFirst, order->ulRoot);
  return r != 0 && !AfterBottomScope(*order, order->abKnownKey) ? r : 0;
}
