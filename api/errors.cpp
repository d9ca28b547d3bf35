// quoril::Error and the status check of every public call: how the errors
// that the runtime recorded and the index update failures that the driver
// reported (host/facade_errors.h) become one thrown Error, and the words of
// the driver's write errors, which carry no text: why the write failed and
// what was being done. Callers: the files of api/.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "api/index_replace.h"
#include "api/internal.h"
#include "abi/host_services.h"
#include "host/facade_areas.h"
#include "host/facade_errors.h"
#include "host/facade_files.h"
#include "host/facade_values.h"
#include "ntxfile/header.h"

using namespace quoril::host;

namespace quoril {

namespace {

struct GenCodeName {
  uint32_t uiGenCode;
  const char* szName;
};

// The general codes as the messages name them.
constexpr std::array<GenCodeName, 20> kGenCodeNames{{
    {1, "argument"},
    {7, "syntax"},
    {11, "sort"},
    {20, "create"},
    {21, "open"},
    {23, "read"},
    {24, "write"},
    {31, "limit"},
    {32, "corruption"},
    {33, "data type"},
    {34, "data width"},
    {36, "order"},
    {37, "exclusive"},
    {38, "unlocked"},
    {39, "read-only"},
    {40, "append lock"},
    {41, "lock"},
    {42, "unsupported"},
    {45, "lock resources"},
    {46, "lock resources"},
}};

// A code missing from the table gives nullptr, and Message then leaves the name out: code 99 with
// subcode 5 reads "quoril: error 99/5".
const char* NameOf(uint32_t genCode) {
  for (const GenCodeName& entry : kGenCodeNames) {
    if (entry.uiGenCode == genCode) return entry.szName;
  }
  return nullptr;
}

struct OsCodeWords {
  uint32_t uiOsCode;  // Windows numbering, as the runtime reports it
  const char* szWords;
};

// The OS codes in words: the numbers are those of the legacy platform and
// mean nothing to most readers.
constexpr std::array<OsCodeWords, 13> kOsCodeWords{{
    {kOsFileNotFound, "no such file"},
    {kOsPathNotFound, "no such folder"},
    {kOsTooManyFiles, "too many open files"},
    {kOsAccessDenied, "permission denied"},
    {kOsInvalidHandle, "the file handle is not valid"},
    {kOsNoMemory, "out of memory"},
    {kOsWriteProtect, "the medium is write-protected"},
    {kOsSharingViolation, "open in another program without sharing"},
    {kOsLockViolation, "locked by another process"},
    {kOsDiskFull, "the disk is full"},
    {kOsInvalidName, "the file name is not valid"},
    {kOsAlreadyExists, "the file exists"},
    {host::kOsCodeNotRegularFile, "not a regular file (a folder, a device or a pipe)"},
}};

const char* WordsOf(uint32_t osCode) {
  for (const OsCodeWords& entry : kOsCodeWords) {
    if (entry.uiOsCode == osCode) return entry.szWords;
  }
  return nullptr;
}

// The OS code in words; a missing file gets the host's words on why it is
// missing when it has some (names that differ from it only in case).
std::string OsWords(uint32_t osCode, const std::string& file) {
  if (osCode == kOsFileNotFound && !file.empty()) {
    std::string why = host::NotFoundWords(file);
    if (!why.empty()) return why;
  }
  const char* words = WordsOf(osCode);
  return words != nullptr ? words : "";
}

// Damage, a value of the wrong type or width, a bad argument or expression:
// the OS code such an error carries is the last one the runtime saw (a probe
// for a file that need not exist, say), not its cause.
bool OsCodeIsTheCause(uint32_t genCode) {
  switch (genCode) {
    case kGenCorruption:
    case kGenDataType:
    case kGenDataWidth:
    case kGenArgument:
    case kGenSyntax:
    case kGenNoOrder:
      return false;
    default:
      return true;
  }
}

// The index subcodes of write errors that carry no text (the driver's
// numbers): a tree change that could not have its pages, a write-back of
// changed pages or a build's page write that fell short, and the status of
// a new index's header write that fell short. The sort of a build's keys,
// whose runs go to files, raises general code 11.
constexpr uint32_t kSubTreePages = 1216;
constexpr uint32_t kSubPagesWritten = kSubIndexWrite;
constexpr uint32_t kSubNewHeader = 1137;
constexpr uint32_t kSubSortStart = 1207;
constexpr uint32_t kSubSortBuffer = 1208;
constexpr uint32_t kSubSortPut = 1209;
constexpr uint32_t kSubSortOutput = 1210;
constexpr uint32_t kSubSortEnd = 1211;
constexpr std::string_view kOpCreateIndex = "CreateIndex";

// What was being done to an index file when one of its writes failed, by
// the error's codes and operation (the driver's, or the API call's when
// the error has none): the words before the file and after it. A row
// without an operation stands for every other one.
struct WriteActivity {
  uint32_t uiGenCode;
  uint32_t uiSubCode;
  const char* szOperation;
  const char* szBefore;
  const char* szAfter;
  const char* szNoOsCause;  // the cause when the OS gave none
};

constexpr const char* kPagesNotHad = "a page of the change could not be read or added";
constexpr const char* kShortWrite = "a write fell short";
constexpr const char* kSortFailed = "the sort could not go on";

constexpr std::array<WriteActivity, 18> kWriteActivities{{
    {kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), detail::kWriteBeside,
     "writing the new index file beside", "", kShortWrite},
    {kGenWrite, kSubTreePages, "__AddKey", "growing", " for a new key", kPagesNotHad},
    {kGenWrite, kSubTreePages, "__DelKey", "removing a key from", "", kPagesNotHad},
    {kGenWrite, kSubTreePages, nullptr, "changing", "", kPagesNotHad},
    {kGenWrite, kSubPagesWritten, "Update", "writing the changed pages and the header of", "", kShortWrite},
    {kGenWrite, kSubPagesWritten, "Flush", "writing the changed pages of", "", kShortWrite},
    {kGenWrite, kSubPagesWritten, "Close", "writing the changed pages of", " before closing it", kShortWrite},
    {kGenWrite, kSubPagesWritten, "CreateIndex", "building the index", "", kShortWrite},
    {kGenWrite, kSubPagesWritten, "Reindex", "rebuilding the index", "", kShortWrite},
    {kGenWrite, kSubPagesWritten, "Pack", "rebuilding the index", " after the pack", kShortWrite},
    {kGenWrite, kSubPagesWritten, "Zap", "emptying the index", " after the zap", kShortWrite},
    {kGenWrite, kSubPagesWritten, nullptr, "writing", "", kShortWrite},
    {kGenWrite, kSubNewHeader, nullptr, "writing the header of the new index", "", kShortWrite},
    {kGenSortResources, kSubSortStart, nullptr, "starting the sort of the keys for", "", kSortFailed},
    {kGenSortResources, kSubSortBuffer, nullptr, "sorting the keys for", "", kSortFailed},
    {kGenSortResources, kSubSortPut, nullptr, "sorting the keys for", "", kSortFailed},
    {kGenSortResources, kSubSortOutput, nullptr, "reading the sorted keys for", "", kSortFailed},
    {kGenSortResources, kSubSortEnd, nullptr, "ending the sort of the keys for", "", kSortFailed},
}};

// The runtime's symbols are upper case ("__ADDKEY"), the API's calls not.
bool SameOperation(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return upper(x) == upper(y);
         });
}

const WriteActivity* ActivityOf(uint32_t genCode, uint32_t subCode, const std::string& operation) {
  for (const WriteActivity& row : kWriteActivities) {
    if (row.uiGenCode != genCode || row.uiSubCode != subCode) continue;
    if (row.szOperation == nullptr || SameOperation(operation, row.szOperation)) return &row;
  }
  return nullptr;
}

// "the disk is full while growing a.ntx for a new key"
std::string WriteFailureText(const WriteActivity& activity, uint32_t osCode, const std::string& file) {
  std::string cause = OsWords(osCode, file);
  if (cause.empty()) cause = activity.szNoOsCause;
  std::string text = cause + " while " + activity.szBefore;
  if (!file.empty()) text += " " + file;
  return text + activity.szAfter;
}

// What happened first, the codes after it:
// "people.ntx: cannot open the index file: no such file (open error 21/1103, OS 2)"
// "the disk is full while growing a.ntx for a new key (write error 24/1216, OS 112)"
std::string Message(uint32_t genCode, uint32_t subCode, uint32_t osCode, const std::string& file,
                    const std::string& operation, const std::string& detail) {
  if (genCode == 0) return detail;
  std::string text;
  auto add = [&text](std::string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += ": ";
    text += part;
  };
  if (const WriteActivity* activity = ActivityOf(genCode, subCode, operation)) {
    add(WriteFailureText(*activity, osCode, file));
    add(detail);
  } else {
    add(file);
    add(detail);
    // A lock error's sharing violation is the lock another process holds.
    const bool lock = (genCode == kGenLock || genCode == kTableGenAppendLock) && osCode == kOsSharingViolation;
    const std::string cause = OsCodeIsTheCause(genCode) ? OsWords(lock ? kOsLockViolation : osCode, file) : "";
    // A detail that names the cause already is not told it again, nor
    // another program's sharing when this program holds the file.
    const bool heldHere = osCode == kOsSharingViolation && detail.find(detail::kHeldHere) != std::string::npos;
    if (detail.find(cause) == std::string::npos && !heldHere) add(cause);
  }
  std::string codes;
  if (const char* name = NameOf(genCode)) codes = std::string(name) + " ";
  codes += "error " + std::to_string(genCode) + "/" + std::to_string(subCode);
  if (osCode != 0) codes += ", OS " + std::to_string(osCode);
  return text.empty() ? codes : text + " (" + codes + ")";
}

bool IsBadFieldDescription(uint32_t subCode) {
  return subCode >= kTableSubFieldName && subCode <= kTableSubFieldCount;
}

// Data of the wrong kind found in a file: damage, not the caller's value.
bool IsDamagedData(uint32_t subCode) {
  return subCode >= kTableSubBadNumber && subCode <= kTableSubBadLogical;
}

constexpr std::string_view kUpdateFailed = "index update failed";

// What the driver's errors that carry no text mean, in words.
struct DriverWords {
  uint32_t uiGenCode;
  uint32_t uiSubCode;
  const char* szWords;
};

// A key expression or FOR condition that gave no usable value (the
// caller's expression), and the two findings of an update that show the
// index no longer matches its table (damage, not the caller's value).
constexpr uint32_t kSubKeyFailed = 1202;
constexpr uint32_t kSubUnderOtherKey = 1201;
constexpr uint32_t kSubNotInIndex = 1151;
// A tree page that fails its check or cannot be read, and a change to an
// index whose page geometry (another program's) cannot be split.
constexpr uint32_t kSubDamagedTree = 1153;
constexpr uint32_t kGenUnsupported = 42;
constexpr uint32_t kSubGeometryCannotSplit = 1154;
constexpr std::array<DriverWords, 5> kDriverWords{{
    {kGenDataType, kSubKeyFailed,
     "the key expression or the FOR condition gives no usable value on a record (a value of another type)"},
    {kGenDataType, kSubUnderOtherKey,
     "the record's entry is under another key: the index does not match the table (rebuild it with 'quoril "
     "reindex')"},
    {kGenCorruption, kSubNotInIndex,
     "the record has no entry in the index: the index does not match the table (rebuild it with 'quoril "
     "reindex')"},
    {kGenCorruption, kSubDamagedTree,
     "the index file is damaged: a page of its tree fails its check or cannot be read (see what 'quoril "
     "check' finds; rebuild it with 'quoril reindex')"},
    {kGenUnsupported, kSubGeometryCannotSplit,
     "the index's page geometry (fewer than 2 keys per page, or a half page of 0) cannot be split: it is "
     "read, never changed (make a new index with 'quoril index')"},
}};

const char* DriverWordsOf(uint32_t genCode, uint32_t subCode) {
  for (const DriverWords& entry : kDriverWords) {
    if (entry.uiGenCode == genCode && entry.uiSubCode == subCode) return entry.szWords;
  }
  return nullptr;
}

}  // namespace

Error::Error(uint32_t genCode, uint32_t subCode, uint32_t osCode, std::string fileName,
             std::string operation, std::string detail)
    : std::runtime_error(Message(genCode, subCode, osCode, fileName, operation, detail)),
      genCode_(genCode),
      subCode_(subCode),
      osCode_(osCode),
      fileName_(std::move(fileName)),
      operation_(std::move(operation)),
      detail_(std::move(detail)) {}

ErrorKind Error::Kind() const {
  const bool osCause = OsCodeIsTheCause(genCode_);
  if (osCause && (osCode_ == kOsFileNotFound || osCode_ == kOsPathNotFound)) return ErrorKind::kNotFound;
  // A folder, a device or a pipe given as a file is the caller's value.
  if (osCause && osCode_ == host::kOsCodeNotRegularFile) return ErrorKind::kInvalid;
  // A lock error is a lock held elsewhere, whatever OS code the failed try left.
  if (genCode_ == kGenLock || genCode_ == kTableGenAppendLock) return ErrorKind::kLocked;
  if (osCause && osCode_ == kOsSharingViolation) return ErrorKind::kInUse;
  if (osCause && osCode_ == kOsLockViolation) return ErrorKind::kLocked;
  switch (genCode_) {
    case kGenArgument:
    case kGenSyntax:
    case kGenDataWidth:
    case kGenNoOrder:
    case kTableGenShared:
    case kTableGenReadOnly:
      return ErrorKind::kInvalid;
    case kGenDataType:
      return IsDamagedData(subCode_) || subCode_ == kSubUnderOtherKey ? ErrorKind::kRuntime : ErrorKind::kInvalid;
    case kGenCreate:
      return IsBadFieldDescription(subCode_) || Is(ApiSubCode::kTableExists) ? ErrorKind::kInvalid
                                                                               : ErrorKind::kRuntime;
    default:
      return ErrorKind::kRuntime;
  }
}

namespace detail {

void BeginCall() {
  ClearResultPool();
  ForgetEarlierFailures();  // errors of an earlier call are not this one's
  // A write error that carries no OS code takes the last one of its call.
  host::ForgetOsError();
}

Error OutOfMemory(std::string_view operation) {
  return Error(kGenLimit, kTdSubNoMemory, kOsNoMemory, "", std::string(operation), "out of memory");
}

Error ErrorOf(const HostError& error, std::string_view operation) {
  std::string op = error.operation.empty() ? std::string(operation) : error.operation;
  std::string detail = error.detail;
  if (const char* words = DriverWordsOf(error.uiGenCode, error.uiSubCode); detail.empty() && words != nullptr) {
    detail = words;
  }
  return Error(error.uiGenCode, error.uiSubCode, error.uiOsCode, error.fileName, std::move(op),
               std::move(detail));
}

void Check(int32_t status, std::string_view operation, std::string_view tablePath) {
  const uint32_t updateFailures = TakeOrderUpdateFailures();
  if (status == 0 && updateFailures == 0) return;
  throw Failure(status, updateFailures, operation, tablePath);
}

namespace {

// The files named by the recorded errors other than the table: the indexes
// that missed the change, each once, in the order they failed.
std::vector<std::string> IndexesNamed(const std::vector<HostError>& errors, std::string_view tablePath) {
  std::vector<std::string> indexes;
  for (const HostError& e : errors) {
    if (e.fileName.empty() || e.fileName == tablePath) continue;
    if (std::find(indexes.begin(), indexes.end(), e.fileName) == indexes.end()) indexes.push_back(e.fileName);
  }
  return indexes;
}

// What an index update failure left: the table holds the change, the named
// indexes do not, and the command that makes them right again.
// A path as a word of a shell command: as it is when it holds only
// characters no shell treats specially, else in double quotes with ", \,
// $ and ` escaped, so that the suggested command can be pasted.
std::string ShellWord(std::string_view path) {
  const bool plain = !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789/._-+,:@%") == std::string_view::npos;
  if (plain) return std::string(path);
  std::string word = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') word += '\\';
    word += c;
  }
  return word + "\"";
}

std::string UpdateFailureText(uint32_t updateFailures, const std::vector<std::string>& indexes,
                              std::string_view tablePath) {
  std::string what = std::string(kUpdateFailed) + " (" + std::to_string(updateFailures) +
                     " record change(s); an index no longer matches its table)";
  if (tablePath.empty() || indexes.empty()) return what;
  std::string list, words;
  for (const std::string& index : indexes) {
    if (!list.empty()) list += ' ';
    list += index;
    words += ' ';
    words += ShellWord(index);
  }
  what.append(": ").append(tablePath).append(" holds the change, ").append(list);
  what.append(indexes.size() == 1 ? " does" : " do").append(" not; rebuild with 'quoril reindex ");
  return what.append(ShellWord(tablePath)).append(words).append("'");
}

}  // namespace

Error Failure(int32_t status, uint32_t updateFailures, std::string_view operation,
              std::string_view tablePath, std::string_view statusFile) {
  std::vector<HostError> errors = TakeRecordedErrors();
  HostError cause;
  if (!errors.empty()) {
    cause = errors.front();
  } else if (status == static_cast<int32_t>(kSubNewHeader) && operation == kOpCreateIndex) {
    // The one failure the driver returns without raising it.
    cause = HostError{kGenWrite, kSubNewHeader, RtOsError(), std::string(statusFile), std::string(operation), ""};
  } else if (status != 0) {
    cause.detail = std::string(operation) + " failed (status " + std::to_string(status) + ")";
  }
  if (updateFailures != 0) {
    const std::string what = UpdateFailureText(updateFailures, IndexesNamed(errors, tablePath), tablePath);
    cause.detail = cause.detail.empty() ? what : what + ": " + cause.detail;
  }
  return ErrorOf(cause, operation);
}

}  // namespace detail

}  // namespace quoril
