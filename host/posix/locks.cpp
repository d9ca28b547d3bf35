// The byte-range locks of host/platform.h as open-file-description locks
// (F_OFD_SETLK): they belong to the descriptor, not to the process, so two
// handles of one process conflict as two processes do, and closing one
// handle never drops another's locks. A writable descriptor takes write
// locks; a read-only one can hold only read locks (host/locks.cpp says what
// that means). Offsets are 64-bit (off_t is 64-bit in 32-bit builds too,
// with _FILE_OFFSET_BITS=64).
#include <fcntl.h>

#include <cerrno>

#include "abi/host_services.h"
#include "host/internal.h"
#include "host/platform.h"

namespace quoril::host {

namespace {

// F_WRLCK for a writable descriptor, F_RDLCK for a read-only one, or -1 with
// errno set when the handle is not open.
int LockTypeFor(int32_t hFile) {
  const int iFlags = fcntl(hFile, F_GETFL);
  if (iFlags < 0) return -1;
  return (iFlags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
}

// One F_OFD_SETLK call. Returns kOsNone or the failure's OsError.
uint32_t SetLock(int32_t hFile, uint64_t ulOffset, uint64_t ulLength, int iType) {
  struct flock lock = {};
  lock.l_type = static_cast<short>(iType);
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(ulOffset);
  lock.l_len = static_cast<off_t>(ulLength);
  lock.l_pid = 0;  // required by open-file-description locks
  if (fcntl(hFile, F_OFD_SETLK, &lock) == 0) return kOsNone;
  const bool fHeldElsewhere = errno == EAGAIN || errno == EACCES;
  return fHeldElsewhere ? kOsSharingViolation : OsErrorFromErrno(errno);
}

}  // namespace

OsResult OsLockRange(int32_t hFile, uint64_t ulOffset, uint64_t ulLength) {
  const int iType = LockTypeFor(hFile);
  if (iType < 0) return OsErrorFromErrno(errno);
  return SetLock(hFile, ulOffset, ulLength, iType);
}

OsResult OsUnlockRange(int32_t hFile, uint64_t ulOffset, uint64_t ulLength) {
  return SetLock(hFile, ulOffset, ulLength, F_UNLCK);
}

}  // namespace quoril::host
