// quoril_lock_probe.exe: a Windows program that shares a file and locks its
// bytes the way the legacy programs do (LockFileEx on a handle opened for
// reading and writing, sharing both), for the tests of windows/ that check
// what it meets beside the Linux build's programs under Wine.
//   quoril_lock_probe try FILE OFFSET...   tries an exclusive lock of one
//       byte at each offset without waiting, releases it, and prints
//       "OFFSET CODE" for each: 0 when it was had, else the Win32 error
//       (33: ERROR_LOCK_VIOLATION, another handle holds it)
//   quoril_lock_probe hold FILE OFFSET SECONDS   locks the byte, prints
//       "held", holds it SECONDS seconds, then exits
// Exit 0, or 2 for a bad command line, 3 when the file cannot be opened or
// the byte to hold cannot be locked.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;
constexpr DWORD kMillisecondsPerSecond = 1000;

HANDLE OpenShared(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED At(unsigned long long offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// 0 when the byte at offset was locked, else the Win32 error.
DWORD LockByte(HANDLE h, unsigned long long offset) {
  OVERLAPPED at = At(offset);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 0;
  return GetLastError();
}

int Try(HANDLE h, int count, char** offsets) {
  for (int i = 0; i < count; ++i) {
    const unsigned long long offset = std::strtoull(offsets[i], nullptr, 0);
    const DWORD code = LockByte(h, offset);
    if (code == 0) {
      OVERLAPPED at = At(offset);
      UnlockFileEx(h, 0, 1, 0, &at);
    }
    std::printf("%s %lu\n", offsets[i], code);
  }
  return 0;
}

int Hold(HANDLE h, const char* offset, const char* seconds) {
  const DWORD code = LockByte(h, std::strtoull(offset, nullptr, 0));
  if (code != 0) {
    std::printf("not held: %lu\n", code);
    return kExitFailure;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::atoi(seconds)) * kMillisecondsPerSecond);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool tryMode = argc >= 4 && std::strcmp(argv[1], "try") == 0;
  const bool holdMode = argc == 5 && std::strcmp(argv[1], "hold") == 0;
  if (!tryMode && !holdMode) {
    std::fprintf(stderr, "usage: quoril_lock_probe try FILE OFFSET... | hold FILE OFFSET SECONDS\n");
    return kExitUsage;
  }
  const HANDLE h = OpenShared(argv[2]);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s: %lu\n", argv[2], GetLastError());
    return kExitFailure;
  }
  const int code = tryMode ? Try(h, argc - 3, argv + 3) : Hold(h, argv[3], argv[4]);
  CloseHandle(h);
  return code;
}
