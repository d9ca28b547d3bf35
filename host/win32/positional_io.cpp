// The positional reads and writes of host/platform.h on Windows: ReadFile and
// WriteFile at an offset given in an OVERLAPPED record. On a handle opened
// for synchronous use such a call moves the file position, so each call
// puts it back (FilePositionKeeper) before it returns.
#include <windows.h>

#include "abi/host_services.h"
#include "host/platform.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_handles.h"

namespace quoril::host {

namespace {

OVERLAPPED At(uint64_t ulOffset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(ulOffset);
  at.OffsetHigh = static_cast<DWORD>(ulOffset >> 32);
  return at;
}

}  // namespace

bool OsReadAt(int32_t hFile, uint64_t ulOffset, uint8_t* pData, uint32_t uiCount) {
  const HANDLE h = Win32HandleOf(hFile);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FilePositionKeeper keeper(h);
  uint32_t uiDone = 0;
  while (uiDone < uiCount) {
    OVERLAPPED at = At(ulOffset + uiDone);
    DWORD dwGot = 0;
    if (!ReadFile(h, pData + uiDone, uiCount - uiDone, &dwGot, &at) || dwGot == 0) return false;
    uiDone += dwGot;
  }
  return true;
}

int64_t OsWriteAt(int32_t hFile, uint64_t ulOffset, const OsSpan* aSpans, uint32_t uiSpans,
                  uint32_t* puiOsCode) {
  const HANDLE h = Win32HandleOf(hFile);
  if (h == INVALID_HANDLE_VALUE) {
    *puiOsCode = kOsInvalidHandle;
    return -1;
  }
  const FilePositionKeeper keeper(h);
  uint64_t ulDone = 0;
  for (uint32_t i = 0; i < uiSpans; ++i) {
    OVERLAPPED at = At(ulOffset + ulDone);
    DWORD dwPut = 0;
    const bool fOk = WriteFile(h, aSpans[i].pData, aSpans[i].uiCount, &dwPut, &at) != 0;
    ulDone += dwPut;
    if (!fOk && ulDone == 0) {
      *puiOsCode = LastWin32Error();
      return -1;
    }
    if (!fOk || dwPut < aSpans[i].uiCount) return static_cast<int64_t>(ulDone);
  }
  return static_cast<int64_t>(ulDone);
}

}  // namespace quoril::host
