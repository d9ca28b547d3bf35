// What the host runtime and the API may ask of the file layer beyond the
// services of abi/host_services.h. Owned by host/files.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace quoril::host {

// The OsError of an open refused because the path names no regular file:
// a folder, a device, a pipe or a socket (ERROR_BAD_FILE_TYPE in the Windows
// numbering). RtOpen and OpenForPlainReads refuse such a path before
// anything is read, and without waiting on it (a pipe with nobody at its
// other end would keep a read, or an open for reading, waiting for ever).
constexpr uint32_t kOsNotRegularFile = 222;

// Opens path for reading only, with no share lock and no handle record, for
// the API's checks, which read the bytes of the files they judge with
// positioned reads past the runtime. What is no regular file is refused
// with kOsNotRegularFile, as RtOpen refuses it. Returns the descriptor
// (POSIX; the C runtime's on Windows), which the caller closes, or -1 with
// *puiOsCode set. Leaves RtOsError alone.
[[nodiscard]] int32_t OpenForPlainReads(const std::string& path, uint32_t* puiOsCode);

// Words for a path RtOpen did not find, to stand in a message in place of a
// plain "no such file" when they say more: when several entries of its
// folder differ from the name only in case, so that RtOpen took none,
// "by.ntx not found; BY.NTX, By.ntx differ from it only in case: give one of
// them". Empty otherwise. Reads the folder; may throw std::bad_alloc.
std::string NotFoundDetail(const std::string& path);

// True when the share mode RtOpen was asked for is enforced for the handle:
// false when the file system cannot hold the share lock, when an exclusive
// open got only a read-only descriptor (host/share_modes.h explains both), and
// for handles RtOpen did not hand out. The runtime warns when it is false.
bool ShareModeEnforced(int32_t hFile);

}  // namespace quoril::host
