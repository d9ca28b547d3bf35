// Expressions of a quoril::Table: Eval, filters and relations. Each compiles
// its text in the area (Compile leaves the program in the area's
// valCompiled, which holds it until the next Compile or Close) and hands the
// compiled value on; the filter and the relation keep their own reference.
#include <string>
#include <vector>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"
#include "host/facade_settings.h"

using namespace quoril::host;

namespace quoril {

namespace {

// Compiles expression into the area's valCompiled. A failure carries the
// text and the position in its detail.
constexpr std::string_view kUnknownField = "unknown field ";

// The detail of a compile error, with the field meant when it names an
// unknown field that is a near miss of one of the area's.
std::string WithSuggestion(const WorkArea* area, const std::string& detail) {
  const size_t at = detail.find(kUnknownField);
  if (at == std::string::npos) return detail;
  const size_t begin = at + kUnknownField.size();
  const std::string name = detail.substr(begin, detail.find(' ', begin) - begin);
  const std::vector<std::string> fields = host::FieldNamesOf(area);
  const std::string nearest = NearestName(name, fields);
  return nearest.empty() ? detail : detail + " (did you mean " + nearest + "?)";
}

// The runtime's comparison setting for the compiles of one call: on for
// the caller's expressions only, so that no index expression compiled later
// picks it up.
class CompareSetting {
 public:
  explicit CompareSetting(bool exact) : saved_(ComparesExactly()) { SetComparesExactly(exact); }
  ~CompareSetting() { SetComparesExactly(saved_); }
  CompareSetting(const CompareSetting&) = delete;
  CompareSetting& operator=(const CompareSetting&) = delete;

 private:
  bool saved_;
};

void CompileIn(WorkArea* area, const std::string& text, std::string_view operation, bool exact) {
  const CompareSetting compare(exact);
  try {
    detail::Check(CallMethod<kSlotCompile>(area->pMethods, area, text.c_str()), operation);
  } catch (const Error& e) {
    if (e.SubCode() != kTdSubCompile) throw;
    throw Error(e.GenCode(), e.SubCode(), e.OsCode(), e.FileName(), e.Operation(),
                WithSuggestion(area, e.Detail()));
  }
}

}  // namespace

Value Table::Eval(std::string_view expression) try {
  WorkArea* area = OpenArea("Eval");
  CompileIn(area, TextIn(expression, "Eval"), "Eval", exactCompare_);
  const HostValue code = area->valCompiled;
  Check(CallMethod<kSlotEvalBlock>(area->pMethods, area, &code), "Eval");
  Value value = detail::ValueOfItem(area->valResult);
  if (value.kind == Value::Kind::kText) value.text = TextOut(std::move(value.text));
  return value;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Eval");
}

void Table::SetFilter(std::string_view expression) try {
  WorkArea* area = OpenArea("SetFilter");
  const std::string text = TextIn(expression, "SetFilter");
  CompileIn(area, text, "SetFilter", exactCompare_);
  FilterInfo info{area->valCompiled, text.c_str()};
  Check(CallMethod<kSlotSetFilter>(area->pMethods, area, &info), "SetFilter");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetFilter");
}

void Table::ClearFilter() try {
  WorkArea* area = OpenArea("ClearFilter");
  Check(CallMethod<kSlotClearFilter>(area->pMethods, area), "ClearFilter");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("ClearFilter");
}

void Table::SetRelation(Table& child, std::string_view expression) try {
  WorkArea* area = OpenArea("SetRelation");
  WorkArea* childArea = child.OpenArea("SetRelation");
  CompileIn(area, TextIn(expression, "SetRelation"), "SetRelation", exactCompare_);
  RelationInfo info{area, childArea, area->valCompiled, nullptr};
  Check(CallMethod<kSlotSetRel>(area->pMethods, area, &info), "SetRelation");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetRelation");
}

void Table::ClearRelations() try {
  WorkArea* area = OpenArea("ClearRelations");
  Check(CallMethod<kSlotClearRel>(area->pMethods, area), "ClearRelations");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("ClearRelations");
}

}  // namespace quoril
