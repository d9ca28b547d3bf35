// quoril::Runtime: the runtime's settings, the application's error handler,
// and the opening and creation of tables in new work areas with the index
// driver registered on their slots (host/facade_areas.h). One Runtime per
// process, used from one thread at a time: the runtime's state is the
// process's, so a second Runtime while one lives is refused (LiveRuntime),
// and the destructor gives the next Runtime the settings of a fresh start.
//
// The tables open through the Runtime are listed in it (Table's constructor
// and Close), so that a file one of them holds is refused as this program's,
// not as another program's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include <unistd.h>

#include "api/internal.h"
#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"
#include "host/facade_errors.h"
#include "host/facade_settings.h"
#include "host/facade_values.h"

using namespace quoril::host;

namespace quoril {

namespace {

// The index driver's refusal of a table version it does not serve (its
// subcode of general code 32). Such a table opens with the table driver
// alone.
constexpr uint32_t kSubVersionNotIndexable = 1113;

// An option the API itself refuses, before any work area exists.
[[noreturn]] void ThrowArgument(std::string_view operation, std::string detail) {
  throw Error(kGenArgument, 0, 0, "", std::string(operation), std::move(detail));
}

KeyConversion ConversionOfName(std::string_view name) {
  if (const std::optional<KeyConversion> conversion = KeyConversionNamed(name)) return *conversion;
  ThrowArgument("Runtime", "unknown key conversion '" + std::string(name) +
                               "' (use none, cp437 or cp850)");
}

// The language-driver byte of a new table of the code page named. A name
// the API does not know is refused by TextConverter with the known ones.
uint8_t LanguageDriverOf(std::string_view name) {
  const TextConverter converter(name);
  const uint8_t driver = LanguageDriverOfNamed(converter.Name());
  if (driver != 0) return driver;
  std::string creatable;
  for (const std::string& known : CodePageNames()) {
    if (LanguageDriverOfNamed(known) == 0) continue;
    creatable += (creatable.empty() ? "" : ", ") + known;
  }
  throw Error(kGenArgument, detail::SubCodeOf(ApiSubCode::kNoLanguageDriver), 0, "", "Create",
              converter.Name() + " has no language-driver byte, so a table header cannot name it (a new "
                                 "table can be " + creatable + ")");
}

constexpr uint32_t kLongestLockPauseMs = 100;

// The Runtime that lives, if any, and the process that made it: the one
// piece of the API's own state that is the process's, since the runtime
// under it is. A child made by fork() starts with a copy of its parent's
// Runtime, which is the parent's to use: the child may make its own.
struct Live {
  const Runtime* runtime = nullptr;
  pid_t process = 0;
};
Live& LiveRuntime() {
  static Live live;
  return live;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code failed;
  const bool same = std::filesystem::equivalent(a, b, failed);
  return failed ? a == b : same;
}

// The application's handler, also asked by the API's own lock retries.
ErrorHandler& ApplicationHandler() {
  static ErrorHandler handler;
  return handler;
}

Answer Ask(const ErrorHandler& handler, const ErrorReport& report) {
  try {
    return handler(report);
  } catch (...) {
    return Answer::kFail;
  }
}

// A new work area of the table driver, with the index driver registered on
// it as the runtime's start-up does unless withIndexes is false; or the
// Error of the failure.
WorkArea* NewArea(std::string_view operation, bool withIndexes = true) {
  Status status = 0;
  WorkArea* area = NewTableArea(withIndexes, &status);
  if (area == nullptr) {
    std::vector<HostError> errors = TakeRecordedErrors();
    if (!errors.empty()) throw detail::ErrorOf(errors.front(), operation);
    throw Error(0, 0, 0, "", std::string(operation),
                "no work area could be made (status " + std::to_string(status) + ")");
  }
  return area;
}

// Releases an area whose table failed to open and returns that failure.
// REQUIRES: status != 0.
Error ReleaseFailed(WorkArea* area, Status status, std::string_view operation) {
  Error error = detail::Failure(status, TakeOrderUpdateFailures(), operation);
  (void)ReleaseTableArea(area);  // the failed open is the failure to report
  return error;
}

[[noreturn]] void FailOpen(WorkArea* area, Status status, std::string_view operation) {
  throw ReleaseFailed(area, status, operation);
}

// Opens the table of info in a new area; status 0 or the open's failure.
Status OpenInNewArea(const OpenInfo& info, bool withIndexes, WorkArea** ppArea) {
  *ppArea = NewArea("Open", withIndexes);
  OpenInfo copy = info;
  return CallMethod<kSlotOpen>((*ppArea)->pMethods, *ppArea, &copy);
}

// What a table that opened without the index driver says to OpenIndex and
// CreateIndex.
std::string WhyNoIndexes(WorkArea* area) {
  const uint8_t version = host::TableVersionOf(area);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", version);
  return std::string("the table's version (") + hex + ") cannot have index files of this format";
}

bool IsFolder(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_directory(path, ignored);
}

// A folder where the table file was to be opened or made: the caller's value
// is wrong, whatever the open reported. The folder is the file the open tried
// (which it refuses as access denied), or the name given when the open added
// the table extension and found no such file.
void RefuseFolder(const Error& failed, uint32_t uiSubCode, const std::string& given) {
  if (failed.SubCode() != uiSubCode) return;
  std::string folder;
  if (IsFolder(failed.FileName())) {
    folder = failed.FileName();
  } else if (failed.Kind() == ErrorKind::kNotFound && IsFolder(given)) {
    folder = given;
  } else {
    return;
  }
  throw Error(kGenArgument, 0, 0, folder, failed.Operation(), "is a folder, not a table file");
}

// FailOpen for the table file's open or create: a folder by its name is
// refused as such.
[[noreturn]] void FailTableFile(WorkArea* area, Status status, std::string_view operation,
                                uint32_t uiSubCode, const std::string& given) {
  try {
    FailOpen(area, status, operation);
  } catch (const Error& error) {
    RefuseFolder(error, uiSubCode, given);
    throw;
  }
}

}  // namespace

Runtime::Runtime(const RuntimeOptions& options) try {
  detail::BeginCall();
  if (LiveRuntime().runtime != nullptr && LiveRuntime().process == getpid()) {
    throw Error(kGenArgument, detail::SubCodeOf(ApiSubCode::kSecondRuntime), 0, "", "Runtime",
                "a Runtime exists already in this process: there is one at a time, used from one thread at "
                "a time (pass the one there is)");
  }
  ApplyRuntimeSettings(RuntimeSettings{ConversionOfName(options.keyConversion), options.hideDeleted,
                                       options.lockTimeoutMs, options.sortMemoryBytes, options.sortFolder});
  if (!SetCacheCapacity(options.cacheBytes)) {
    detail::Check(-1, "SetPageCacheCapacity");
  }
  LiveRuntime() = Live{this, getpid()};
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Runtime");
}

namespace detail {

bool RetryLock(const ErrorReport& report) {
  if (const ErrorHandler& handler = ApplicationHandler()) return Ask(handler, report) == Answer::kRetry;
  if (report.elapsedMs >= LockRetryMs()) return false;
  constexpr uint32_t kDoublings = 7;  // 2^7 ms passes the longest pause
  const uint32_t pauseMs = std::min(kLongestLockPauseMs, 1u << std::min(report.attempt, kDoublings));
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  return true;
}

}  // namespace detail

Runtime::~Runtime() {
  ApplicationHandler() = nullptr;
  SetFailureHandler({});
  RestoreStartSettings();
  if (LiveRuntime().runtime == this) LiveRuntime() = Live{};
}

void Runtime::RefuseHeldHere(const Error& failed, std::string_view operation) const {
  if (failed.OsCode() != kOsSharingViolation || failed.FileName().empty()) return;
  for (const Table* table : tables_) {
    std::vector<std::string> files;
    if (table->area_ != nullptr) {
      files.push_back(TableFileOf(table->path_));
      files.push_back(host::MemoPathOf(table->Area()));
      for (const std::string& index : table->IndexFiles()) files.push_back(index);
    }
    for (const std::string& file : files) {
      if (file.empty() || !SameFile(file, failed.FileName())) continue;
      const std::string by = file == files.front() ? "" : " by the table " + table->path_;
      throw Error(failed.GenCode(), failed.SubCode(), failed.OsCode(), failed.FileName(), std::string(operation),
                  std::string(detail::kHeldHere) + by + "; a second open of it needs both opens shared");
    }
  }
}

void Runtime::SetErrorHandler(ErrorHandler handler) try {
  ApplicationHandler() = handler;
  if (!handler) {
    SetFailureHandler({});
    return;
  }
  SetFailureHandler([handler = std::move(handler)](const FailureReport& failure) {
    const HostError& e = failure.error;
    ErrorReport report{e.uiGenCode, e.uiSubCode, e.uiOsCode, e.fileName, e.operation,
                       e.detail, failure.canRetry, failure.attempt, failure.elapsedMs};
    return Ask(handler, report) == Answer::kRetry;
  });
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetErrorHandler");
}

void Runtime::SetHideDeleted(bool hide) try {
  SetHidesDeleted(hide);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetHideDeleted");
}

void Runtime::SetLockTimeoutMs(uint32_t ms) { SetLockRetryMs(ms); }

std::vector<std::string> Runtime::TakeWarnings() try {
  return TakeRecordedWarnings();
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("TakeWarnings");
}

void Runtime::Check(int32_t status, std::string_view operation) const {
  detail::Check(status, operation);
}

std::unique_ptr<Table> Runtime::Open(const std::filesystem::path& where, const OpenOptions& options) try {
  detail::BeginCall();
  const std::string path = where.string();
  if (!options.codePage.empty()) (void)TextConverter(options.codePage);  // refuses an unknown name
  OpenInfo info{};
  info.szFileName = path.c_str();
  info.szAlias = options.alias.empty() ? nullptr : options.alias.c_str();
  info.fShared = options.shared ? 1 : 0;
  info.fReadOnly = options.readOnly ? 1 : 0;
  info.fLenient = options.lenient ? 1 : 0;
  info.szCodePage = options.codePage.empty() ? nullptr : options.codePage.c_str();
  WorkArea* area = nullptr;
  Status status = OpenInNewArea(info, true, &area);
  if (status == 0) return std::unique_ptr<Table>(new Table(*this, area, path, options.utf8));
  const Error refused = ReleaseFailed(area, status, "Open");
  if (refused.GenCode() != kGenCorruption || refused.SubCode() != kSubVersionNotIndexable) {
    RefuseFolder(refused, kTableSubOpenTable, path);
    RefuseHeldHere(refused, "Open");
    throw refused;
  }
  status = OpenInNewArea(info, false, &area);
  if (status != 0) FailTableFile(area, status, "Open", kTableSubOpenTable, path);
  std::unique_ptr<Table> table(new Table(*this, area, path, options.utf8));
  table->noIndexes_ = WhyNoIndexes(area);
  return table;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Open");
}

std::unique_ptr<Table> Runtime::Create(const std::filesystem::path& where, const std::vector<FieldDef>& fields,
                                       const CreateOptions& options) try {
  detail::BeginCall();
  const std::string path = where.string();
  const uint8_t languageDriver = LanguageDriverOf(options.codePage);
  const std::string file = TableFileOf(path);
  std::error_code ignored;
  if (!options.replace && std::filesystem::symlink_status(file, ignored).type() != std::filesystem::file_type::not_found) {
    throw Error(kGenCreate, detail::SubCodeOf(ApiSubCode::kTableExists), 0, file, "Create",
                "exists already; nothing was changed (CreateOptions::replace replaces it)");
  }
  WorkArea* area = NewArea("Create");
  for (const FieldDef& def : fields) {
    FieldDefinition field{};
    field.szName = def.name.c_str();
    field.bType = static_cast<uint8_t>(def.type);
    field.uiLen = def.length;
    field.uiDec = def.decimals;
    const Status status = CallMethod<kSlotAddField>(area->pMethods, area, &field);
    if (status != 0) FailOpen(area, status, "Create");
  }
  OpenInfo info{};
  info.szFileName = path.c_str();
  info.szAlias = options.alias.empty() ? nullptr : options.alias.c_str();
  info.bLanguageDriver = languageDriver;
  const Status status = CallMethod<kSlotCreate>(area->pMethods, area, &info);
  if (status != 0) {
    try {
      FailTableFile(area, status, "Create", kTableSubCreateTable, path);
    } catch (const Error& failed) {
      RefuseHeldHere(failed, "Create");
      throw;
    }
  }
  return std::unique_ptr<Table>(new Table(*this, area, path, options.utf8));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Create");
}

}  // namespace quoril
