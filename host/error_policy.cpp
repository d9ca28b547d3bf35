// The runtime's error method and the recorded errors and warnings.
//
// A retry sequence is one failing operation reported again and again while
// it is retried: the same area and codes, each report arriving soon after
// the previous answer, within one call of the application (EndRetrySequence).
// Its first report starts the clock of the lock timeout.
#include "host/error_policy.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "abi/host_services.h"
#include "abi/records.h"
#include "host/settings.h"

namespace quoril::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstPauseMs = 1;
constexpr uint32_t kLongestPauseMs = 100;
// After a retry the same failure comes back once the operation has tried
// again: a lock makes its GetLockTries attempts in a row, which takes a few
// milliseconds. A report later than this after a retry, or any report after
// a failure, starts a new sequence.
constexpr auto kSequenceGap = std::chrono::milliseconds(1000);

struct RetrySequence {
  bool fRetrying = false;  // the last answer was a retry
  const WorkArea* area = nullptr;
  uint32_t uiGenCode = 0;
  uint32_t uiSubCode = 0;
  uint32_t uiAttempt = 0;
  uint32_t uiPauseMs = kFirstPauseMs;
  Clock::time_point start;
  Clock::time_point lastAnswer;
};

struct PolicyState {
  ErrorHandler handler;
  std::string pendingDetail;
  std::vector<HostError> errors;
  std::vector<std::string> warnings;
  RetrySequence sequence;
};

PolicyState& State() {
  static PolicyState state;
  return state;
}

HostError Describe(const ErrorInfo& info) {
  HostError error;
  error.uiGenCode = info.uiGenCode;
  error.uiSubCode = info.uiSubCode;
  error.uiOsCode = info.uiOsCode;
  // The driver's write errors of a tree change carry no OS code: the last
  // failing call of the host's file services is their cause (a file that
  // could not grow, a page that could not be read).
  if (error.uiOsCode == kOsNone && info.uiGenCode == kGenWrite) error.uiOsCode = RtOsError();
  if (info.szFileName != nullptr) error.fileName = info.szFileName;
  if (const char* op = RtSymbolName(info.symOperation)) error.operation = op;
  error.detail = std::move(State().pendingDetail);
  State().pendingDetail.clear();
  return error;
}

// Continues the current retry sequence or starts a new one for this report.
RetrySequence& Track(const WorkArea* area, const ErrorInfo& info) {
  RetrySequence& seq = State().sequence;
  Clock::time_point now = Clock::now();
  bool same = seq.fRetrying && seq.area == area && seq.uiGenCode == info.uiGenCode &&
              seq.uiSubCode == info.uiSubCode && now - seq.lastAnswer < kSequenceGap;
  if (!same) {
    seq = RetrySequence{false, area, info.uiGenCode, info.uiSubCode, 0, kFirstPauseMs, now, now};
  }
  ++seq.uiAttempt;
  return seq;
}

uint32_t ElapsedMs(const RetrySequence& seq) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - seq.start);
  return static_cast<uint32_t>(ms.count());
}

// Retries until the lock timeout has passed since the first report. The
// pauses grow from kFirstPauseMs to kLongestPauseMs, and the last one ends
// at the timeout, so that the wait overshoots it by one attempt only.
ErrorAnswer DefaultAnswer(bool canRetry, RetrySequence& seq) {
  const uint32_t elapsed = ElapsedMs(seq);
  const uint32_t timeout = LockTimeoutMs();
  if (!canRetry || elapsed >= timeout) return ErrorAnswer::kFail;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(seq.uiPauseMs, timeout - elapsed)));
  seq.uiPauseMs = std::min(seq.uiPauseMs * 2, kLongestPauseMs);
  return ErrorAnswer::kRetry;
}

}  // namespace

void SetErrorHandler(ErrorHandler handler) { State().handler = std::move(handler); }
void SetLockTimeoutMs(uint32_t uiMs) {
  HostSettings settings = CurrentSettings();
  settings.uiLockTimeoutMs = uiMs;
  SetHostSettings(settings);
}
uint32_t LockTimeoutMs() { return CurrentSettings().uiLockTimeoutMs; }

void SetErrorDetail(std::string_view detail) { State().pendingDetail = detail; }
void RecordWarning(std::string_view text) { State().warnings.emplace_back(text); }

extern "C" Status HostErrorMethod(WorkArea* area, ErrorInfo* pError, uint32_t) {
  bool canRetry = pError->fCanRetry != 0;
  RetrySequence& seq = Track(area, *pError);
  HostError error = Describe(*pError);
  ErrorAnswer answer;
  if (State().handler) {
    answer = State().handler(ErrorEvent{error, canRetry, seq.uiAttempt, ElapsedMs(seq)});
  } else {
    answer = DefaultAnswer(canRetry, seq);
  }
  seq.lastAnswer = Clock::now();
  seq.fRetrying = answer == ErrorAnswer::kRetry;
  if (answer == ErrorAnswer::kRetry) {
    // The detail belongs to this failure: keep it for its next report.
    State().pendingDetail = error.detail;
    return 1;
  }
  seq = RetrySequence{};
  State().errors.push_back(std::move(error));
  return -1;
}

void EndRetrySequence() { State().sequence = RetrySequence{}; }

std::vector<HostError> TakeErrors() { return std::exchange(State().errors, {}); }
std::vector<std::string> TakeWarnings() { return std::exchange(State().warnings, {}); }

}  // namespace quoril::host
