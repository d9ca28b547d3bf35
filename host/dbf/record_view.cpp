// RecordExpressions (record_view.h): an Environment of the expression
// engine whose record pointer the caller sets.
#include "host/dbf/record_view.h"

#include <string_view>
#include <vector>

#include "host/dbf/table.h"
#include "host/expr/expr.h"
#include "host/settings.h"

namespace quoril::host {

namespace {

// The engine's view of the record given last; every field read goes
// through pRecord_.
class HeldRecordView : public expr::Environment {
 public:
  explicit HeldRecordView(const DbfTable& table) : table_(table) {}

  bool FindField(std::string_view alias, std::string_view name, expr::FieldBinding* out) const override {
    if (!alias.empty()) return false;  // another area's field, or the own alias: the work area resolves it
    const int32_t index = table_.FieldIndex(name);
    if (index < 0) return false;
    const DbfField& field = table_.Fields()[static_cast<size_t>(index)];
    if (field.cType == 'M') return false;  // a memo is read through the table's memo file
    out->ppRecord = &pRecord_;
    out->uiOffset = field.uiOffset;
    out->uiLen = field.uiLen;
    out->uiDec = field.uiDec;
    out->cType = field.cType;
    out->pSource = this;
    out->uiField = static_cast<uint32_t>(index);
    return true;
  }
  std::string_view ReadMemo(const expr::FieldBinding&, std::string*) const override { return {}; }  // never bound
  void Sync() const override {}
  uint32_t RecNo() const override { return recNo_; }
  uint32_t RecCount() const override { return recCount_; }
  bool Deleted() const override { return pRecord_ != nullptr && pRecord_[0] == '*'; }

  void Set(const uint8_t* pRecord, uint32_t recNo, uint32_t recCount) {
    pRecord_ = const_cast<uint8_t*>(pRecord);  // the engine only reads through it
    recNo_ = recNo;
    recCount_ = recCount;
  }

 private:
  const DbfTable& table_;
  mutable uint8_t* pRecord_ = nullptr;  // bound by address into every compiled field
  uint32_t recNo_ = 0;
  uint32_t recCount_ = 0;
};

}  // namespace

struct RecordExpressions::Impl {
  explicit Impl(const DbfTable& table) : view(table) {}
  HeldRecordView view;
  expr::Scratch scratch;
  std::vector<expr::ProgramPtr> programs;
};

RecordExpressions::RecordExpressions(const DbfTable& table) : impl_(std::make_unique<Impl>(table)) {}
RecordExpressions::~RecordExpressions() = default;

int32_t RecordExpressions::Compile(const std::string& text) {
  expr::CompileError err;
  const expr::TextCompare compare =
      CurrentSettings().fExactCompare ? expr::TextCompare::kExact : expr::TextCompare::kPrefix;
  expr::ProgramPtr program = expr::Compile(text, impl_->view, &err, compare);
  if (program == nullptr) return -1;
  impl_->programs.push_back(std::move(program));
  return static_cast<int32_t>(impl_->programs.size() - 1);
}

void RecordExpressions::SetRecord(const uint8_t* pRecord, uint32_t recNo, uint32_t recCount) {
  impl_->view.Set(pRecord, recNo, recCount);
}

bool RecordExpressions::Evaluate(int32_t n, ValueItem* pOut, std::string* pError) {
  const expr::Program& program = *impl_->programs.at(static_cast<size_t>(n));
  std::string message;
  if (expr::Evaluate(program, impl_->view, impl_->scratch, pOut, &message)) return true;
  *pError = message + " in \"" + std::string(expr::ProgramText(program)) + "\"";
  return false;
}

}  // namespace quoril::host
