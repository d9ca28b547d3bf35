// Relations resolved on use: a move of a parent only marks its children
// pending (the runtime resolves a relation lazily), so every call on a table
// first brings it in line with its parents, through each area's ForceRel
// method (slot 54), which the index driver overrides to seek the relation's
// value in the child's controlling order; without an index the value is a
// record number. Ancestors come first: a grandparent's pending move must
// reach the parent before the parent's value positions the child.
#include <cstddef>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"

namespace quoril::detail {

int32_t ResolveRelations(WorkArea* area) {
  // Resolving a parent never changes who the parents are.
  const size_t parents = host::ParentCount(area);
  for (size_t i = 0; i < parents; ++i) {
    if (const int32_t st = ResolveRelations(host::ParentOf(area, i)); st != 0) return st;
  }
  if (area->lpPendingRel == nullptr) return 0;
  // A change in the child's buffer is written before the relation moves it,
  // as any move of the child writes it.
  if (area->fHotBuffer) {
    if (const int32_t st = CallMethod<kSlotGoCold>(area->pMethods, area); st != 0) return st;
  }
  return CallMethod<kSlotForceRel>(area->pMethods, area);
}

}  // namespace quoril::detail
