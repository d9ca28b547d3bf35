// Expressions of a quoril::Table: Eval, filters and relations. Each compiles
// its text in the area (Compile leaves the program in the area's
// valCompiled, which holds it until the next Compile or Close) and hands the
// compiled value on; the filter and the relation keep their own reference.
#include <string>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/table_driver/methods.h"

namespace quoril {

namespace {

// Compiles expression into the area's valCompiled. A failure carries the
// text and the position in its detail.
void CompileIn(WorkArea* area, std::string_view expression, std::string_view operation) {
  const std::string text(expression);
  detail::Check(CallMethod<kSlotCompile>(area->pMethods, area, text.c_str()), operation);
}

}  // namespace

Value Table::Eval(std::string_view expression) {
  WorkArea* area = OpenArea("Eval");
  CompileIn(area, expression, "Eval");
  const HostValue code = area->valCompiled;
  Check(CallMethod<kSlotEvalBlock>(area->pMethods, area, &code), "Eval");
  return detail::ValueOfItem(area->valResult);
}

void Table::SetFilter(std::string_view expression) {
  WorkArea* area = OpenArea("SetFilter");
  CompileIn(area, expression, "SetFilter");
  const std::string text(expression);
  FilterInfo info{area->valCompiled, text.c_str()};
  Check(CallMethod<kSlotSetFilter>(area->pMethods, area, &info), "SetFilter");
}

void Table::ClearFilter() {
  WorkArea* area = OpenArea("ClearFilter");
  Check(CallMethod<kSlotClearFilter>(area->pMethods, area), "ClearFilter");
}

void Table::SetRelation(Table& child, std::string_view expression) {
  WorkArea* area = OpenArea("SetRelation");
  WorkArea* childArea = child.OpenArea("SetRelation");
  CompileIn(area, expression, "SetRelation");
  RelationInfo info{area, childArea, area->valCompiled, nullptr};
  Check(CallMethod<kSlotSetRel>(area->pMethods, area, &info), "SetRelation");
}

void Table::ClearRelations() {
  WorkArea* area = OpenArea("ClearRelations");
  Check(CallMethod<kSlotClearRel>(area->pMethods, area), "ClearRelations");
}

}  // namespace quoril
