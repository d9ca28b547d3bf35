// The host's files: RtOpen and RtClose, reads, writes and seeks at the file
// position, truncation and fsync. A handle is the POSIX descriptor
// itself, so the page cache may use pread/pwrite on it.
//
// RtOpen, in order:
//  1. adds the default extension when the name's last component has none;
//  2. opens the descriptor: O_RDWR|O_CREAT for a create; O_RDWR for read/write;
//     for read-only access O_RDWR when the file permits it, else O_RDONLY
//     (a writable descriptor lets the byte-range locks of host/locks.cpp take
//     write locks, which keep other handles out);
//  3. when an existing file is not found, retries with the one entry of its
//     directory whose name differs only in case;
//  4. takes the share lock (host/share_modes.h); a directory never gets this
//     far, since the kernel refuses O_RDWR on one (EISDIR: access denied);
//  5. for a create, truncates only now, so that creating a file another handle
//     holds fails with a sharing violation instead of destroying its content.
//
// Invariants:
//  (1) A handle RtOpen returned has a record (host/handles.h) until RtClose.
//  (2) RtWrite and RtTruncate refuse a handle opened for read-only access with
//      kOsAccessDenied, whatever its descriptor allows.
//  (3) Every failure sets RtOsError; successes leave it alone.
// Callers: the driver and the host runtime. Single-threaded use per handle.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "abi/host_services.h"
#include "host/file_names.h"
#include "host/files.h"
#include "host/handles.h"
#include "host/internal.h"
#include "host/share_modes.h"

namespace {

constexpr mode_t kNewFileMode = 0666;           // before the umask
constexpr uint32_t kAccessMask = 0x0003;        // access bits of an open mode
constexpr uint32_t kMaxTransfer = 0x4000'0000;  // bytes per read/write call (fits ssize_t)

// What an open mode asks for.
struct OpenRequest {
  bool fCreate;    // kOpenCreate: new empty file, read/write, exclusive
  bool fWrite;     // write access
  bool fDenyNone;  // other handles may open the file too
};

// Any sharing value other than deny-none is taken as exclusive, the safe side.
OpenRequest ParseOpenMode(uint32_t uiMode) {
  if ((uiMode & kOpenCreate) != 0) return OpenRequest{true, true, false};
  return OpenRequest{false, (uiMode & kAccessMask) != kOpenReadOnly,
                     (uiMode & kShareDenyNone) != 0};
}

// The path of the last RtOpen; on failure *pszPath addresses it until the
// next RtOpen. Built on first use (no global constructors).
std::string& LastTriedPath() {
  static std::string path;
  return path;
}

bool IsPermissionError(int iErrno) {
  return iErrno == EACCES || iErrno == EPERM || iErrno == EROFS || iErrno == ETXTBSY;
}

// Opens the descriptor as step 2 of RtOpen says. Returns it, or -1 with errno.
int OpenDescriptor(const std::string& path, const OpenRequest& request) {
  if (request.fCreate) return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 || request.fWrite || !IsPermissionError(errno)) return fd;
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The OsError of a failed open: ENOENT is "path not found" when the directory
// is missing (always so for a create, which makes a missing file).
uint32_t OpenErrorCode(int iErrno, const std::string& path, const OpenRequest& request) {
  if (iErrno != ENOENT) return OsErrorFromErrno(iErrno);
  if (request.fCreate || !ParentDirectoryExists(path)) return kOsPathNotFound;
  return kOsFileNotFound;
}

int32_t FailOpen(uint32_t uiGenCode, uint32_t uiOsCode, ErrorInfo* pError, const char** pszPath) {
  SetLastOsError(uiOsCode);
  if (pError != nullptr) {
    pError->uiGenCode = uiGenCode;
    pError->uiOsCode = uiOsCode;
  }
  if (pszPath != nullptr) *pszPath = LastTriedPath().c_str();
  return -1;
}

// Closes a descriptor that never became a handle, keeping errno.
void Discard(int fd) {
  const int iSaved = errno;
  close(fd);
  errno = iSaved;
}

// Steps 1 to 3 of RtOpen. Returns the descriptor or -1 with errno; *pPath is
// the path opened or last tried. May throw std::bad_alloc.
int OpenByName(const char* szName, const char* szDefExt, const OpenRequest& request,
               std::string* pPath) {
  *pPath = WithDefaultExtension(szName, szDefExt);
  const int fd = OpenDescriptor(*pPath, request);
  if (fd >= 0 || errno != ENOENT || request.fCreate) return fd;
  std::string other;
  if (!FindCaseInsensitive(*pPath, &other)) {
    errno = ENOENT;
    return -1;
  }
  *pPath = other;
  return OpenDescriptor(*pPath, request);
}

int32_t OpenFile(const char* szName, const char* szDefExt, uint32_t uiMode, ErrorInfo* pError,
                 const char** pszPath) {
  const OpenRequest request = ParseOpenMode(uiMode);
  const uint32_t uiGenCode = request.fCreate ? kGenCreate : kGenOpen;
  std::string& path = LastTriedPath();
  const int fd = OpenByName(szName, szDefExt, request, &path);
  if (fd < 0) return FailOpen(uiGenCode, OpenErrorCode(errno, path, request), pError, pszPath);
  ShareLock held = ShareLock::kNone;
  const ShareOutcome outcome = TakeShareLock(fd, request.fDenyNone, &held);
  if (outcome != ShareOutcome::kHeld) {
    const uint32_t uiOsCode =
        outcome == ShareOutcome::kConflict ? kOsSharingViolation : OsErrorFromErrno(errno);
    close(fd);
    return FailOpen(uiGenCode, uiOsCode, pError, pszPath);
  }
  if (request.fCreate && ftruncate(fd, 0) != 0) {
    Discard(fd);
    return FailOpen(uiGenCode, OsErrorFromErrno(errno), pError, pszPath);
  }
  const ShareLock wanted = request.fDenyNone ? ShareLock::kRead : ShareLock::kWrite;
  const char* szKept = RememberHandle(fd, path, request.fWrite, held == wanted);
  if (szKept == nullptr) {
    close(fd);
    return FailOpen(uiGenCode, kOsNoMemory, pError, pszPath);
  }
  if (pszPath != nullptr) *pszPath = szKept;
  return fd;
}

// Fails with kOsAccessDenied when the handle was opened for read-only access.
bool MayWrite(int32_t hFile) {
  const HandleFacts facts = LookUpHandle(hFile);
  if (!facts.fKnown || facts.fWrite) return true;
  SetLastOsError(kOsAccessDenied);
  return false;
}

int32_t FailWithErrno() {
  SetLastOsError(OsErrorFromErrno(errno));
  return 0;
}

}  // namespace

extern "C" {

int32_t RtOpen(const char* szName, const char* szDefExt, uint32_t uiMode, ErrorInfo* pError,
               const char** pszPath) {
  const uint32_t uiGenCode = (uiMode & kOpenCreate) != 0 ? kGenCreate : kGenOpen;
  try {
    return OpenFile(szName, szDefExt, uiMode, pError, pszPath);
  } catch (const std::bad_alloc&) {
    return FailOpen(uiGenCode, kOsNoMemory, pError, pszPath);
  }
}

// Handles RtOpen did not hand out (or already closed) are refused with
// kOsInvalidHandle and left open: closing them would close whatever file now
// has that descriptor number.
void RtClose(int32_t hFile) {
  if (!LookUpHandle(hFile).fKnown) {
    SetLastOsError(kOsInvalidHandle);
    return;
  }
  PageCacheForgetFile(hFile);
  ForgetHandle(hFile);
  if (close(hFile) != 0 && errno != EINTR) SetLastOsError(OsErrorFromErrno(errno));
}

int64_t RtSeek(int32_t hFile, int64_t lOffset, uint32_t uiOrigin) {
  int iWhence = 0;
  switch (uiOrigin) {
    case kSeekStart: iWhence = SEEK_SET; break;
    case kSeekCurrent: iWhence = SEEK_CUR; break;
    case kSeekEnd: iWhence = SEEK_END; break;
    default: SetLastOsError(OsErrorFromErrno(EINVAL)); return -1;
  }
  const off_t position = lseek(hFile, static_cast<off_t>(lOffset), iWhence);
  if (position < 0) SetLastOsError(OsErrorFromErrno(errno));
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

uint32_t RtRead(int32_t hFile, void* pBuffer, uint32_t uiCount) {
  auto* pBytes = static_cast<unsigned char*>(pBuffer);
  uint32_t uiDone = 0;
  while (uiDone < uiCount) {
    const uint32_t uiAsk = uiCount - uiDone < kMaxTransfer ? uiCount - uiDone : kMaxTransfer;
    const ssize_t got = read(hFile, pBytes + uiDone, uiAsk);
    if (got > 0) {
      uiDone += static_cast<uint32_t>(got);
    } else if (got == 0) {
      break;  // end of file
    } else if (errno != EINTR) {
      FailWithErrno();
      break;
    }
  }
  return uiDone;
}

uint32_t RtWrite(int32_t hFile, const void* pBuffer, uint32_t uiCount) {
  if (uiCount == 0 || !MayWrite(hFile)) return 0;
  const auto* pBytes = static_cast<const unsigned char*>(pBuffer);
  uint32_t uiDone = 0;
  while (uiDone < uiCount) {
    const uint32_t uiAsk = uiCount - uiDone < kMaxTransfer ? uiCount - uiDone : kMaxTransfer;
    const ssize_t put = write(hFile, pBytes + uiDone, uiAsk);
    if (put > 0) {
      uiDone += static_cast<uint32_t>(put);
    } else if (put == 0) {
      SetLastOsError(kOsDiskFull);  // a file that takes no bytes has no room
      break;
    } else if (errno != EINTR) {
      FailWithErrno();
      break;
    }
  }
  return uiDone;
}

int32_t RtTruncate(int32_t hFile, int64_t lLength) {
  if (!MayWrite(hFile)) return 0;
  if (lLength < 0) {
    SetLastOsError(OsErrorFromErrno(EINVAL));
    return 0;
  }
  while (ftruncate(hFile, static_cast<off_t>(lLength)) != 0) {
    if (errno != EINTR) return FailWithErrno();
  }
  return 1;
}

int32_t RtCommit(int32_t hFile) {
  while (fsync(hFile) != 0) {
    if (errno != EINTR) return FailWithErrno();
  }
  return 1;
}

bool RtShareModeEnforced(int32_t hFile) { return LookUpHandle(hFile).fShareEnforced; }

}  // extern "C"
