// The Win32 file handle behind one of the runtime's 32-bit handles: the C
// runtime's descriptor of it (_open_osfhandle), so that handles stay small
// numbers as on POSIX. Owned by host/win32/files.cpp (ForgetLocksOf by
// host/win32/locks.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

namespace quoril::host {

// The Win32 handle of hFile, or INVALID_HANDLE_VALUE (last error set) when
// hFile is not an open descriptor.
HANDLE Win32HandleOf(int32_t hFile);
// Keeps the file position of a handle and puts it back at the end of the
// scope, for the calls that move it although the runtime's must not.
class FilePositionKeeper {
 public:
  explicit FilePositionKeeper(HANDLE h);
  ~FilePositionKeeper();
  FilePositionKeeper(const FilePositionKeeper&) = delete;
  FilePositionKeeper& operator=(const FilePositionKeeper&) = delete;

 private:
  HANDLE h_;
  LARGE_INTEGER position_{};
  bool fKept_;
};
// Drops the handle's lock records (host/win32/locks.cpp) before it closes.
void ForgetLocksOf(int32_t hFile);
// Which of the format's two lock ranges (host/share_modes.h) a handle of an
// exclusive open holds (host/win32/files.cpp).
struct FormatLocks {
  bool fLow;   // [kFormatLockLow, + kFormatLockLowLength)
  bool fHigh;  // [kFormatLockHigh, + kFormatLockHighLength)
};
// Records the format's lock ranges that the handle holds, so that its own
// locks inside them succeed (host/win32/locks.cpp). May throw
// std::bad_alloc.
void NoteFormatLocksOf(int32_t hFile, FormatLocks held);

}  // namespace quoril::host
