// What the API asks of the runtime about failures: the errors the runtime
// recorded (each a HostError of host/errors.h, the one record of the
// runtime that the API reads as it stands), the warnings, the application's
// handler that decides on retries, the lock timeout of the default policy,
// and the index update failures that reach no status.
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake). Owned by
// host/facade_errors.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/errors.h"

namespace quoril::host {

// The errors recorded since they were last taken, oldest first; the record
// is then empty. May throw std::bad_alloc.
std::vector<HostError> TakeRecordedErrors();
// Forgets the errors recorded so far.
void ForgetRecordedErrors();
// Forgets the recorded errors and ends the current retry sequence: the next
// report of any failure starts a new one, with the whole lock timeout
// before it (the start of every public call).
void ForgetEarlierFailures();

// The warnings recorded since they were last taken, oldest first.
std::vector<std::string> TakeRecordedWarnings();

// A failure as the application's handler sees it.
struct FailureReport {
  const HostError& error;  // what failed
  bool canRetry;           // the failing operation can be retried
  uint32_t attempt;        // 1 for the first report of this failure, 2 for the first retry, ...
  uint32_t elapsedMs;      // time since the first report of this failure
};
// True asks for a retry, false lets the failure stand.
using FailureHandler = std::function<bool(const FailureReport&)>;
// Hands every failure to handler; an empty one brings back the default
// policy (locks retried for the lock timeout, nothing else).
void SetFailureHandler(FailureHandler handler);

// How long the default policy retries a lock, in milliseconds.
uint32_t LockRetryMs();
void SetLockRetryMs(uint32_t ms);

// ---- the table layer's failures that the API tells apart ----
// General codes.
inline constexpr uint32_t kTableGenShared = 37;       // the operation needs an exclusive table
inline constexpr uint32_t kTableGenReadOnly = 39;     // a change to a read-only table
inline constexpr uint32_t kTableGenAppendLock = 40;   // the append lock could not be taken
inline constexpr uint32_t kTableGenUnsupported = 42;  // a table of another family (not damage)
// Subcodes. The field definitions' failures of a creation run from
// kTableSubFieldName to kTableSubFieldCount, the damaged field values' from
// kTableSubBadNumber to kTableSubBadLogical.
inline constexpr uint32_t kTableSubOpenTable = 1001;    // the table file cannot be opened (see OS code)
inline constexpr uint32_t kTableSubCreateTable = 1003;  // the table file cannot be created
inline constexpr uint32_t kTableSubFieldName = 1010;    // empty, too long or badly formed field name
inline constexpr uint32_t kTableSubFieldCount = 1015;   // no fields, too many, or record too long
inline constexpr uint32_t kTableSubBadNumber = 1040;    // numeric field holding text that is not a number
inline constexpr uint32_t kTableSubBadLogical = 1042;   // logical field holding another byte
inline constexpr uint32_t kTableSubLockRecord = 1070;   // record lock held by another process
inline constexpr uint32_t kTableSubLockFile = 1071;     // file lock not obtained

// The index update failures reported since they were last taken: changes
// of the table that an index missed. (Defined with the runtime's other
// reports in host/diagnostics.cpp.)
uint32_t TakeOrderUpdateFailures();

}  // namespace quoril::host
