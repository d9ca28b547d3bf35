// Win32 error codes as the runtime reports them. RtOsError uses the Windows
// numbering already, so a Win32 code passes through; only the codes that
// have another name in OsError (abi/host_services.h) are changed. Owned by
// host/win32/win32_errors.cpp; used by the other files of host/win32/.
#pragma once

#include <cstdint>

namespace quoril::host {

// The OsError of the calling thread's last Win32 error (GetLastError).
uint32_t LastWin32Error();
// The errno value closest to the calling thread's last Win32 error, for the
// callers that read errno (OsRenameDurably).
int ErrnoOfLastWin32Error();

}  // namespace quoril::host
