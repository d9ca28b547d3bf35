// The runtime's error method (method slot 76 of every area it creates) and
// the errors it records for the application.
//
// Policy: when the application installed a handler, the handler decides
// whether an error is retried. Otherwise an error whose record allows a
// retry (a lock error) is retried with a growing pause until the lock
// timeout runs out; everything else fails at once. A failure that is not
// retried is recorded (host/errors.h) and answered with -1; a write error
// recorded without an OS code gets RtOsError's, the cause of the failed write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "abi/methods.h"
#include "host/errors.h"

namespace quoril::host {

enum class ErrorAnswer { kRetry, kFail };

struct ErrorEvent {
  const HostError& error;  // what failed
  bool fCanRetry;          // the failing operation can be retried
  uint32_t uiAttempt;      // 1 for the first report of this failure, 2 for the first retry, ...
  uint32_t uiElapsedMs;    // time since the first report of this failure
};

using ErrorHandler = std::function<ErrorAnswer(const ErrorEvent&)>;

// Installs the application's handler; an empty function restores the default.
void SetErrorHandler(ErrorHandler handler);

// The default policy's time budget for retrying a lock (the lock-timeout
// field of host/settings.h).
void SetLockTimeoutMs(uint32_t uiMs);
uint32_t LockTimeoutMs();

// Ends the current retry sequence: the next report of any failure starts a
// new one, with the whole lock timeout before it. The application's calls
// begin with it (api/), so that the timeout bounds each call's waits and not
// the time since a process first met a busy lock.
void EndRetrySequence();

extern "C" Status DTX_API HostErrorMethod(WorkArea* area, ErrorInfo* pError, uint32_t uiArg);

// The errors recorded since the last call, oldest first.
std::vector<HostError> TakeErrors();
// The warnings recorded since the last call, oldest first.
std::vector<std::string> TakeWarnings();

}  // namespace quoril::host
