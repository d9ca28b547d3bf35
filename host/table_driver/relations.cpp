// Relations between work areas: a parent's relation positions a child on
// the record its expression gives, lazily. Every move of the parent marks
// the child pending (child->lpPendingRel); the child is positioned when
// something needs it in line: an expression reading the child's fields from
// another area (AreaView::Sync -> SyncArea), or an explicit ForceRel.
//
// ForceRel here handles a relation without an index: the value is a record
// number. The index driver overrides ForceRel to seek the value in the
// child's controlling order, and uses RelEval (kept separate for it) to get
// the value. Relations never form a cycle (SetRel refuses one), so syncing
// the ancestors of an area first always ends.
//
// Ownership and invariants: table_area.h, invariants (3) and (4).
#include <algorithm>
#include <cmath>
#include <string>

#include "abi/host_services.h"
#include "host/items.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

// True when `target` is `from` or a descendant of it.
bool Reaches(const WorkArea* from, const WorkArea* target) {
  if (from == target) return true;
  for (const RelationInfo* rel = StateOf(from)->relations; rel != nullptr; rel = rel->pNext) {
    if (Reaches(rel->lpaChild, target)) return true;
  }
  return false;
}

// Removes rel from both of its areas and frees it.
void Unlink(RelationInfo* rel) {
  RelationInfo** link = &StateOf(rel->lpaParent)->relations;
  while (*link != rel) link = &(*link)->pNext;
  *link = rel->pNext;
  std::vector<RelationInfo*>& incoming = StateOf(rel->lpaChild)->incoming;
  incoming.erase(std::find(incoming.begin(), incoming.end(), rel));
  if (rel->lpaChild->lpPendingRel == rel) rel->lpaChild->lpPendingRel = nullptr;
  RtItemRelease(&rel->valExpr);
  delete rel;
}

HostStatus CheckRelation(WorkArea* area, const RelationInfo* pInfo) {
  const WorkArea* child = pInfo != nullptr ? pInfo->lpaChild : nullptr;
  if (child == nullptr || child->pTable == nullptr || !StateOf(child)->table.IsOpen()) {
    return RaiseError(area, kGenArgument, kTdSubRelation, "SetRel", "the child work area has no open table");
  }
  if (!IsCodeType(pInfo->valExpr.uiType) || pInfo->valExpr.uData == 0) {
    return RaiseError(area, kGenDataType, kTdSubNotCode, "SetRel", "the relation is not a compiled expression");
  }
  if (Reaches(child, area)) {
    return RaiseError(area, kGenArgument, kTdSubRelation, "SetRel",
                      "a relation from work area " + std::to_string(area->uiSlot) + " into work area " +
                          std::to_string(child->uiSlot) + " would close a cycle");
  }
  return 0;
}

// The record number a relation value gives: 0 (the end position) for a
// number that is not a record number.
uint32_t RecordOfValue(const ValueItem& value) {
  const double d = value.uiType == kTypeInteger ? static_cast<double>(value.value.lInteger) : value.value.dNumber;
  if (!(d >= 1 && d <= kDbfMaxRecords) || std::floor(d) != d) return 0;
  return static_cast<uint32_t>(d);
}

HostStatus ChildGoTo(WorkArea* child, uint32_t recNo) { return CallMethod<kSlotGoTo>(child->pMethods, child, recNo); }

}  // namespace

Status SetRel(WorkArea* area, RelationInfo* pInfo) {
  if (Status st = RequireOpen(area, "SetRel"); st != 0) return st;
  if (Status st = CheckRelation(area, pInfo); st != 0) return st;
  auto* rel = new RelationInfo{area, pInfo->lpaChild, pInfo->valExpr, nullptr};
  RtItemHold(&rel->valExpr, 1, 1);
  RelationInfo** link = &StateOf(area)->relations;
  while (*link != nullptr) link = &(*link)->pNext;
  *link = rel;
  StateOf(rel->lpaChild)->incoming.push_back(rel);
  rel->lpaChild->lpPendingRel = rel;
  return 0;
}

Status ClearRel(WorkArea* area) {
  while (StateOf(area)->relations != nullptr) Unlink(StateOf(area)->relations);
  return 0;
}

void DetachRelations(WorkArea* area) {
  (void)ClearRel(area);  // always 0
  std::vector<RelationInfo*>& incoming = StateOf(area)->incoming;
  while (!incoming.empty()) Unlink(incoming.back());
  area->lpPendingRel = nullptr;
}

void MarkChildrenPending(WorkArea* area) {
  for (RelationInfo* rel = StateOf(area)->relations; rel != nullptr; rel = rel->pNext) {
    rel->lpaChild->lpPendingRel = rel;
  }
}

Status RelEval(WorkArea* area, RelationInfo* pRel) {
  TableArea* child = StateOf(area);
  ValueItem value{};
  const AreaView& parentView = *StateOf(pRel->lpaParent)->view;
  if (Status st = EvaluateCode(area, parentView, pRel->valExpr, child->auxScratch, &value, "RelEval"); st != 0) {
    return st;
  }
  CopyValue(value, &child->resultText, &area->valResult);
  return 0;
}

Status ForceRel(WorkArea* area) {
  RelationInfo* rel = area->lpPendingRel;
  if (rel == nullptr) return 0;
  area->lpPendingRel = nullptr;
  const Status evaluated = CallMethod<kSlotRelEval>(area->pMethods, area, rel);
  if (evaluated != 0 || rel->lpaParent->fEof) {
    const Status moved = ChildGoTo(area, 0);
    return evaluated != 0 ? evaluated : moved;
  }
  if (!IsNumberType(area->valResult.uiType)) {
    const Status raised = RaiseError(area, kGenDataType, kTdSubRelValue, "ForceRel",
                                     std::string("without an index a relation needs a record number, not ") +
                                         TypeWords(area->valResult.uiType));
    const Status moved = ChildGoTo(area, 0);
    return raised != 0 ? raised : moved;
  }
  return ChildGoTo(area, RecordOfValue(area->valResult));
}

HostStatus SyncArea(WorkArea* area) {
  TableArea* state = StateOf(area);
  if (state->uiEvaluating > 0) return 0;
  // By index: a parent's error method may call back into the runtime.
  for (size_t i = 0; i < state->incoming.size(); ++i) {
    if (Status st = SyncArea(state->incoming[i]->lpaParent); st != 0) return st;
  }
  if (area->lpPendingRel == nullptr) return 0;
  return CallMethod<kSlotForceRel>(area->pMethods, area);
}

}  // namespace quoril::table
