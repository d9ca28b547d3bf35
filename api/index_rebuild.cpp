// Rebuilding a table's open indexes: Reindex, and the rebuild that ends
// Pack and Zap (api/table_ops.cpp).
//
// Every index is rebuilt beside its file and renamed over it, never in
// place (api/index_replace.h): the table's orders are closed (the pending
// change of the record reaches them first), each old file is held
// exclusively while a temporary file beside it takes a copy of its header
// page, the temporary files are opened as the table's orders and the
// driver rebuilds them all in one call, and only when every one is
// complete and closed do they replace the old files. The old files are
// never written: a rebuild that fails leaves them byte for byte, removes
// the temporary files and opens the old orders again.
//
// Shared files: on an exclusive table the exclusive hold is the same share
// lock that every program's open of an index takes, so an index that
// another program has open is refused (Kind kInUse), and no program opens
// one while it is rebuilt: nobody can be left reading or writing the old
// file after the rename. On a shared table other programs may have the
// index open, and would go on with a renamed-over file: the new index is
// copied into the old file instead, under the order's write lock
// (RebuildShared, at the end of this file).
//
// The orders afterwards: opened again under their old paths, in their old
// numbers, the controlling one as before, each with the scopes it had.
// What is open is asked of the driver each time (Table::IndexFiles).
#include <memory>
#include <utility>

#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "api/build_progress.h"
#include "api/index_replace.h"
#include "api/internal.h"
#include "api/quoril.h"

namespace quoril {

namespace {

constexpr const char* kReindex = "Reindex";

HostValue Numbered(uint32_t order) { return HostValue{order, kTypeInteger}; }

// The held copies of every open order's scope values, to be set again on
// the same order numbers after the orders were opened again.
class SavedScopes {
 public:
  SavedScopes(WorkArea* area, uint32_t count, std::string_view operation) {
    for (uint32_t k = 1; k <= count; ++k) {
      scopes_.push_back({Held(area, detail::kQueryTopScope, k, operation),
                         Held(area, detail::kQueryBottomScope, k, operation)});
    }
  }
  ~SavedScopes() {
    for (Scope& scope : scopes_) {
      RtItemRelease(&scope.top);
      RtItemRelease(&scope.bottom);
    }
  }
  SavedScopes(const SavedScopes&) = delete;
  SavedScopes& operator=(const SavedScopes&) = delete;

  void Restore(WorkArea* area, std::string_view operation) const {
    for (uint32_t k = 1; k <= scopes_.size(); ++k) {
      const Scope& scope = scopes_[k - 1];
      if (scope.top.uiType != kTypeNone) {
        // The answer is the scope replaced, not wanted here; a failure throws.
        (void)detail::AskOrder(area, detail::kQueryTopScope, Numbered(k), operation, scope.top);
      }
      if (scope.bottom.uiType != kTypeNone) {
        // The answer is the scope replaced, not wanted here; a failure throws.
        (void)detail::AskOrder(area, detail::kQueryBottomScope, Numbered(k), operation, scope.bottom);
      }
    }
  }

 private:
  struct Scope {
    HostValue top, bottom;
  };
  // The order's scope value (type none when that side has no scope),
  // held so that it outlives the order.
  static HostValue Held(WorkArea* area, uint32_t code, uint32_t order, std::string_view operation) {
    HostValue value = detail::AskOrder(area, code, Numbered(order), operation);
    if (value.uiType == kTypeNone) return HostValue{0, kTypeNone};
    RtItemHold(&value, 1, 1);
    return value;
  }
  std::vector<Scope> scopes_;
};

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// Whether the failure being handled is an Error (REQUIRES: called in a
// handler); else it is the progress callback's own exception.
bool HandlingError() {
  try {
    throw;
  } catch (const Error&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The Error of the failure being handled (REQUIRES: called in a handler),
// with every temporary file's name replaced by the name of the file it was
// to replace, and the words of more (what happened besides) added.
Error Explained(const std::vector<std::pair<std::string, std::string>>& temps, const std::string& more,
                std::string_view operation, const std::string& table) {
  try {
    throw;
  } catch (const Error& e) {
    std::string file = e.FileName();
    std::string detail = e.Detail();
    for (const auto& [temp, target] : temps) {
      if (file == temp) file = target;
      ReplaceAll(&detail, temp, target);
    }
    if (!more.empty()) detail = (detail.empty() ? "not rebuilt" : detail) + "; " + more;
    return Error(e.GenCode(), e.SubCode(), e.OsCode(), file, e.Operation(), detail);
  } catch (const std::exception& e) {
    return Error(0, 0, 0, table, std::string(operation),
                 std::string(e.what()) + (more.empty() ? "" : "; " + more));
  } catch (...) {
    return Error(0, 0, 0, table, std::string(operation),
                 "the progress callback's exception ended the rebuild" + (more.empty() ? "" : "; " + more));
  }
}

}  // namespace

void Table::Reindex(const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery) try {
  RebuildBeside(kReindex, {}, progress, progressEvery);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Reindex");
}

// REQUIRES: the table's orders are those of files, now closed (the caller
// opens them again afterwards). Rebuilds each file beside it and renames
// the new file over it; throws when that fails, leaving every file that was
// not renamed as it was and no temporary file.
void Table::RebuildFiles(const std::vector<std::string>& files,
                         const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery,
                         std::string_view operation) {
  std::vector<std::unique_ptr<detail::IndexReplacement>> replacements;
  std::vector<std::pair<std::string, std::string>> temps;  // (temporary file, the file it replaces)
  std::string replaced;                                     // the files renamed over so far
  std::string unsynced;
  try {
    for (const std::string& file : files) {
      replacements.push_back(std::make_unique<detail::IndexReplacement>(file, detail::Links::kReplaceTarget));
      temps.emplace_back(replacements.back()->TempPath(), file);
      replacements.back()->WriteEmptyIndex();
    }
    for (const auto& [temp, target] : temps) OpenIndex(temp);
    detail::ProgressBlock block(progress, progressEvery);
    OrderCondInfo cond{};
    cond.fActive = 1;
    block.Into(&cond);
    Status status = 0;
    {
      detail::ConditionScope scope(Area(), progress ? &cond : nullptr);
      status = CallMethod<kSlotOrderListRebuild>(Area()->pMethods, Area());
    }
    detail::Check(status, operation, path_);
    block.RethrowFailure();
    CloseIndexes();  // every new file complete, and no handle on it
    for (size_t i = 0; i < replacements.size(); ++i) {
      detail::Note(&unsynced, replacements[i]->Commit());
      detail::Note(&replaced, files[i]);
    }
  } catch (...) {
    std::string problems;
    if (OrderCount() != 0) detail::Note(&problems, detail::Attempt([&] { CloseIndexes(); }));
    for (const auto& replacement : replacements) detail::Note(&problems, replacement->Discard());
    if (problems.empty() && replaced.empty() && !HandlingError()) throw;  // the progress callback's own
    detail::Note(&problems, replaced.empty() ? std::string("every index file is as it was")
                                     : "these index files were rebuilt before: " + replaced +
                                           ", and the others are as they were");
    const Error failure = Explained(temps, problems, operation, path_);
    replacements.clear();
    throw failure;
  }
  replacements.clear();
  if (!unsynced.empty()) {
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), 0, path_, std::string(operation), unsynced);
  }
}

// Reindex, and the rebuild that follows a Pack or Zap (table_ops.cpp).
void Table::RebuildBeside(std::string_view operation, const std::function<void()>& rewrite,
                          const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery) {
  WorkArea* area = OpenArea(operation);
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, std::string(operation),
                "the indexes cannot be rebuilt while LockIndex holds an index's lock");
  }
  const std::vector<std::string> files = IndexFiles();
  if (files.empty()) {
    // Nothing to rebuild: the driver's rebuild (after its pack or zap)
    // commits the record and goes to the top.
    if (rewrite) {
      rewrite();
    } else {
      Check(CallMethod<kSlotOrderListRebuild>(area->pMethods, area), operation);
    }
    return;
  }
  if (!rewrite && Shared()) {
    RebuildShared(progress, progressEvery, operation);
    return;
  }
  const uint32_t focus = Controlling();
  const SavedScopes scopes(area, static_cast<uint32_t>(files.size()), operation);
  // The orders as they were. When they cannot be opened the table is
  // closed (ReopenIndexes), so that no change can miss an index.
  auto reopen = [&] {
    ReopenIndexes(files);
    if (focus != 0) Focus(focus);
    scopes.Restore(Area(), operation);
  };
  // Adds the words of a failed reopening to the failure being handled.
  auto rethrowReopened = [&] {
    const std::string reopened = detail::Attempt(reopen);
    if (reopened.empty()) throw;
    throw Explained({}, reopened, operation, path_);
  };
  CloseIndexes();  // the pending change of the record reaches them first
  if (rewrite) {
    try {
      rewrite();
    } catch (...) {
      rethrowReopened();
    }
  }
  try {
    RebuildFiles(files, progress, progressEvery, operation);
  } catch (...) {
    if (!rewrite) rethrowReopened();
    // The records moved: the old indexes no longer match the table, and
    // stay closed so that nothing reads or changes the table through them.
    throw Explained({}, std::string("the table was ") + (operation == "Zap" ? "emptied" : "packed") +
                            ", so its index files no longer match it and were closed: rebuild them with "
                            "quoril reindex",
                    operation, path_);
  }
  reopen();
  Check(CallMethod<kSlotGoTop>(area->pMethods, area), operation);
}

// A shared table's rebuild. Other programs may have its indexes open, so
// no file is renamed: the table's orders stay open and hold their write
// locks (no program reads or changes an index meanwhile, and a change
// waits before it writes its record), a second work area on the table
// builds the new indexes beside the old files, and each is then copied
// into its old file (IndexReplacement::CopyIntoOld), the change counter
// advanced so that every program drops the pages it cached. The orders
// are opened again afterwards, as they were.
void Table::RebuildShared(const std::function<bool(uint64_t records)>& progress, uint32_t progressEvery,
                          std::string_view operation) {
  Commit();  // the pending change reaches the old indexes first
  const std::vector<std::string> files = IndexFiles();
  const uint32_t focus = Controlling();
  const SavedScopes scopes(Area(), static_cast<uint32_t>(files.size()), operation);
  uint32_t locked = 0;
  auto unlock = [&] {
    std::string words;
    for (; locked > 0; --locked) detail::Note(&words, detail::Attempt([&] { UnlockIndex(locked, true); }));
    return words;
  };
  std::vector<std::unique_ptr<detail::IndexReplacement>> replacements;
  std::vector<std::pair<std::string, std::string>> temps;  // (temporary file, the file it replaces)
  std::string copied;                                       // the files written over so far
  std::string untidy;
  try {
    for (uint32_t k = 1; k <= files.size(); ++k, ++locked) {
      if (!LockIndex(k, true)) {
        throw Error(kGenLock, 0, 0, files[k - 1], std::string(operation),
                    "another program holds the index's lock, so it was not rebuilt");
      }
    }
    for (const std::string& file : files) {
      replacements.push_back(std::make_unique<detail::IndexReplacement>(file, detail::Links::kReplaceTarget,
                                                                        detail::Hold::kShared));
      temps.emplace_back(replacements.back()->TempPath(), file);
      replacements.back()->WriteEmptyIndex();
    }
    {
      OpenOptions options;
      options.shared = true;
      options.codePage = CodePage();
      // An alias of its own: this area's is taken, and no program names the builder's.
      options.alias = "REBUILD_" + std::to_string(reinterpret_cast<uintptr_t>(Area().area));
      const std::unique_ptr<Table> builder = runtime_.Open(path_, options);
      for (const auto& [temp, target] : temps) builder->OpenIndex(temp);
      detail::ProgressBlock block(progress, progressEvery);
      OrderCondInfo cond{};
      cond.fActive = 1;
      block.Into(&cond);
      Status status = 0;
      {
        detail::ConditionScope scope(builder->Area(), progress ? &cond : nullptr);
        status = CallMethod<kSlotOrderListRebuild>(builder->Area()->pMethods, builder->Area());
      }
      detail::Check(status, operation, path_);
      block.RethrowFailure();
      builder->Close();  // every new file complete, and no handle on it
    }
    for (size_t i = 0; i < replacements.size(); ++i) {
      detail::Note(&untidy, replacements[i]->CopyIntoOld());
      detail::Note(&copied, files[i]);
    }
  } catch (...) {
    std::string problems = unlock();
    for (const auto& replacement : replacements) detail::Note(&problems, replacement->Discard());
    if (problems.empty() && copied.empty() && !HandlingError()) throw;  // the progress callback's own
    detail::Note(&problems, copied.empty() ? std::string("every index file is as it was")
                                   : "these index files were rebuilt before: " + copied +
                                         ", and the others are as they were");
    const Error failure = Explained(temps, problems, operation, path_);
    replacements.clear();
    throw failure;
  }
  replacements.clear();
  const std::string unlocked = unlock();
  // The orders cached pages of the old trees: closed and opened again.
  CloseIndexes();
  ReopenIndexes(files);
  if (focus != 0) Focus(focus);
  scopes.Restore(Area(), operation);
  Check(CallMethod<kSlotGoTop>(Area()->pMethods, Area()), operation);
  detail::Note(&untidy, unlocked);
  if (!untidy.empty()) {
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), 0, path_, std::string(operation), untidy);
  }
}

}  // namespace quoril
