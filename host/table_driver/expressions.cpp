// The glue between work areas and the expression engine: Compile (text to
// the area's valCompiled), EvalBlock (a compiled value to the area's
// valResult), and the evaluation faults that the area views report.
//
// Ownership: a compiled program is a host item (host/items.h) destroyed
// when its last reference goes. valCompiled holds the area's reference,
// dropped at the next successful Compile, at Close and at Release; whoever
// keeps a copy holds its own (RtItemHold).
//
// Faults: the engine's Environment cannot fail, so a view that cannot do
// what the engine asks (a memo that cannot be read, a relation that cannot
// be resolved, a closed area) records a fault in the innermost running
// evaluation; EvaluateCode turns it into the evaluation's failure.
// Evaluations nest (a sync may evaluate a relation of another area), hence
// one fault record per running evaluation, linked to the enclosing one.
#include <string>
#include <utility>

#include "abi/host_services.h"
#include "host/items.h"
#include "host/settings.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

struct EvalFault {
  bool fPending = false;  // `error` is to be raised after the evaluation
  HostError error;
  Status raised = 0;      // nonzero: a nested method raised already and answered this
};

EvalFault* currentFault = nullptr;  // the innermost running evaluation's record

// Makes a fresh fault record current for the life of one evaluation.
class FaultScope {
 public:
  FaultScope() : outer_(currentFault) { currentFault = &fault_; }
  ~FaultScope() { currentFault = outer_; }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
  const EvalFault& fault() const { return fault_; }

 private:
  EvalFault fault_;
  EvalFault* outer_;
};

// Counts a running evaluation against an area.
class EvaluatingGuard {
 public:
  explicit EvaluatingGuard(TableArea* state) : state_(state) { ++state_->uiEvaluating; }
  ~EvaluatingGuard() { --state_->uiEvaluating; }
  EvaluatingGuard(const EvaluatingGuard&) = delete;
  EvaluatingGuard& operator=(const EvaluatingGuard&) = delete;

 private:
  TableArea* state_;
};

void DestroyProgram(uintptr_t uData) { expr::ProgramDeleter{}(reinterpret_cast<expr::Program*>(uData)); }

const expr::Program* ProgramOf(const HostValue& value) {
  if (!IsCodeType(value.uiType) || value.uData == 0) return nullptr;
  return reinterpret_cast<const expr::Program*>(value.uData);
}

// Why value, which ProgramOf refused, is no program to run.
std::string NoProgramReason(const HostValue& value) {
  if (IsCodeType(value.uiType)) return "the compiled expression holds no program";
  return std::string(TypeWords(value.uiType)) + " is not a compiled expression";
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

void NoteEvalFault(const HostError& err) {
  if (currentFault == nullptr || currentFault->fPending || currentFault->raised != 0) return;
  currentFault->fPending = true;
  currentFault->error = err;
}

void NoteEvalRaised(Status answer) {
  if (currentFault == nullptr || currentFault->raised != 0 || answer == 0) return;
  currentFault->raised = answer;
}

void CopyValue(const ValueItem& item, std::string* pStorage, ValueItem* pOut) {
  *pOut = item;
  if (!IsStringType(item.uiType)) return;
  const char* text = ItemText(item);
  pStorage->assign(text == nullptr ? "" : text, text == nullptr ? 0 : item.uiLen);
  // Writable: an override may convert the text in place (the index driver's EvalBlock does).
  pOut->value.uData = reinterpret_cast<uintptr_t>(pStorage->data());
}

void ReleaseCompiled(WorkArea* area) {
  RtItemRelease(&area->valCompiled);
  area->valCompiled = HostValue{};
}

HostStatus EvaluateCode(WorkArea* raiseIn, const AreaView& view, const HostValue& code,
                    expr::Scratch& scratch, ValueItem* pOut, std::string_view op) {
  const expr::Program* program = ProgramOf(code);
  if (program == nullptr) {
    return RaiseError(raiseIn, kGenDataType, kTdSubNotCode, op,
                      NoProgramReason(code));
  }
  std::string message;
  bool ok = false;
  EvalFault fault;
  {
    FaultScope scope;
    EvaluatingGuard busy(StateOf(view.Area()));
    ok = expr::Evaluate(*program, view, scratch, pOut, &message);
    fault = scope.fault();
  }
  if (fault.raised != 0) return fault.raised;
  if (fault.fPending) {
    fault.error.detail += " while evaluating " + Quoted(expr::ProgramText(*program));
    return RaiseHostError(raiseIn, fault.error);
  }
  if (ok) return 0;
  return RaiseError(raiseIn, kGenDataType, kTdSubEvaluate, op,
                    message + " in " + Quoted(expr::ProgramText(*program)));
}

Status Compile(WorkArea* area, const char* szText) {
  if (szText == nullptr) {
    return RaiseError(area, kGenArgument, kTdSubBadArgument, "Compile", "no expression text");
  }
  expr::CompileError err;
  const expr::TextCompare compare =
      CurrentSettings().fExactCompare ? expr::TextCompare::kExact : expr::TextCompare::kPrefix;
  expr::ProgramPtr program = expr::Compile(szText, *StateOf(area)->view, &err, compare);
  if (program == nullptr) {
    return RaiseError(area, kGenSyntax, kTdSubCompile, "Compile",
                      err.message + " in " + Quoted(szText));  // the message ends with the position
  }
  ReleaseCompiled(area);
  const uintptr_t data = reinterpret_cast<uintptr_t>(program.release());
  RegisterItem(data, DestroyProgram, 1);
  area->valCompiled = HostValue{data, kTypeCode};
  return 0;
}

Status EvalBlock(WorkArea* area, const HostValue* pValue) {
  TableArea* state = StateOf(area);
  ValueItem item{};
  if (Status st = EvaluateCode(area, *state->view, *pValue, state->evalScratch, &item, "EvalBlock"); st != 0) {
    return st;
  }
  CopyValue(item, &state->resultText, &area->valResult);
  return 0;
}

}  // namespace quoril::table
