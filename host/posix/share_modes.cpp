// Takes the share-mode locks on the reserved range with POSIX
// open-file-description locks; host/share_modes.h documents the range, its
// neighbours and what happens where it cannot be locked. Called by the POSIX
// OsOpenFile only.
#include "host/share_modes.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace {

bool IsReadOnlyDescriptor(int fd) {
  const int iFlags = fcntl(fd, F_GETFL);
  return iFlags >= 0 && (iFlags & O_ACCMODE) == O_RDONLY;
}

// Lock-call errors that mean "this file system cannot lock there".
bool IsUnsupportedLockError(int iErrno) {
  return iErrno == EINVAL || iErrno == EOVERFLOW || iErrno == ENOLCK || iErrno == EOPNOTSUPP;
}

}  // namespace

ShareOutcome TakeShareLock(int fd, bool fDenyNone, ShareLock* pHeld) {
  const bool fRead = fDenyNone || IsReadOnlyDescriptor(fd);
  struct flock lock = {};
  lock.l_type = fRead ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kShareLockOffset);
  lock.l_len = static_cast<off_t>(kShareLockLength);
  lock.l_pid = 0;  // required by open-file-description locks
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    *pHeld = fRead ? ShareLock::kRead : ShareLock::kWrite;
    return ShareOutcome::kHeld;
  }
  if (errno == EAGAIN || errno == EACCES) return ShareOutcome::kConflict;
  if (IsUnsupportedLockError(errno)) {
    *pHeld = ShareLock::kNone;
    return ShareOutcome::kHeld;
  }
  return ShareOutcome::kFailed;
}
