// What the host runtime and the API may ask of the file layer beyond the
// services of abi/host_services.h. Owned by host/files.cpp.
#pragma once

#include <cstdint>
#include <string>

// Words for a path RtOpen did not find, to stand in a message in place of a
// plain "no such file" when they say more: when several entries of its
// folder differ from the name only in case, so that RtOpen took none,
// "by.ntx not found; BY.NTX, By.ntx differ from it only in case: give one of
// them". Empty otherwise. Reads the folder; may throw std::bad_alloc.
std::string NotFoundDetail(const std::string& path);

extern "C" {

// True when the share mode RtOpen was asked for is enforced for the handle:
// false when the file system cannot hold the share lock, when an exclusive
// open got only a read-only descriptor (host/share_modes.h explains both), and
// for handles RtOpen did not hand out. The runtime warns when it is false.
bool RtShareModeEnforced(int32_t hFile);

}  // extern "C"
