// The lock policy of an order, in one place: which lock a move and a change
// take, and the order-level lock under them. Every mover (navigate/) and
// changer (keys/) goes through here; this file is the one writer of the
// order's lock state (NtxLockState).
//
// The order-level lock nests, retries through the work area's error
// method, uses the many-readers protocol (ntxfile/index_lock.h) or the
// host's exclusive index lock, and after every successful lock re-reads the
// header prefix, dropping what another process made stale.
//
// An order holds either read locks or write locks, never both, and none
// between operations. Only orders of tables opened shared are locked: a
// move takes the read lock under the many-readers protocol and the write
// lock (the host's exclusive index lock) otherwise; a change takes the
// write lock, giving up the read locks the application holds first and
// taking them back after.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// The lock state of an order whose file has just been opened or created:
// its file, no reader slot, the tries and lock space of orders.
void DtxStartLockState(NtxInfo* order);
// Reserves the order's reader slot (many-readers files); false when none
// can be had now.
[[nodiscard]] bool DtxReserveReaderSlot(NtxInfo* order);
// Gives the reader slot back (many-readers files), as the order is taken
// apart; the file's close ends its locks in any case.
void DtxEndLockState(NtxInfo* order);

// Take and release the lock of a move (nothing to do unless the order is
// shared). TakeReadLock returns 0 or the error method's answer; the lock is
// held only when it returns 0.
DtxStatus TakeReadLock(WorkArea* area, NtxInfo* order);
DtxStatus ReleaseReadLock(WorkArea* area, NtxInfo* order);

// The lock of a change (nothing to do unless the order is shared): gives up
// the read locks the application holds (counted in *puiGivenUp) and takes
// the write lock (*pfWriteLocked). On failure the read locks given up are
// taken back and *puiGivenUp is 0 again. Returns 0 or the lock error's
// status, raised once.
DtxStatus DtxLockForChange(WorkArea* area, NtxInfo* order, uint32_t* puiGivenUp, bool* pfWriteLocked);
// Takes back uiGivenUp read locks given up for a change; the first failure.
DtxStatus DtxRetakeReadLocks(WorkArea* area, NtxInfo* order, uint32_t uiGivenUp);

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
