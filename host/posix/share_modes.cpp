// Takes the share-mode locks on the reserved range with POSIX
// open-file-description locks; host/share_modes.h documents the range, its
// neighbours and what happens where it cannot be locked. Called by the POSIX
// OsOpenFile only.
#include "host/share_modes.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace quoril::host {

namespace {

bool IsReadOnlyDescriptor(int fd) {
  const int iFlags = fcntl(fd, F_GETFL);
  return iFlags >= 0 && (iFlags & O_ACCMODE) == O_RDONLY;
}

// Lock-call errors that mean "this file system cannot lock there".
bool IsUnsupportedLockError(int iErrno) {
  return iErrno == EINVAL || iErrno == EOVERFLOW || iErrno == ENOLCK || iErrno == EOPNOTSUPP;
}

// One open-file-description lock call without waiting (F_UNLCK releases).
int SetLock(int fd, short sType, uint64_t ulOffset, uint64_t ulLength) {
  struct flock lock = {};
  lock.l_type = sType;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(ulOffset);
  lock.l_len = static_cast<off_t>(ulLength);
  lock.l_pid = 0;  // required by open-file-description locks
  return fcntl(fd, F_OFD_SETLK, &lock);
}

bool IsConflict(int iErrno) { return iErrno == EAGAIN || iErrno == EACCES; }

// The format's lock bytes for an exclusive writable handle. A file system
// that cannot lock there leaves them unheld, as it leaves the share mode.
ShareOutcome TakeFormatLocks(int fd) {
  if (SetLock(fd, F_WRLCK, kFormatLockLow, kFormatLockLowLength) != 0) {
    return IsConflict(errno) ? ShareOutcome::kConflict
                             : IsUnsupportedLockError(errno) ? ShareOutcome::kHeld : ShareOutcome::kFailed;
  }
  if (SetLock(fd, F_WRLCK, kFormatLockHigh, kFormatLockHighLength) == 0 || IsUnsupportedLockError(errno)) {
    return ShareOutcome::kHeld;
  }
  const int iErrno = errno;
  SetLock(fd, F_UNLCK, kFormatLockLow, kFormatLockLowLength);  // what a fresh handle held: nothing to report
  errno = iErrno;
  return IsConflict(iErrno) ? ShareOutcome::kConflict : ShareOutcome::kFailed;
}

}  // namespace

ShareOutcome TakeShareLock(int fd, bool fDenyNone, ShareLock* pHeld) {
  const bool fRead = fDenyNone || IsReadOnlyDescriptor(fd);
  if (SetLock(fd, fRead ? F_RDLCK : F_WRLCK, kShareLockOffset, kShareLockLength) != 0) {
    if (IsConflict(errno)) return ShareOutcome::kConflict;
    if (!IsUnsupportedLockError(errno)) return ShareOutcome::kFailed;
    *pHeld = ShareLock::kNone;
    return ShareOutcome::kHeld;
  }
  if (!fRead) {
    const ShareOutcome format = TakeFormatLocks(fd);
    if (format != ShareOutcome::kHeld) {
      const int iErrno = errno;
      SetLock(fd, F_UNLCK, kShareLockOffset, kShareLockLength);  // nothing is held after a refusal
      errno = iErrno;
      return format;
    }
  }
  *pHeld = fRead ? ShareLock::kRead : ShareLock::kWrite;
  return ShareOutcome::kHeld;
}

}  // namespace quoril::host
