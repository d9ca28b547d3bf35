// The API's failure calls (facade_errors.h), made on the runtime's error
// policy (host/error_policy.h).
#include "host/facade_errors.h"

#include <utility>

#include "host/dbf/table.h"
#include "host/diagnostics.h"
#include "host/error_policy.h"

namespace quoril::host {

static_assert(kTableGenShared == kDbfGenShared && kTableGenReadOnly == kDbfGenReadOnly &&
              kTableGenAppendLock == kDbfGenAppendLock && kTableGenUnsupported == kDbfGenUnsupported);
static_assert(kTableSubOpenTable == kDbfSubOpenTable && kTableSubCreateTable == kDbfSubCreateTable &&
              kTableSubFieldName == kDbfSubFieldName && kTableSubFieldCount == kDbfSubFieldCount &&
              kTableSubBadNumber == kDbfSubBadNumber && kTableSubBadLogical == kDbfSubBadLogical &&
              kTableSubLockRecord == kDbfSubLockRecord && kTableSubLockFile == kDbfSubLockFile);

std::vector<HostError> TakeRecordedErrors() { return TakeErrors(); }

void ForgetRecordedErrors() { (void)TakeErrors(); }  // taken to be dropped

void ForgetEarlierFailures() {
  ForgetRecordedErrors();
  EndRetrySequence();
}

std::vector<std::string> TakeRecordedWarnings() { return TakeWarnings(); }

void SetFailureHandler(FailureHandler handler) {
  if (!handler) {
    SetErrorHandler({});
    return;
  }
  SetErrorHandler([handler = std::move(handler)](const ErrorEvent& event) {
    const FailureReport report{event.error, event.fCanRetry, event.uiAttempt, event.uiElapsedMs};
    return handler(report) ? ErrorAnswer::kRetry : ErrorAnswer::kFail;
  });
}

uint32_t LockRetryMs() { return LockTimeoutMs(); }

void SetLockRetryMs(uint32_t ms) { SetLockTimeoutMs(ms); }

}  // namespace quoril::host
