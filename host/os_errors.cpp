// The last operating-system error of the host's file and lock calls, and the
// mapping of errno values to the Windows numbering that RtOsError reports.
//
// Invariants:
//  (1) Only a failing call changes the code; a successful call leaves it as it
//      was, as the last-error value of other systems does. SetLastOsError is
//      the one way to reset it.
//  (2) The code is kept per thread, so a call on one thread never changes what
//      another thread reads.
// Callers: the file, lock and page-cache modules of host/ (SetLastOsError,
// OsErrorFromErrno); the driver and the runtime (RtOsError).
#include <cerrno>

#include "abi/host_services.h"
#include "host/internal.h"

namespace quoril::host {

namespace {

thread_local uint32_t tLastOsError = kOsNone;

struct ErrnoMapping {
  int iErrno;         // errno value
  uint32_t uiOsCode;  // OsError it reports as
};

// errno values without a row report kOsGeneralFailure. EAGAIN and EACCES of a
// lock call mean "held by someone else"; the lock functions report that as
// kOsSharingViolation themselves before they reach this table.
constexpr ErrnoMapping kErrnoMappings[] = {
    {0, kOsNone},
    {ENOENT, kOsFileNotFound},
    {ENXIO, kOsFileNotFound},
    {ENODEV, kOsFileNotFound},
    {ENOTDIR, kOsPathNotFound},
    {ELOOP, kOsPathNotFound},
    {EMFILE, kOsTooManyFiles},
    {ENFILE, kOsTooManyFiles},
    {EACCES, kOsAccessDenied},
    {EPERM, kOsAccessDenied},
    {EISDIR, kOsAccessDenied},
    {EBADF, kOsInvalidHandle},
    {ENOMEM, kOsNoMemory},
    {EROFS, kOsWriteProtect},
    {ETXTBSY, kOsSharingViolation},
    {EBUSY, kOsSharingViolation},
    {EAGAIN, kOsLockViolation},
    {EDEADLK, kOsLockViolation},
    {ENOLCK, kOsLockViolation},
    {ENOSPC, kOsDiskFull},
    {EDQUOT, kOsDiskFull},
    {EFBIG, kOsDiskFull},
    {ENAMETOOLONG, kOsInvalidName},
    {EILSEQ, kOsInvalidName},
    {EEXIST, kOsAlreadyExists},
};

}  // namespace

void SetLastOsError(uint32_t uiCode) { tLastOsError = uiCode; }

uint32_t OsErrorFromErrno(int iErrno) {
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.iErrno == iErrno) return mapping.uiOsCode;
  }
  return kOsGeneralFailure;
}

extern "C" uint32_t RtOsError(void) { return tLastOsError; }

}  // namespace quoril::host
