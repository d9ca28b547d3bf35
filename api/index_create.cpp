// Creating indexes: CreateIndex fills the order-creation and order-condition
// records and calls the driver's order creation through the area's method
// table.
//
// The condition record (the area's pCondInfo) is set for the one call that
// reads it and cleared again. It is always active, so the driver honours its
// descending flag and calls its progress block; the scan limits (WHILE, next,
// record, start, the followed order) make it scoped, the one kind of
// creation whose scan honours them. The FOR and WHILE conditions and the key
// are compiled here, before anything changes, and held for the call (the
// driver takes its own references on what it keeps).
//
// The files (api/index_replace.h): a new file is claimed before the driver
// creates it, so that a failed creation removes only a file it made; an
// existing file is replaced only when it is an index (or any regular file,
// when asked), never through a symbolic link and never when it is a
// folder, FIFO or device. It is held exclusively while the driver builds
// the index into a temporary file beside it, which replaces it (the entry
// of that name, not a link's target) only once complete and closed. The
// driver writes the same file under either name: the header holds no
// path, and the order's name only when one is given (else the order is
// named after the path it is opened under, and the new file is opened
// again under the old one's).
//
// The indexes open before: a creation that does not follow the controlling
// order closes them first (as the driver would; and the table's own handles
// on an existing file must not count as another program's), and they are
// opened again after the new index. A creation that fails closes the new
// order, removes the new file and opens the indexes of before again, with
// their controlling one; when they cannot be opened the table is closed.
// What is open is asked of the driver each time (Table::IndexFiles).
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "api/build_progress.h"
#include "api/index_replace.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "host/facade_errors.h"
#include "host/facade_settings.h"

using namespace quoril::host;

namespace quoril {

namespace {

constexpr const char* kCreate = "CreateIndex";
constexpr size_t kMaxExprText = kExprTextSize - 1;  // an index header stores 255 characters and a zero
constexpr size_t kMaxPath = kCreateFileNameSize - 1;  // the creation record holds the path and a zero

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

// The runtime's many-readers setting for one creation: the driver reads it
// when it writes the new header.
class ManyReadersScope {
 public:
  explicit ManyReadersScope(bool on) : saved_(NewIndexesManyReaders()) { SetNewIndexesManyReaders(on); }
  ~ManyReadersScope() { SetNewIndexesManyReaders(saved_); }
  ManyReadersScope(const ManyReadersScope&) = delete;
  ManyReadersScope& operator=(const ManyReadersScope&) = delete;

 private:
  bool saved_;
};

void CopyText(char* target, size_t size, const std::string& text) {
  std::memcpy(target, text.c_str(), std::min(text.size() + 1, size));
}

void RequireFits(const std::string& text, const char* what, const std::string& path) {
  if (text.size() <= kMaxExprText) return;
  throw Error(kGenDataWidth, detail::SubCodeOf(ApiSubCode::kTextTooLong), 0, path, kCreate,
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

// A path that the creation record cannot hold whole is refused: cut, it
// would name another file.
void RequirePathFits(const std::string& path, const std::string& target) {
  if (path.size() <= kMaxPath) return;
  const std::string what = path == target ? "the path" : "the path of the temporary file beside it";
  throw Error(kGenDataWidth, detail::SubCodeOf(ApiSubCode::kTextTooLong), 0, target, kCreate,
              what + " is " + std::to_string(path.size()) + " characters long; an index file's path may have " +
                  std::to_string(kMaxPath));
}

// Refuses to replace what stands at file unless it is an index (or any
// regular file, when asked): a link is never followed, and a folder, FIFO
// or device is never opened or written.
void RefuseToReplace(detail::Existing existing, const std::string& file, bool anyFile) {
  const char* why = nullptr;
  switch (existing) {
    case detail::Existing::kNothing:
    case detail::Existing::kIndex: return;
    case detail::Existing::kOtherFile:
      if (anyFile) return;
      why = "is not an index file, so it is not replaced (quoril index --force replaces it)";
      break;
    case detail::Existing::kLink:
      why = "is a symbolic link, and an index is never created through one: give the path of the file it leads to";
      break;
    case detail::Existing::kNotRegular:
      why = "is not a regular file (a folder, FIFO or device), so no index replaces it";
      break;
  }
  throw Error(kGenArgument, 0, 0, file, kCreate, why);
}

// A file that an open index uses cannot be created again while that index
// stays open (as the driver refuses it).
void RefuseOpenIndex(const std::vector<std::string>& open, const std::string& file) {
  for (const std::string& index : open) {
    if (SameFile(index, file)) {
      throw detail::CannotCreate(file, kOsSharingViolation,
                                 std::string(detail::kHeldHere) + ", as an index of this table");
    }
  }
}

// The files of list other than file.
std::vector<std::string> Without(const std::vector<std::string>& list, const std::string& file) {
  std::vector<std::string> others;
  for (const std::string& entry : list) {
    if (!SameFile(entry, file)) others.push_back(entry);
  }
  return others;
}

// Rethrows the failure being handled (REQUIRES: called in a handler): an
// Error about the file built names target instead, and problems (the words
// of what could not be undone, "" for none) are added to it.
[[noreturn]] void Rethrow(const std::string& built, const std::string& target, const std::string& problems) {
  try {
    throw;
  } catch (const Error& e) {
    if (e.FileName() != built && problems.empty()) throw;
    std::string detail = e.Detail();
    if (!problems.empty()) detail = (detail.empty() ? "the creation failed" : detail) + ", and " + problems;
    throw Error(e.GenCode(), e.SubCode(), e.OsCode(), e.FileName() == built ? target : e.FileName(),
                e.Operation(), detail);
  } catch (...) {
    if (problems.empty()) throw;
    throw Error(0, 0, 0, target, kCreate,
                target + ": the progress callback's exception ended the creation, and " + problems);
  }
}

}  // namespace

// One creation's request to the driver: the order-creation and condition
// records, with the compiled code and the progress block they point at
// (so it is never copied). REQUIRES: the options outlive it (the progress
// block calls their function).
class Table::OrderRequest {
 public:
  // Compiles the key and the conditions of options in table's area. Throws
  // before anything changes for a text that an index cannot hold or an
  // expression that does not compile.
  OrderRequest(const Table& table, const std::string& file, const IndexOptions& options, bool scoped)
      : progress_(options.progress, options.progressEvery), manyReaders_(options.manyReaders) {
    WorkArea* area = table.Area();
    const std::string key = table.TextIn(options.key, "key");
    const std::string condition = table.TextIn(options.condition, "FOR condition");
    RequireFits(key, "the key expression", file);
    RequireFits(condition, "the FOR condition", file);
    keyCode_.Compile(area, key, kCreate);
    forCode_.Compile(area, condition, kCreate);
    whileCode_.Compile(area, table.TextIn(options.whileCondition, "WHILE condition"), kCreate);
    name_ = table.TextIn(options.name, "name");

    CopyText(request_.abKeyExpr, sizeof request_.abKeyExpr, key);
    request_.valKeyExpr = keyCode_.Value();
    request_.fUnique = options.unique ? 1 : 0;
    if (!name_.empty()) request_.valOrderName = HostValue{reinterpret_cast<uintptr_t>(name_.c_str()), kTypeString};
    cond_.fActive = 1;
    CopyText(cond_.abForExpr, sizeof cond_.abForExpr, condition);
    cond_.valFor = forCode_.Value();
    cond_.valWhile = whileCode_.Value();
    progress_.Into(&cond_);
    cond_.lStartRec = static_cast<int32_t>(options.start);
    cond_.lNextCount = static_cast<int32_t>(options.next);
    cond_.lOneRecord = static_cast<int32_t>(options.record);
    cond_.fDescending = options.descending ? 1 : 0;
    cond_.fScoped = scoped ? 1 : 0;
    cond_.fFromTop = options.followOrder && options.start == 0 && options.record == 0 ? 1 : 0;
  }
  OrderRequest(const OrderRequest&) = delete;
  OrderRequest& operator=(const OrderRequest&) = delete;

  // Calls the driver's order creation for file (REQUIRES: file fits the
  // record); returns its status.
  Status Run(WorkArea* area, const std::string& file) {
    CopyText(request_.abFileName, sizeof request_.abFileName, file);
    detail::ConditionScope scope(area, &cond_);
    const ManyReadersScope protocol(manyReaders_);
    return CallMethod<kSlotOrderCreate>(area->pMethods, area, &request_);
  }
  void RethrowProgressFailure() const { progress_.RethrowFailure(); }

 private:
  HeldCode keyCode_, forCode_, whileCode_;
  std::string name_;
  detail::ProgressBlock progress_;
  bool manyReaders_;
  OrderCreateInfo request_{};
  OrderCondInfo cond_{};
};

void Table::CreateIndex(const std::filesystem::path& where, const IndexOptions& options) try {
  (void)OpenArea(kCreate);  // only its check that the table is open
  const std::string path = where.string();
  RequireIndexable(kCreate);
  const bool scoped = options.followOrder || !options.whileCondition.empty() || options.next != 0 ||
                      options.record != 0 || options.start != 0;
  if (options.followOrder) RequireIndex(kCreate);
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, kCreate,
                "no index can be created while LockIndex holds an index's lock");
  }
  if (options.key.empty()) throw Error(kGenArgument, 0, 0, path, kCreate, "no key expression");
  const std::string file = IndexPath(path);
  RequirePathFits(file, file);
  RefuseToReplace(detail::WhatStandsAt(file), file, options.replaceAnyFile);
  OrderRequest request(*this, file, options, scoped);
  const std::vector<std::string> before = IndexFiles();
  const uint32_t beforeFocus = Controlling();
  if (options.followOrder) RefuseOpenIndex(before, file);

  std::optional<detail::IndexReplacement> replacement;
  std::string built = file;  // the file the driver creates
  bool claimed = false;
  std::string unsynced;
  try {
    if (!options.followOrder && !before.empty()) CloseIndexes();
    const detail::Claim claim = detail::ClaimNewFile(file);
    claimed = claim == detail::Claim::kMade;
    if (claim == detail::Claim::kExists) {
      replacement.emplace(file, detail::Links::kNeverFollow);
      built = replacement->TempPath();
      RequirePathFits(built, file);
    }
    BuildOrder(built, request);
    if (replacement) {
      CloseIndexes();  // the new file complete, and no handle on it
      unsynced = replacement->Commit();
    }
  } catch (...) {
    std::string problems = CloseNewOrder(built);
    detail::Note(&problems, replacement ? replacement->Discard() : claimed ? detail::RemoveClaimedFile(file) : "");
    replacement.reset();  // the old file is free to be opened again
    detail::Note(&problems, RestoreIndexes(before, beforeFocus));
    // Another table of this program holding the file is said to be that.
    if (problems.empty()) {
      try {
        throw;
      } catch (const Error& e) {
        if (SameFile(e.FileName(), file)) runtime_.RefuseHeldHere(e, kCreate);
      } catch (...) {
        // Not an Error: Rethrow passes it on.
      }
    }
    Rethrow(built, file, problems);
  }
  if (replacement) {
    replacement.reset();
    std::vector<std::string> files{file};
    for (const std::string& other : Without(before, file)) files.push_back(other);
    ReopenIndexes(files);
    Check(CallMethod<kSlotGoTop>(Area()->pMethods, Area()), kCreate);
  } else if (!options.followOrder) {
    ReopenIndexes(Without(before, file));
  }
  if (!unsynced.empty()) {
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), 0, file, kCreate, unsynced);
  }
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CreateIndex");
}

// The driver's call. On return the new order is open, first, with the
// focus, and after it the orders that a creation following the controlling
// order kept open. On failure (thrown) the driver has closed every index
// before it created a file, or none, and a failure after it listed the new
// order leaves that order first.
void Table::BuildOrder(const std::string& file, OrderRequest& request) {
  if (const Status status = request.Run(Area(), file); status != 0) {
    throw detail::Failure(status, TakeOrderUpdateFailures(), kCreate, {}, file);
  }
  request.RethrowProgressFailure();
}

// Closes the order of the file built when a failed creation left it open
// (first in the list; the orders after it close with it). Returns "" or the
// words of the failure.
std::string Table::CloseNewOrder(const std::string& built) {
  return detail::Attempt([&] {
    const std::vector<std::string> files = IndexFiles();
    if (files.empty() || !SameFile(files.front(), built)) return;
    CloseIndexes();
  });
}

// Opens the indexes of before again, with index beforeFocus controlling,
// unless they are open as they were. Returns "" or the words of what failed
// (when the indexes could not be opened, the table was closed).
std::string Table::RestoreIndexes(const std::vector<std::string>& before, uint32_t beforeFocus) {
  return detail::Attempt([&] {
    if (area_ == nullptr) return;
    if (IndexFiles() != before) {
      if (OrderCount() != 0) CloseIndexes();
      ReopenIndexes(before);
    }
    if (beforeFocus != 0) Focus(beforeFocus);
  });
}

// Opens files as the next indexes. When one cannot be opened the table is
// closed, so that no change can miss an index, and the Error says so.
void Table::ReopenIndexes(const std::vector<std::string>& files) {
  try {
    for (const std::string& file : files) OpenIndex(file);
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

}  // namespace quoril
