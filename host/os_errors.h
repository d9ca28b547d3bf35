// The runtime's operating-system error codes beyond RtOsError of
// abi/host_services.h: setting the code a failing call reports, and the
// mapping of errno values to the Windows numbering that RtOsError uses.
// Owned by host/os_errors.cpp; used by the runtime's file and lock modules
// and by the API where it reads files itself.
#pragma once

#include <cstdint>

namespace quoril::host {

// The code RtOsError reports next.
void SetLastOsError(uint32_t uiCode);
// The OsError (abi/host_services.h) of an errno value.
uint32_t OsErrorFromErrno(int iErrno);

}  // namespace quoril::host
