// Order-level locks on shared index files (see ntxfile/order_lock.h).
#include "ntxfile/order_lock.h"
#include "base/status.h"

#include "base/driver.h"
#include "abi/host_services.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/header.h"
#include "ntxfile/index_lock.h"
#include "ntxfile/tree_state.h"
#include "abi/coding.h"
#include "base/ntx_info.h"

namespace {

const char kModule[] = "DTX1";

// Which lock an operation takes, with its texts and codes.
struct LockKind {
  bool fWrite;
  uint32_t uiLockSub;
  uint32_t uiUnlockSub;
  const char* szOtherHeld;      // assertion: the other kind is held
  const char* szOtherMessage;
  uint32_t uiOtherLine;
  const char* szNoneHeld;       // assertion: unlock without lock
  const char* szNoneMessage;
  uint32_t uiNoneLine;
  uint32_t uiHotLine;
};

constexpr LockKind kRead{false, kSubReadLock, kSubReadUnlock,
                     "!lpNtxInfo->uiWriteLocks", "Attempting read lock while holding write lock", 5058,
                     "lpNtxInfo->uiReadLocks", "Attempting read unlock with no pending locks", 5114,
                     5124};
constexpr LockKind kWrite{true, kSubWriteLock, kSubWriteUnlock,
                      "!lpNtxInfo->uiReadLocks", "Attempting write lock while holding read lock", 5160,
                      "lpNtxInfo->uiWriteLocks", "Attempting write unlock with no pending locks", 5216,
                      5225};

// Returns a reference, so Lock and Unlock change the counter inside the order itself.
uint32_t& HeldCount(NtxInfo* order, const LockKind& kind) {
  return kind.fWrite ? order->uiWriteLocks : order->uiReadLocks;
}
uint32_t& OtherCount(NtxInfo* order, const LockKind& kind) {
  return kind.fWrite ? order->uiReadLocks : order->uiWriteLocks;
}

// Without fMultiReader, reads and writes take the same exclusive lock; the kind then decides only
// which counter and error codes are used.
bool TryLock(NtxInfo* order, const LockKind& kind) {
  if (!order->fMultiReader) return IndexExclLock(&order->lockInfo) != 0;
  return (kind.fWrite ? IndexWriteLock(&order->lockInfo) : IndexReadLock(&order->lockInfo)) != 0;
}

bool TryUnlock(NtxInfo* order, const LockKind& kind) {
  if (!order->fMultiReader) return IndexExclUnlock(&order->lockInfo) != 0;
  return (kind.fWrite ? IndexWriteUnlock(&order->lockInfo) : IndexReadUnlock(&order->lockInfo)) != 0;
}

DtxStatus Lock(WorkArea* area, NtxInfo* order, const LockKind& kind) {
  if (OtherCount(order, kind) != 0) {
    RtAssertFail(kind.szOtherHeld, kind.szOtherMessage, kModule, kind.uiOtherLine);
  }
  uint32_t& held = HeldCount(order, kind);
  if (held != 0) {
    ++held;
    return 0;
  }
  Status status;
  do {
    if (TryLock(order, kind)) {
      ++held;
      status = 0;
    } else {
      status = DtxLockError(area, kind.uiLockSub, 1);
    }
  } while (status == 1);
  // Only a lock that was had makes the header worth reading.
  if (status == 0) DtxRefresh(area, order);
  return status;
}

DtxStatus Unlock(WorkArea* area, NtxInfo* order, const LockKind& kind) {
  uint32_t& held = HeldCount(order, kind);
  if (held == 0) {
    RtAssertFail(kind.szNoneHeld, kind.szNoneMessage, kModule, kind.uiNoneLine);
    return 0;
  }
  if (--held > 0) return 0;
  if (order->fHot) RtAssertFail("!lpNtxInfo->fHot", "ntx unlock hot", kModule, kind.uiHotLine);
  if (TryUnlock(order, kind)) return 0;
  return DtxLockError(area, kind.uiUnlockSub, 0);
}

}  // namespace

DtxStatus DtxReadLock(WorkArea* area, NtxInfo* order) { return Lock(area, order, kRead); }
DtxStatus DtxWriteLock(WorkArea* area, NtxInfo* order) { return Lock(area, order, kWrite); }
DtxStatus DtxReadUnlock(WorkArea* area, NtxInfo* order) { return Unlock(area, order, kRead); }
DtxStatus DtxWriteUnlock(WorkArea* area, NtxInfo* order) { return Unlock(area, order, kWrite); }

DtxStatus DtxWriteUnlockAfterPublish(WorkArea* area, NtxInfo* order) {
  const uint32_t hot = order->fHot;
  DtxSetHot(order, 0);
  Status status = DtxWriteUnlock(area, order);
  DtxSetHot(order, hot);
  return status;
}

DtxStatus DtxLockError(WorkArea* area, uint32_t uiSubCode, uint32_t fRetryable) {
  ErrorInfo error{};
  error.uiGenCode = kGenLock;
  error.uiOsCode = RtOsError();
  error.uiSubCode = error.uiOsCode != 0 ? uiSubCode : uiSubCode + kSubNoOsCodeShift;
  if (fRetryable) {
    error.fCanRetry = 1;
    error.uiRetryFlags = 1;
  }
  return DtxRaise(area, error, 1);
}

uint32_t DtxHeaderChanged(WorkArea*, NtxInfo* order) {
  uint8_t prefix[kHeaderPrefixSize] = {};
  (void)RtSeek(order->hFile, 0, kSeekStart);  // a failed seek makes the read short
  if (RtRead(order->hFile, prefix, kHeaderPrefixSize) != kHeaderPrefixSize) {
    // Keep what was seen last rather than zeros; dropping the caches is safe.
    return 1;
  }
  uint32_t counter = GetU16Le(prefix + kHeaderChangeCount);
  bool changed = counter != order->usChangeCount;
  DtxTakeHeaderPrefix(order, counter, GetU32Le(prefix + kHeaderRoot), GetU32Le(prefix + kHeaderFreeList));
  return changed ? 1 : 0;
}

void DtxRefresh(WorkArea* area, NtxInfo* order) {
  if (!DtxHeaderChanged(area, order)) return;
  // Another process changed the file (or its header could not be read):
  // every cached page of it may be stale. A shared order keeps no unwritten
  // page between operations (a failed publish drops its own), so dropping
  // them all loses nothing of this process.
  DtxForgetCachedPages(order);
}

void DtxStartLockState(NtxInfo* order) {
  order->lockInfo = LockInfo{order->hFile, 0, kOrderLockTries, kOrderLockSpace};
}

bool DtxReserveReaderSlot(NtxInfo* order) { return IndexLockInit(&order->lockInfo) != 0; }

void DtxEndLockState(NtxInfo* order) {
  // The file's close that follows ends its locks all the same.
  if (order->fMultiReader) (void)IndexLockExit(&order->lockInfo);
}

DtxStatus TakeReadLock(WorkArea* area, NtxInfo* order) {
  if (!order->fShared) return 0;
  return order->fMultiReader ? DtxReadLock(area, order) : DtxWriteLock(area, order);
}

DtxStatus ReleaseReadLock(WorkArea* area, NtxInfo* order) {
  if (!order->fShared) return 0;
  return order->fMultiReader ? DtxReadUnlock(area, order) : DtxWriteUnlock(area, order);
}

DtxStatus DtxRetakeReadLocks(WorkArea* area, NtxInfo* order, uint32_t uiGivenUp) {
  Status status = 0;
  for (uint32_t i = 0; i < uiGivenUp; ++i) {
    Status relocked = DtxReadLock(area, order);
    if (status == 0) status = relocked;
  }
  return status;
}

DtxStatus DtxLockForChange(WorkArea* area, NtxInfo* order, uint32_t* puiGivenUp, bool* pfWriteLocked) {
  if (!order->fShared) return 0;
  if (order->fMultiReader) {
    while (order->uiReadLocks > 0) {
      if (Status status = DtxReadUnlock(area, order); status != 0) return status;
      ++*puiGivenUp;
    }
  }
  Status status = DtxWriteLock(area, order);
  if (status == 0) {
    *pfWriteLocked = true;
    return 0;
  }
  (void)DtxRetakeReadLocks(area, order, *puiGivenUp);  // the lock failure is the one to report
  *puiGivenUp = 0;
  return status;
}

void DtxForgetCachedPages(NtxInfo* order) {
  PageDiscardFile(order->hFile);
  PageClearError(0);
  DtxSetHot(order, 0);
  DtxSetFileEnd(order, DtxFileEnd(order->hFile));
  DtxClearPath(order);
}
