// Creating and rebuilding indexes: CreateIndex fills the order-creation and
// order-condition records and calls the driver's order creation through the
// area's method table; Reindex calls its rebuild of every open order.
//
// The condition record (the area's pCondInfo) is set for the one call that
// reads it and cleared again. It is always active, so the driver honours its
// descending flag and calls its progress block; the scan limits (WHILE, next,
// record, start, the followed order) make it scoped, the one kind of
// creation whose scan honours them. The FOR and WHILE conditions and the key
// are compiled here, before anything changes, and held for the call (the
// driver takes its own references on what it keeps).
//
// The indexes open before: a creation that does not follow the controlling
// order closes them first (here when the scan is scoped, so that it runs in
// record order; else the driver does), and they are opened again after the
// new index, whether or not the creation succeeded, so that no open index
// misses a change. When that fails the table is closed. Invariant on return:
// indexes_ lists the driver's orders and focus_ its controlling one.
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "host/diagnostics.h"
#include "host/expr/callback_block.h"

namespace quoril {

namespace {

constexpr const char* kCreate = "CreateIndex";
constexpr size_t kMaxExprText = kExprTextSize - 1;  // an index header stores 255 characters and a zero

// A compiled expression, held for the life of the object.
class HeldCode {
 public:
  HeldCode() = default;
  ~HeldCode() { RtItemRelease(&value_); }
  HeldCode(const HeldCode&) = delete;
  HeldCode& operator=(const HeldCode&) = delete;

  // Compiles text in area (empty text: no code). Throws the compile error.
  void Compile(WorkArea* area, const std::string& text, std::string_view operation) {
    if (text.empty()) return;
    detail::Check(CallMethod<kSlotCompile>(area->pMethods, area, text.c_str()), operation);
    value_ = area->valCompiled;
    RtItemHold(&value_, 1, 1);
  }
  HostValue Value() const { return value_; }

 private:
  HostValue value_{};
};

// The progress block: a callback block that counts the records scanned and
// asks the application's function. A failure of the function is kept and
// ends the scan; later calls answer false without asking again.
class ProgressBlock {
 public:
  ProgressBlock(const std::function<bool(uint64_t)>& fn, uint32_t every)
      : fn_(fn), every_(every == 0 ? 1 : every) {
    if (fn_) value_ = expr::MakeCallbackBlock([this] { return Call(); }, "progress");
  }
  ~ProgressBlock() { RtItemRelease(&value_); }
  ProgressBlock(const ProgressBlock&) = delete;
  ProgressBlock& operator=(const ProgressBlock&) = delete;

  // Puts the block into the condition record.
  void Into(OrderCondInfo* cond) const {
    cond->valEval = value_;
    cond->lEvery = static_cast<int32_t>(every_);
  }
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  bool Call() {
    if (failure_) return false;
    ++calls_;
    try {
      return fn_(calls_ * every_);
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  const std::function<bool(uint64_t)>& fn_;
  uint64_t every_;
  uint64_t calls_ = 0;
  std::exception_ptr failure_;
  HostValue value_{};
};

// Sets the area's condition record for one call.
class ConditionScope {
 public:
  ConditionScope(WorkArea* area, OrderCondInfo* cond) : area_(area) { area_->pCondInfo = cond; }
  ~ConditionScope() { area_->pCondInfo = nullptr; }
  ConditionScope(const ConditionScope&) = delete;
  ConditionScope& operator=(const ConditionScope&) = delete;

 private:
  WorkArea* area_;
};

void CopyText(char* target, size_t size, const std::string& text) {
  std::memcpy(target, text.c_str(), std::min(text.size() + 1, size));
}

void RequireFits(const std::string& text, const char* what, const std::string& path) {
  if (text.size() <= kMaxExprText) return;
  throw Error(kGenDataWidth, kApiSubTextTooLong, 0, path, kCreate,
              std::string(what) + " is " + std::to_string(text.size()) + " characters long; an index stores " +
                  std::to_string(kMaxExprText));
}

// The path an index file is opened or created under: absolute, ".ntx"
// added when the last component has no extension.
std::string IndexPath(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path full = std::filesystem::absolute(path, ignored);
  if (!full.has_extension()) full += ".ntx";
  return full.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return error ? a == b : same;
}

}  // namespace

void Table::CreateIndex(const std::string& path, const IndexOptions& options) {
  (void)OpenArea(kCreate);
  RequireIndexable(kCreate);
  const bool scoped = options.followOrder || !options.whileCondition.empty() || options.next != 0 ||
                      options.record != 0 || options.start != 0;
  if (options.followOrder) RequireIndex(kCreate);
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, kCreate,
                "no index can be created while LockIndex holds an index's lock");
  }
  if (options.key.empty()) throw Error(kGenArgument, 0, 0, path, kCreate, "no key expression");
  const std::vector<std::string> before = indexes_;
  const std::string file = IndexPath(path);
  try {
    CreateOrder(file, options, scoped);
  } catch (const Error&) {
    if (indexes_.empty()) ReopenAfterCreate(before, "");
    throw;
  }
  indexes_.insert(indexes_.begin(), file);
  focus_ = 1;
  if (!options.followOrder) ReopenAfterCreate(before, file);
}

// The records and the driver's call. Throws before anything changes for a
// request the driver would refuse or an expression that does not compile.
void Table::CreateOrder(const std::string& file, const IndexOptions& options, bool scoped) {
  WorkArea* area = area_;
  const std::string key = TextIn(options.key, "key");
  const std::string condition = TextIn(options.condition, "FOR condition");
  RequireFits(key, "the key expression", file);
  RequireFits(condition, "the FOR condition", file);
  HeldCode keyCode, forCode, whileCode;
  keyCode.Compile(area, key, kCreate);
  forCode.Compile(area, condition, kCreate);
  whileCode.Compile(area, TextIn(options.whileCondition, "WHILE condition"), kCreate);
  const std::string name = TextIn(options.name, "name");
  ProgressBlock progress(options.progress, options.progressEvery);

  OrderCreateInfo request{};
  CopyText(request.abFileName, sizeof request.abFileName, file);
  CopyText(request.abKeyExpr, sizeof request.abKeyExpr, key);
  request.valKeyExpr = keyCode.Value();
  request.fUnique = options.unique ? 1 : 0;
  if (!name.empty()) request.valOrderName = HostValue{reinterpret_cast<uintptr_t>(name.c_str()), kTypeString};
  OrderCondInfo cond{};
  cond.fActive = 1;
  CopyText(cond.abForExpr, sizeof cond.abForExpr, condition);
  cond.valFor = forCode.Value();
  cond.valWhile = whileCode.Value();
  progress.Into(&cond);
  cond.lStartRec = static_cast<int32_t>(options.start);
  cond.lNextCount = static_cast<int32_t>(options.next);
  cond.lOneRecord = static_cast<int32_t>(options.record);
  cond.fDescending = options.descending ? 1 : 0;
  cond.fScoped = scoped ? 1 : 0;
  cond.fFromTop = options.followOrder && options.start == 0 && options.record == 0 ? 1 : 0;

  // A scoped scan follows the controlling order; this one runs in record order.
  if (scoped && !options.followOrder && !indexes_.empty()) CloseIndexes();
  Status status = 0;
  {
    ConditionScope scope(area, &cond);
    status = CallMethod<kSlotOrderCreate>(area->pMethods, area, &request);
  }
  if (status != 0) {
    const Error failure = detail::Failure(status, TakeOrderUpdateFailures(), kCreate);
    // The driver closes every index before it creates a file, or none.
    if (detail::AskOrder(area, detail::kQueryCount, HostValue{0, kTypeNone}, kCreate).uData == 0) {
      indexes_.clear();
      focus_ = 0;
    }
    throw failure;
  }
  if (!options.followOrder) indexes_.clear();
  progress.RethrowFailure();
}

// Opens the indexes of before again after the new one (created; "" when
// the creation failed), skipping the created file.
void Table::ReopenAfterCreate(const std::vector<std::string>& before, const std::string& created) {
  try {
    for (const std::string& file : before) {
      if (!created.empty() && SameFile(file, created)) continue;
      OpenIndex(file);
    }
  } catch (const Error& e) {
    try {
      Close();
    } catch (const Error&) {
      // The reopening's failure is the one to report.
    }
    throw Error(e.GenCode(), e.SubCode(), e.OsCode(), e.FileName(), kCreate,
                e.Detail() + "; the table was closed, so that no change can miss an index");
  }
}

void Table::Reindex(const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery) {
  WorkArea* area = OpenArea("Reindex");
  ProgressBlock block(progress, progressEvery);
  OrderCondInfo cond{};
  Status status = 0;
  if (progress) {
    cond.fActive = 1;
    block.Into(&cond);
  }
  {
    ConditionScope scope(area, progress ? &cond : nullptr);
    status = CallMethod<kSlotOrderListRebuild>(area->pMethods, area);
  }
  Check(status, "Reindex");
  block.RethrowFailure();
}

}  // namespace quoril
