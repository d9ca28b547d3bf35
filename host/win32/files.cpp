// The file calls of host/platform.h with Win32 files. A handle is the C
// runtime's descriptor of the Win32 file handle (host/win32/win32_handles.h).
//
// Share modes are CreateFile's share flags: deny-none shares reading and
// writing, exclusive (and create) shares reading only, so that no other
// handle that may write gets in, but the plain reads of the API's checks
// (OsOpenForPlainReads) and read-only handles do, as the POSIX share locks
// let them in. Both share deletion, so that a file can be renamed or
// removed while it is open, as on POSIX (the pack renames its new files
// into place before it closes them). A handle's share mode is always
// enforced.
//
// An exclusive open (and a create) with a writable handle also locks the
// format's lock bytes of host/share_modes.h with LockFileEx, for as long as
// the handle is open: Windows share modes are not seen by the Linux build
// (nor, across programs on one machine, by anything but the system that
// keeps them), while byte-range locks are POSIX locks under Wine and Samba.
// So a program of either build that shares the file meets a held lock, and
// one that holds such a lock keeps the exclusive open out
// (kOsSharingViolation). The handle's own locks inside these bytes are held
// already (host/win32/locks.cpp). A file system that cannot lock there
// leaves them unheld, as POSIX does.
//
// What is no regular file is refused with kOsNotRegularFile: a folder by
// its attributes (CreateFile refuses it as access denied), a device, pipe
// or console by GetFileType before the handle is truncated or read.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <new>

#include "abi/host_services.h"
#include "host/files.h"
#include "host/platform.h"
#include "host/share_modes.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_handles.h"

namespace quoril::host {

namespace {

constexpr DWORD kShareDenyNone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareExclusive = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE CreateWith(const std::string& path, DWORD dwAccess, const OpenRequest& request) {
  const DWORD dwShare = request.fDenyNone ? kShareDenyNone : kShareExclusive;
  const DWORD dwDisposition = request.fCreate ? OPEN_ALWAYS : OPEN_EXISTING;
  return CreateFileA(path.c_str(), dwAccess, dwShare, nullptr, dwDisposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Opens for reading and writing; a read-only request that may not write
// opens for reading.
HANDLE OpenHandle(const std::string& path, const OpenRequest& request, bool* pfReadOnly) {
  *pfReadOnly = false;
  const HANDLE h = CreateWith(path, GENERIC_READ | GENERIC_WRITE, request);
  if (h != INVALID_HANDLE_VALUE || request.fWrite || GetLastError() != ERROR_ACCESS_DENIED) return h;
  *pfReadOnly = true;
  return CreateWith(path, GENERIC_READ, request);
}

// Opens for reading only, shared with every other handle (plain reads).
HANDLE OpenSharedForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, kShareDenyNone, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

OsOpened Failed(uint32_t uiOsCode, bool fMissing) { return OsOpened{-1, uiOsCode, fMissing, false}; }

bool IsMissing(uint32_t uiOsCode) { return uiOsCode == kOsFileNotFound || uiOsCode == kOsPathNotFound; }

bool IsFolder(const std::string& path) {
  const DWORD dwAttributes = GetFileAttributesA(path.c_str());
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The failure of a CreateFile that returned no handle.
OsOpened FailedOpen(const std::string& path) {
  const uint32_t uiOsCode = LastWin32Error();
  if (uiOsCode == kOsAccessDenied && IsFolder(path)) return Failed(kOsNotRegularFile, false);
  return Failed(uiOsCode, IsMissing(uiOsCode));
}

// Closes a handle that never became a descriptor; returns the failure.
OsOpened Discard(HANDLE h, uint32_t uiOsCode) {
  CloseHandle(h);
  return Failed(uiOsCode, false);
}

// A device, a pipe or a console is no file on a disk.
bool IsDiskFile(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// The C runtime's descriptor of h; else h is closed and the failure returned.
OsOpened Adopt(HANDLE h, bool fReadOnly) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (fReadOnly ? _O_RDONLY : 0));
  if (fd < 0) return Discard(h, kOsTooManyFiles);
  return OsOpened{fd, kOsNone, false, true};
}

// Locks [ulOffset, + ulLength) for h: kOsNone, kOsSharingViolation when
// another handle holds a byte of it, or the failure of a file system that
// cannot lock there (then nothing is held).
uint32_t LockFormatRange(HANDLE h, uint64_t ulOffset, uint64_t ulLength) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(ulOffset);
  at.OffsetHigh = static_cast<DWORD>(ulOffset >> 32);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(ulLength),
                 static_cast<DWORD>(ulLength >> 32), &at)) {
    return kOsNone;
  }
  const uint32_t uiOsCode = LastWin32Error();
  return uiOsCode == kOsLockViolation ? kOsSharingViolation : uiOsCode;
}

void UnlockFormatRange(HANDLE h, uint64_t ulOffset, uint64_t ulLength) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(ulOffset);
  at.OffsetHigh = static_cast<DWORD>(ulOffset >> 32);
  UnlockFileEx(h, 0, static_cast<DWORD>(ulLength), static_cast<DWORD>(ulLength >> 32), &at);
}

// The format's lock bytes of an exclusive writable handle: kOsNone, with
// *pHeld saying which of the two ranges are held (a file system may not
// lock there), or kOsSharingViolation with nothing held.
uint32_t TakeFormatLocks(HANDLE h, FormatLocks* pHeld) {
  const uint32_t uiLow = LockFormatRange(h, kFormatLockLow, kFormatLockLowLength);
  if (uiLow == kOsSharingViolation) return uiLow;
  const uint32_t uiHigh = LockFormatRange(h, kFormatLockHigh, kFormatLockHighLength);
  if (uiHigh == kOsSharingViolation) {
    if (uiLow == kOsNone) UnlockFormatRange(h, kFormatLockLow, kFormatLockLowLength);
    return uiHigh;
  }
  *pHeld = FormatLocks{uiLow == kOsNone, uiHigh == kOsNone};
  return kOsNone;
}

bool SetPosition(HANDLE h, uint64_t ulOffset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(ulOffset);
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

DWORD MethodOf(uint32_t uiOrigin) {
  if (uiOrigin == kSeekCurrent) return FILE_CURRENT;
  return uiOrigin == kSeekEnd ? FILE_END : FILE_BEGIN;
}

}  // namespace

HANDLE Win32HandleOf(int32_t hFile) {
  const intptr_t h = _get_osfhandle(hFile);
  if (h == -1) SetLastError(ERROR_INVALID_HANDLE);
  return reinterpret_cast<HANDLE>(h);
}

FilePositionKeeper::FilePositionKeeper(HANDLE h) : h_(h) {
  const LARGE_INTEGER zero{};
  fKept_ = SetFilePointerEx(h_, zero, &position_, FILE_CURRENT) != 0;
}

FilePositionKeeper::~FilePositionKeeper() {
  if (fKept_) SetFilePointerEx(h_, position_, nullptr, FILE_BEGIN);
}

bool OsNamesNonRegularFile(const std::string& path) { return IsFolder(path); }

OsOpened OsOpenFile(const std::string& path, const OpenRequest& request) {
  bool fReadOnly = false;
  const HANDLE h = OpenHandle(path, request, &fReadOnly);
  if (h == INVALID_HANDLE_VALUE) return FailedOpen(path);
  if (!IsDiskFile(h)) return Discard(h, kOsNotRegularFile);
  FormatLocks held{false, false};
  if (!request.fDenyNone && !fReadOnly) {
    if (const uint32_t uiOsCode = TakeFormatLocks(h, &held); uiOsCode != kOsNone) return Discard(h, uiOsCode);
  }
  if (request.fCreate && (!SetPosition(h, 0) || !SetEndOfFile(h))) return Discard(h, LastWin32Error());
  const OsOpened opened = Adopt(h, fReadOnly);
  if ((held.fLow || held.fHigh) && opened.hFile >= 0) {
    try {
      NoteFormatLocksOf(opened.hFile, held);
    } catch (const std::bad_alloc&) {
      _close(opened.hFile);
      return Failed(kOsNoMemory, false);
    }
  }
  return opened;
}

OsOpened OsOpenForPlainReads(const std::string& path) {
  const HANDLE h = OpenSharedForReading(path);
  if (h == INVALID_HANDLE_VALUE) return FailedOpen(path);
  if (!IsDiskFile(h)) return Discard(h, kOsNotRegularFile);
  OsOpened opened = Adopt(h, true);
  opened.fShareEnforced = false;
  return opened;
}

OsResult OsCloseFile(int32_t hFile) {
  ForgetLocksOf(hFile);
  return _close(hFile) == 0 ? kOsNone : kOsInvalidHandle;
}

int64_t OsSeekFile(int32_t hFile, int64_t lOffset, uint32_t uiOrigin, uint32_t* puiOsCode) {
  LARGE_INTEGER distance;
  distance.QuadPart = lOffset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(Win32HandleOf(hFile), distance, &position, MethodOf(uiOrigin))) {
    *puiOsCode = LastWin32Error();
    return -1;
  }
  return position.QuadPart;
}

int64_t OsReadFile(int32_t hFile, void* pBuffer, uint32_t uiCount, uint32_t* puiOsCode) {
  DWORD dwGot = 0;
  if (!ReadFile(Win32HandleOf(hFile), pBuffer, uiCount, &dwGot, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    *puiOsCode = LastWin32Error();
    return -1;
  }
  return dwGot;
}

int64_t OsWriteFile(int32_t hFile, const void* pBuffer, uint32_t uiCount, uint32_t* puiOsCode) {
  DWORD dwPut = 0;
  if (!WriteFile(Win32HandleOf(hFile), pBuffer, uiCount, &dwPut, nullptr)) {
    *puiOsCode = LastWin32Error();
    return -1;
  }
  return dwPut;
}

OsResult OsTruncateFile(int32_t hFile, uint64_t ulLength) {
  const HANDLE h = Win32HandleOf(hFile);
  if (h == INVALID_HANDLE_VALUE) return LastWin32Error();
  const FilePositionKeeper keeper(h);
  if (!SetPosition(h, ulLength) || !SetEndOfFile(h)) return LastWin32Error();
  return kOsNone;
}

OsResult OsSyncFile(int32_t hFile) {
  return FlushFileBuffers(Win32HandleOf(hFile)) ? kOsNone : LastWin32Error();
}

OsResult OsFileIdentity(int32_t hFile, uint64_t* pulDevice, uint64_t* pulFileNumber) {
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(Win32HandleOf(hFile), &facts)) return LastWin32Error();
  *pulDevice = facts.dwVolumeSerialNumber;
  *pulFileNumber = (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  return kOsNone;
}

}  // namespace quoril::host
