// Win32 error codes as the runtime reports them (host/win32/win32_errors.h).
#include "host/win32/win32_errors.h"

#include <windows.h>

#include <cerrno>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

struct Win32Mapping {
  DWORD dwWin32;      // Win32 error code
  uint32_t uiOsCode;  // OsError it reports as
  int iErrno;         // errno value closest to it
};

// Codes without a row keep their number and map to EIO.
constexpr Win32Mapping kWin32Mappings[] = {
    {ERROR_SUCCESS, kOsNone, 0},
    {ERROR_FILE_NOT_FOUND, kOsFileNotFound, ENOENT},
    {ERROR_PATH_NOT_FOUND, kOsPathNotFound, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, kOsTooManyFiles, EMFILE},
    {ERROR_ACCESS_DENIED, kOsAccessDenied, EACCES},
    {ERROR_INVALID_HANDLE, kOsInvalidHandle, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, kOsNoMemory, ENOMEM},
    {ERROR_WRITE_PROTECT, kOsWriteProtect, EROFS},
    {ERROR_SHARING_VIOLATION, kOsSharingViolation, EBUSY},
    {ERROR_LOCK_VIOLATION, kOsLockViolation, EBUSY},
    {ERROR_HANDLE_DISK_FULL, kOsDiskFull, ENOSPC},
    {ERROR_DISK_FULL, kOsDiskFull, ENOSPC},
    {ERROR_INVALID_NAME, kOsInvalidName, ENOENT},
    {ERROR_ALREADY_EXISTS, kOsAlreadyExists, EEXIST},
    {ERROR_FILE_EXISTS, kOsAlreadyExists, EEXIST},
};

const Win32Mapping* MappingOf(DWORD dwCode) {
  for (const Win32Mapping& mapping : kWin32Mappings) {
    if (mapping.dwWin32 == dwCode) return &mapping;
  }
  return nullptr;
}

}  // namespace

uint32_t LastWin32Error() {
  const DWORD dwCode = GetLastError();
  const Win32Mapping* mapping = MappingOf(dwCode);
  return mapping != nullptr ? mapping->uiOsCode : static_cast<uint32_t>(dwCode);
}

int ErrnoOfLastWin32Error() {
  const Win32Mapping* mapping = MappingOf(GetLastError());
  return mapping != nullptr ? mapping->iErrno : EIO;
}

}  // namespace quoril::host
