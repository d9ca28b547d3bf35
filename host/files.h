// What the host runtime may ask of the file layer beyond the services of
// abi/host_services.h. Owned by host/files.cpp.
#pragma once

#include <cstdint>

extern "C" {

// True when the share mode RtOpen was asked for is enforced for the handle:
// false when the file system cannot hold the share lock, when an exclusive
// open got only a read-only descriptor (host/share_modes.h explains both), and
// for handles RtOpen did not hand out. The runtime warns when it is false.
bool RtShareModeEnforced(int32_t hFile);

}  // extern "C"
