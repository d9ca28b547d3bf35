// The host's record of every handle RtOpen handed out: the path it opened,
// the access the caller asked for and whether its share mode is enforced.
// The handle itself is the POSIX file descriptor.
//
// Invariants:
//  (1) A handle has a record from its RtOpen until its RtClose, and only then.
//  (2) A record's path text never moves or changes while the record exists,
//      so RtOpen may hand out a pointer to it.
// Threads: used from one thread at a time, as the whole runtime is.
// Callers: host/files.cpp; the page cache asks whether a file is shared.
#pragma once

#include <cstdint>
#include <string>

namespace quoril::host {

// What the host knows of a handle.
struct HandleFacts {
  bool fKnown;          // RtOpen handed the handle out and it is not closed
  bool fWrite;          // the caller asked for write access (create or read/write)
  bool fShareEnforced;  // the share lock the caller asked for is held
  bool fShared;         // opened to share (deny none): other processes may change the file
};

// Records an opened handle, replacing a stale record of the same number.
// Returns the record's copy of the path, valid until ForgetHandle(hFile), or
// null when memory ran out (then nothing is recorded).
const char* RememberHandle(int32_t hFile, const std::string& path, bool fWrite,
                           bool fShareEnforced, bool fShared) noexcept;

// Removes the handle's record. Returns false when it had none.
[[nodiscard]] bool ForgetHandle(int32_t hFile) noexcept;

// The facts of a handle; fKnown is false for handles RtOpen did not hand out.
HandleFacts LookUpHandle(int32_t hFile) noexcept;

}  // namespace quoril::host
