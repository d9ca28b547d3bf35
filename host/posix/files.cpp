// The file calls of host/platform.h with POSIX descriptors: a handle is the
// descriptor itself. Interrupted calls (EINTR) are made again.
//
// OsOpenFile, in order: refuses a path that names no regular file (a
// folder, a device, a FIFO, a socket) before it opens anything, since
// opening a device may act on it; opens the descriptor (O_RDWR|O_CREAT for a
// create; O_RDWR for read/write; for read-only access O_RDWR when the file
// permits it, else O_RDONLY), non-blocking so that the open of a FIFO that
// took the file's place meanwhile cannot wait; refuses it again if the
// descriptor is no regular file, and makes it blocking; takes the share lock
// (host/share_modes.h); for a create, truncates only then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "abi/host_services.h"
#include "host/files.h"
#include "host/internal.h"
#include "host/platform.h"
#include "host/share_modes.h"

namespace quoril::host {

namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask

bool IsPermissionError(int iErrno) {
  return iErrno == EACCES || iErrno == EPERM || iErrno == EROFS || iErrno == ETXTBSY;
}

// Every open: no wait on a FIFO, no controlling terminal from a device.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Returns the descriptor, or -1 with errno.
int OpenDescriptor(const std::string& path, const OpenRequest& request) {
  if (request.fCreate) return open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, kNewFileMode);
  const int fd = open(path.c_str(), O_RDWR | kOpenFlags);
  if (fd >= 0 || request.fWrite || !IsPermissionError(errno)) return fd;
  return open(path.c_str(), O_RDONLY | kOpenFlags);
}

OsOpened Failed(uint32_t uiOsCode, bool fMissing) { return OsOpened{-1, uiOsCode, fMissing, false}; }

// Closes a descriptor that never became a handle; returns the failure.
OsOpened Discard(int fd, uint32_t uiOsCode) {
  close(fd);
  return Failed(uiOsCode, false);
}

// The failure of an open that found no regular file, else of its errno.
OsOpened FailedOpen(int iErrno) {
  if (iErrno == EISDIR) return Failed(kOsNotRegularFile, false);
  return Failed(OsErrorFromErrno(iErrno), iErrno == ENOENT);
}

// kOsNone when fd is a regular file, now blocking; else the failure.
uint32_t KeepRegular(int fd) {
  struct stat facts {};
  if (fstat(fd, &facts) != 0) return OsErrorFromErrno(errno);
  if (!S_ISREG(facts.st_mode)) return kOsNotRegularFile;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return OsErrorFromErrno(errno);
  return kOsNone;
}

int WhenceOf(uint32_t uiOrigin) {
  if (uiOrigin == kSeekCurrent) return SEEK_CUR;
  return uiOrigin == kSeekEnd ? SEEK_END : SEEK_SET;
}

}  // namespace

bool OsNamesNonRegularFile(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode);
}

OsOpened OsOpenFile(const std::string& path, const OpenRequest& request) {
  if (OsNamesNonRegularFile(path)) return Failed(kOsNotRegularFile, false);
  const int fd = OpenDescriptor(path, request);
  if (fd < 0) return FailedOpen(errno);
  if (const uint32_t uiOsCode = KeepRegular(fd); uiOsCode != kOsNone) return Discard(fd, uiOsCode);
  ShareLock held = ShareLock::kNone;
  const ShareOutcome outcome = TakeShareLock(fd, request.fDenyNone, &held);
  if (outcome != ShareOutcome::kHeld) {
    const uint32_t uiOsCode =
        outcome == ShareOutcome::kConflict ? kOsSharingViolation : OsErrorFromErrno(errno);
    return Discard(fd, uiOsCode);
  }
  if (request.fCreate && ftruncate(fd, 0) != 0) return Discard(fd, OsErrorFromErrno(errno));
  const ShareLock wanted = request.fDenyNone ? ShareLock::kRead : ShareLock::kWrite;
  return OsOpened{fd, kOsNone, false, held == wanted};
}

OsOpened OsOpenForPlainReads(const std::string& path) {
  if (OsNamesNonRegularFile(path)) return Failed(kOsNotRegularFile, false);
  const int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return FailedOpen(errno);
  if (const uint32_t uiOsCode = KeepRegular(fd); uiOsCode != kOsNone) return Discard(fd, uiOsCode);
  return OsOpened{fd, kOsNone, false, false};
}

OsResult OsCloseFile(int32_t hFile) {
  if (close(hFile) != 0 && errno != EINTR) return OsErrorFromErrno(errno);
  return kOsNone;
}

int64_t OsSeekFile(int32_t hFile, int64_t lOffset, uint32_t uiOrigin, uint32_t* puiOsCode) {
  const off_t position = lseek(hFile, static_cast<off_t>(lOffset), WhenceOf(uiOrigin));
  if (position < 0) *puiOsCode = OsErrorFromErrno(errno);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t OsReadFile(int32_t hFile, void* pBuffer, uint32_t uiCount, uint32_t* puiOsCode) {
  for (;;) {
    const ssize_t got = read(hFile, pBuffer, uiCount);
    if (got >= 0) return got;
    if (errno != EINTR) {
      *puiOsCode = OsErrorFromErrno(errno);
      return -1;
    }
  }
}

int64_t OsWriteFile(int32_t hFile, const void* pBuffer, uint32_t uiCount, uint32_t* puiOsCode) {
  for (;;) {
    const ssize_t put = write(hFile, pBuffer, uiCount);
    if (put >= 0) return put;
    if (errno != EINTR) {
      *puiOsCode = OsErrorFromErrno(errno);
      return -1;
    }
  }
}

OsResult OsTruncateFile(int32_t hFile, uint64_t ulLength) {
  while (ftruncate(hFile, static_cast<off_t>(ulLength)) != 0) {
    if (errno != EINTR) return OsErrorFromErrno(errno);
  }
  return kOsNone;
}

OsResult OsSyncFile(int32_t hFile) {
  while (fsync(hFile) != 0) {
    if (errno != EINTR) return OsErrorFromErrno(errno);
  }
  return kOsNone;
}

OsResult OsFileIdentity(int32_t hFile, uint64_t* pulDevice, uint64_t* pulFileNumber) {
  struct stat facts {};
  if (fstat(hFile, &facts) != 0) return OsErrorFromErrno(errno);
  *pulDevice = static_cast<uint64_t>(facts.st_dev);
  *pulFileNumber = static_cast<uint64_t>(facts.st_ino);
  return kOsNone;
}

}  // namespace quoril::host
