// The order-level lock: what every operation on a shared order takes.
// It nests, retries through the work area's error method, uses the
// many-readers protocol (ntxfile/index_lock.h) or the host's exclusive
// index lock, and after every successful lock re-reads the header prefix,
// dropping what another process made stale.
//
// An order holds either read locks or write locks, never both, and none
// between operations. Only orders of tables opened shared are locked.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// Subcodes of lock errors (general code 41). The second of each pair is
// used when the operating system gave no error code.
constexpr uint32_t kSubReadLock = 1131;
constexpr uint32_t kSubWriteLock = 1132;
constexpr uint32_t kSubReadUnlock = 1133;
constexpr uint32_t kSubWriteUnlock = 1134;
constexpr uint32_t kSubNoOsCodeShift = 4;  // 1131 -> 1135, ..., 1134 -> 1138

// Take (or nest) the order's read or write lock, then refresh. A lock that
// cannot be had is raised as a retryable lock error; the loop retries while
// the error method answers 1. Returns 0 or the error method's answer.
DtxStatus DtxReadLock(WorkArea* area, NtxInfo* order);
DtxStatus DtxWriteLock(WorkArea* area, NtxInfo* order);
// Release one nesting level. A failed release is raised (not retried).
DtxStatus DtxReadUnlock(WorkArea* area, NtxInfo* order);
DtxStatus DtxWriteUnlock(WorkArea* area, NtxInfo* order);

// Releases one write-lock level of an order that may still be hot because
// publishing its change failed (that failure was reported): the lock goes
// back all the same, and the order stays hot.
DtxStatus DtxWriteUnlockAfterPublish(WorkArea* area, NtxInfo* order);

// Raises a lock error with the given subcode (mapped to its no-OS-code
// twin when the system gave no code), marked retryable when asked.
DtxStatus DtxLockError(WorkArea* area, uint32_t uiSubCode, uint32_t fRetryable);

// Re-reads the header prefix into the order; 1 when the change counter
// differs from the one seen last (or the prefix cannot be read), else 0.
uint32_t DtxHeaderChanged(WorkArea* area, NtxInfo* order);
// DtxHeaderChanged, and when the file changed: DtxForgetCachedPages.
void DtxRefresh(WorkArea* area, NtxInfo* order);
// Drops every cached page of the order's file unwritten (dirty ones too),
// clears its hot flag and position and re-reads its end. For a refresh, and
// for a shared order whose publish failed: pages that never reached the
// file must not reach it later, at an eviction or the close, over what
// another process wrote meanwhile or under a header that never named them.
void DtxForgetCachedPages(NtxInfo* order);
