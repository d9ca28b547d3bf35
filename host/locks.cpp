// Byte-range locks of the host (RtLockRegion, RtUnlockRegion) and its
// exclusive index lock (IndexExclLock, IndexExclUnlock).
//
// Every lock is taken without waiting through the platform (host/platform.h:
// open-file-description locks on POSIX, LockFileEx on Windows). It belongs to
// the handle, not to the process:
//  (1) a range held through one handle conflicts with the same range asked
//      through another handle, in this process or another: the call fails and
//      RtOsError() gives kOsSharingViolation (32);
//  (2) a handle's own locks never conflict with themselves: locking a range the
//      handle already holds succeeds, and one unlock releases it (locks do not
//      nest); unlocking a range that is not held succeeds;
//  (3) closing a handle releases its locks and no others.
// Lock type on POSIX: a writable descriptor takes write locks. A descriptor
// that could only be opened read-only (host/files.cpp opens read-only handles
// for writing whenever the file permits) can hold only read locks: such a
// lock still excludes every writable handle, but not another read-only one.
// Offsets are 64-bit, so locks at 0xFFFFFFFF and beyond 4 GiB work.
// Refused, with the lock state unchanged: an empty range or one that reaches
// past 2^63 (kOsGeneralFailure), and any range that meets the share-mode range
// of host/share_modes.h (kOsLockViolation), which only RtOpen may lock.
//
// The exclusive index lock is one byte of the index file, for index files
// that do not use the many-readers protocol: at 1000000000, or at 0xFFFFFFFF
// when the index header's flags word (its first two bytes) has bit 0x10, so
// that every program sharing the file, whichever convention it was set up
// with, locks the same byte. The flag is written when the file is made and
// kept by every later header write, so lock and unlock read it from the file
// each time (a file too short to have a header, as while it is being
// created, locks at 1000000000).
//
// Callers: the driver's index lock protocol, the table layer, the runtime.
#include <cstdint>

#include "abi/host_services.h"
#include "host/internal.h"
#include "host/platform.h"
#include "host/share_modes.h"

namespace quoril::host {

namespace {

constexpr uint64_t kIndexExclLockOffset = 1000000000;  // the exclusive index lock byte
constexpr uint64_t kIndexExclLockHighOffset = 0xFFFFFFFF;  // the same with header flag 0x10
constexpr uint16_t kIndexFlagHighLockOffset = 0x0010;  // bit of the header's flags word
constexpr uint64_t kIndexExclLockLength = 1;
constexpr uint32_t kIndexExclLockKind = 0;      // GetLockTries kind of that lock
constexpr uint64_t kMaxLockOffset = INT64_MAX;  // last byte a lock call can address

// True when the range is one a lock call can describe and not the reserved one;
// otherwise sets RtOsError.
bool IsLockableRange(uint64_t ulOffset, uint64_t ulLength) {
  if (ulLength == 0 || ulOffset > kMaxLockOffset || ulLength - 1 > kMaxLockOffset - ulOffset) {
    SetLastOsError(kOsGeneralFailure);
    return false;
  }
  if (OverlapsShareLockRange(ulOffset, ulLength)) {
    SetLastOsError(kOsLockViolation);
    return false;
  }
  return true;
}

// The byte of the exclusive index lock that the index file's header asks for.
uint64_t IndexExclLockOffset(int32_t hFile) {
  uint8_t flags[2] = {};
  if (!OsReadAt(hFile, 0, flags, sizeof flags)) return kIndexExclLockOffset;
  const uint16_t word = static_cast<uint16_t>(flags[0] | (flags[1] << 8));
  return (word & kIndexFlagHighLockOffset) != 0 ? kIndexExclLockHighOffset : kIndexExclLockOffset;
}

// Sets RtOsError to a failed call's code; returns 1 on success, else 0.
int32_t Outcome(uint32_t uiOsCode) {
  if (uiOsCode == kOsNone) return 1;
  SetLastOsError(uiOsCode);
  return 0;
}

}  // namespace

extern "C" {

int32_t RtLockRegion(int32_t hFile, uint64_t ulOffset, uint64_t ulLength) {
  if (!IsLockableRange(ulOffset, ulLength)) return 0;
  return Outcome(OsLockRange(hFile, ulOffset, ulLength));
}

int32_t RtUnlockRegion(int32_t hFile, uint64_t ulOffset, uint64_t ulLength) {
  if (!IsLockableRange(ulOffset, ulLength)) return 0;
  return Outcome(OsUnlockRange(hFile, ulOffset, ulLength));
}

// REQUIRES: pInfo->hFile is an open handle. Makes GetLockTries(0) attempts
// (at least one), stopping early on an error other than a conflict. Returns
// nonzero when the lock is held; RtOsError() tells why not.
int32_t IndexExclLock(LockInfo* pInfo) {
  if (pInfo == nullptr) {
    SetLastOsError(kOsInvalidHandle);
    return 0;
  }
  const uint32_t uiTries = GetLockTries(kIndexExclLockKind);
  const uint64_t ulOffset = IndexExclLockOffset(pInfo->hFile);
  for (uint32_t uiTry = 0; uiTry == 0 || uiTry < uiTries; ++uiTry) {
    if (RtLockRegion(pInfo->hFile, ulOffset, kIndexExclLockLength)) return 1;
    if (RtOsError() != kOsSharingViolation) return 0;
  }
  return 0;
}

int32_t IndexExclUnlock(LockInfo* pInfo) {
  if (pInfo == nullptr) {
    SetLastOsError(kOsInvalidHandle);
    return 0;
  }
  return RtUnlockRegion(pInfo->hFile, IndexExclLockOffset(pInfo->hFile), kIndexExclLockLength);
}

}  // extern "C"

}  // namespace quoril::host
