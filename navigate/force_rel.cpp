// Resolving a pending relation by seeking its value in the child's
// controlling order (contract in abi/exports.h).
#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "navigate/move_frame.h"

namespace {
const char kModule[] = "DTX1";
constexpr uint32_t kHotRelationLine = 1032;
}  // namespace

extern "C" Status DtxForceRel(WorkArea* area) {
  RelationInfo* rel = area->lpPendingRel;
  if (rel == nullptr) return 0;
  if (ControllingOrder(area) == nullptr) return CallMethod<kSlotForceRel>(SuperTable(area), area);
  if (area->fHotBuffer) {
    RtAssertFail("!lpa->fHotBuffer", "Attempting force relation with no pending Relation", kModule,
                 kHotRelationLine);
  }
  // Cleared before the evaluation, so that a call coming back here while the relation is evaluated
  // or the area moves finds nothing pending and returns 0 instead of resolving it again.
  area->lpPendingRel = nullptr;
  const Status evaluated = CallMethod<kSlotRelEval>(area->pMethods, area, rel);
  if (evaluated != 0 || rel->lpaParent->fEof) {
    // Goes through the area's own GoTo, not the parent's, so the controlling order's path is
    // cleared as well.
    return FirstFailure(evaluated, CallMethod<kSlotGoTo>(area->pMethods, area, 0u));
  }
  SeekInfo info{&area->valResult, 0, 0};
  return DtxSeek(area, &info);
}
