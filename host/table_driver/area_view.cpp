// AreaView: the expression engine's Environment over one work area and the
// table open in it (see table_area.h for the binding and retirement rules).
//
// Fields are found by name in the view's own table, or, for "ALIAS->NAME",
// in the current view of the live area of that alias (host/areas.h). A view
// that cannot serve a call records an evaluation fault (expressions.cpp)
// and returns a neutral answer; the running evaluation then fails.
#include <string>

#include "host/areas.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

HostError ClosedAreaError(const WorkArea* area) {
  HostError err;
  err.uiGenCode = kGenArgument;
  err.uiSubCode = kTdSubNoTable;
  err.operation = "evaluate";
  err.detail = "work area " + std::to_string(area->uiSlot) + " has no open table";
  return err;
}

}  // namespace

AreaView::AreaView(WorkArea* area, DbfTable* table)
    : area_(area), table_(table), pRecord_(table != nullptr ? table->RecordBuffer() : nullptr) {}

void AreaView::Retire() {
  table_ = nullptr;
  pRecord_ = nullptr;
}

bool AreaView::FindOwnField(std::string_view name, expr::FieldBinding* out) const {
  if (table_ == nullptr) return false;
  const int32_t index = table_->FieldIndex(name);
  if (index < 0) return false;
  const DbfField& field = table_->Fields()[static_cast<size_t>(index)];
  out->ppRecord = &pRecord_;
  out->uiOffset = field.uiOffset;
  out->uiLen = field.uiLen;
  out->uiDec = field.uiDec;
  out->cType = field.cType;
  out->pSource = this;
  out->uiField = static_cast<uint32_t>(index);
  return true;
}

bool AreaView::FindField(std::string_view alias, std::string_view name, expr::FieldBinding* out) const {
  if (alias.empty()) return FindOwnField(name, out);
  const WorkArea* target = FindAreaByAlias(alias);
  if (target == nullptr || target->pTable == nullptr) return false;
  if (target == area_) return FindOwnField(name, out);
  return StateOf(target)->view->FindOwnField(name, out);
}

std::string_view AreaView::ReadMemo(const expr::FieldBinding& field, std::string* storage) const {
  if (table_ == nullptr) {
    NoteEvalFault(ClosedAreaError(area_));
    return {};
  }
  if (table_->GetMemo(field.uiField, storage) != 0) {
    NoteEvalFault(table_->LastError());
    return {};
  }
  return *storage;
}

void AreaView::Sync() const {
  if (table_ == nullptr) {
    NoteEvalFault(ClosedAreaError(area_));
    return;
  }
  NoteEvalRaised(SyncArea(area_));
}

uint32_t AreaView::RecNo() const {
  if (table_ == nullptr) NoteEvalFault(ClosedAreaError(area_));
  return table_ != nullptr ? area_->ulRecNo : 0;
}

uint32_t AreaView::RecCount() const {
  if (table_ == nullptr) NoteEvalFault(ClosedAreaError(area_));
  return table_ != nullptr ? area_->ulRecCount : 0;
}

bool AreaView::Deleted() const {
  if (table_ == nullptr) NoteEvalFault(ClosedAreaError(area_));
  return table_ != nullptr && table_->IsDeleted();
}

}  // namespace quoril::table
