// The Win32 file handle behind one of the runtime's 32-bit handles: the C
// runtime's descriptor of it (_open_osfhandle), so that handles stay small
// numbers as on POSIX. Owned by host/win32/files.cpp (ForgetLocksOf by
// host/win32/locks.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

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
