// quoril::Error and the status check of every public call: how the errors
// that the runtime recorded (host/error_policy.h) and the index update
// failures that the driver reported (host/diagnostics.h) become one thrown
// Error. Callers: the files of api/.
#include <array>
#include <utility>
#include <vector>

#include "api/internal.h"
#include "host/diagnostics.h"
#include "host/error_policy.h"
#include "host/items.h"

namespace quoril {

namespace {

struct GenCodeName {
  uint32_t uiGenCode;
  const char* szName;
};

// The general codes as the messages name them.
constexpr std::array<GenCodeName, 19> kGenCodeNames{{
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

// "quoril: open error 21/1103 (OS 2): people.ntx: detail"
std::string Message(uint32_t genCode, uint32_t subCode, uint32_t osCode, const std::string& file,
                    const std::string& detail) {
  std::string text = "quoril: ";
  // Without a general code the text ends here, so a file name or OS code is not in the message;
  // Error still keeps both for its accessors.
  if (genCode == 0) return text + detail;
  if (const char* name = NameOf(genCode)) text += std::string(name) + " ";
  text += "error " + std::to_string(genCode) + "/" + std::to_string(subCode);
  if (osCode != 0) text += " (OS " + std::to_string(osCode) + ")";
  if (!file.empty()) text += ": " + file;
  if (!detail.empty()) text += ": " + detail;
  return text;
}

constexpr std::string_view kUpdateFailed = "index update failed";

}  // namespace

// The base class is initialised first, so Message reads the strings before they are moved into the
// members.
Error::Error(uint32_t genCode, uint32_t subCode, uint32_t osCode, std::string fileName,
             std::string operation, std::string detail)
    : std::runtime_error(Message(genCode, subCode, osCode, fileName, detail)),
      genCode_(genCode),
      subCode_(subCode),
      osCode_(osCode),
      fileName_(std::move(fileName)),
      operation_(std::move(operation)),
      detail_(std::move(detail)) {}

namespace detail {

void BeginCall() {
  ResultPoolClear();
  (void)TakeErrors();
}

Error ErrorOf(const HostError& error, std::string_view operation) {
  // The operation stored with the record wins; the API call's name only fills a gap.
  std::string op = error.operation.empty() ? std::string(operation) : error.operation;
  return Error(error.uiGenCode, error.uiSubCode, error.uiOsCode, error.fileName, std::move(op),
               error.detail);
}

void Check(int32_t status, std::string_view operation) {
  // Taken before the status is tested, because status 0 with a failed index update must still
  // throw.
  const uint32_t updateFailures = TakeOrderUpdateFailures();
  if (status == 0 && updateFailures == 0) return;
  throw Failure(status, updateFailures, operation);
}

Error Failure(int32_t status, uint32_t updateFailures, std::string_view operation) {
  // The whole list is taken, but only its front becomes the cause; later errors are dropped.
  std::vector<HostError> errors = TakeErrors();
  HostError cause;
  if (!errors.empty()) {
    cause = std::move(errors.front());
  } else if (status != 0) {
    // A failing status without a record shows up only here: status 5 in "Commit" gives "Commit
    // failed (status 5)".
    cause.detail = std::string(operation) + " failed (status " + std::to_string(status) + ")";
  }
  if (updateFailures != 0) {
    std::string what = std::string(kUpdateFailed) + " (" + std::to_string(updateFailures) +
                       " record change(s); an index no longer matches its table)";
    // The index failure goes in front, while codes and file name stay those of the recorded error.
    // Two failures and the detail "disk full" give "index update failed (2 record change(s); an
    // index no longer matches its table): disk full".
    cause.detail = cause.detail.empty() ? what : what + ": " + cause.detail;
  }
  return ErrorOf(cause, operation);
}

}  // namespace detail

}  // namespace quoril
