// The locks of a quoril::Table, through the area's Lock and Unlock. Lock
// asks once (the table tries a few times); a lock that another process
// holds is an answer, not an error. TakeLock asks again while the
// application's error handler (or, without one, the lock timeout) says so,
// so that a lock call never waits longer than the caller allowed.
#include <chrono>

#include "api/internal.h"
#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"

using namespace quoril::host;

namespace quoril {

namespace {

using Clock = std::chrono::steady_clock;

uint32_t MillisecondsSince(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return static_cast<uint32_t>(ms.count());
}

}  // namespace

bool Table::TakeLock(uint32_t method, uint32_t recNo, std::string_view operation) {
  WorkArea* area = Area();
  const Clock::time_point start = Clock::now();
  for (uint32_t attempt = 1;; ++attempt) {
    LockRequest request{method, recNo, 0};
    Check(CallMethod<kSlotLock>(area->pMethods, area, &request), operation);
    if (request.fResult != 0) return true;
    const bool record = method == kLockRecord;
    const uint32_t lockedRec = record && recNo == 0 ? area->ulRecNo : recNo;
    ErrorReport report{kGenLock,
                       record ? kTableSubLockRecord : kTableSubLockFile,
                       kOsLockViolation,
                       path_,
                       std::string(operation),
                       record ? "record " + std::to_string(lockedRec) + " is locked by another process"
                              : "the table is locked by another process",
                       true,
                       attempt,
                       MillisecondsSince(start)};
    if (!detail::RetryLock(report)) return false;
  }
}

bool Table::LockRecord(uint32_t recNo) try {
  (void)OpenArea("LockRecord");  // only its check that the table is open
  return TakeLock(kLockRecord, recNo, "LockRecord");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("LockRecord");
}

void Table::UnlockRecord(uint32_t recNo) try {
  WorkArea* area = OpenArea("UnlockRecord");
  // Unlock of record 0 would release every lock.
  const uint32_t target = recNo != 0 ? recNo : area->ulRecNo;
  Check(CallMethod<kSlotUnlock>(area->pMethods, area, target), "UnlockRecord");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("UnlockRecord");
}

bool Table::LockFile() try {
  (void)OpenArea("LockFile");  // only its check that the table is open
  return TakeLock(kLockFile, 0, "LockFile");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("LockFile");
}

void Table::UnlockAll() try {
  WorkArea* area = OpenArea("UnlockAll");
  constexpr uint32_t kEveryLock = 0;
  Check(CallMethod<kSlotUnlock>(area->pMethods, area, kEveryLock), "UnlockAll");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("UnlockAll");
}

}  // namespace quoril
