// The calls of host/platform.h for the files beside an index being replaced,
// with Win32 calls: CREATE_NEW creations, a temporary name tried until one
// is new, file attributes for what stands at a path.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <random>

#include "abi/host_services.h"
#include "host/platform.h"
#include "host/win32/win32_errors.h"

namespace quoril::host {

namespace {

constexpr int kTempChars = 6;
constexpr int kTempTries = 100;  // names tried before a temporary file is given up
constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A new file at path, for reading and writing, shared as the host's deny-none
// opens share; INVALID_HANDLE_VALUE with the last error set otherwise.
HANDLE CreateNew(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

OsResult OsFileLength(int32_t hFile, uint64_t* pulLength) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(hFile)), &size)) return LastWin32Error();
  *pulLength = static_cast<uint64_t>(size.QuadPart);
  return kOsNone;
}

OsResult OsCreateNewFile(const std::string& path) {
  const HANDLE h = CreateNew(path);
  if (h == INVALID_HANDLE_VALUE) return LastWin32Error();
  CloseHandle(h);  // nothing was written
  return kOsNone;
}

int32_t OsCreateTempFile(const std::string& stem, const std::string& suffix, std::string* pPath,
                         uint32_t* puiOsCode) {
  std::random_device seed;
  std::minstd_rand pick(seed());
  std::uniform_int_distribution<int> nameChar(0, sizeof kNameChars - 2);
  for (int i = 0; i < kTempTries; ++i) {
    std::string name = stem;
    for (int k = 0; k < kTempChars; ++k) name += kNameChars[nameChar(pick)];
    name += suffix;
    const HANDLE h = CreateNew(name);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      *puiOsCode = LastWin32Error();
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileA(name.c_str());
      *puiOsCode = kOsTooManyFiles;
      return -1;
    }
    *pPath = std::move(name);
    return fd;
  }
  *puiOsCode = kOsAlreadyExists;
  return -1;
}

OsResult OsCopyPermissions(const std::string&, int32_t) { return kOsNone; }

OsEntry OsWhatStandsAt(const std::string& path) {
  const DWORD dwAttributes = GetFileAttributesA(path.c_str());
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD dwCode = GetLastError();
    return dwCode == ERROR_FILE_NOT_FOUND || dwCode == ERROR_PATH_NOT_FOUND ? OsEntry::kNothing : OsEntry::kUnknown;
  }
  if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return OsEntry::kLink;
  return dwAttributes & FILE_ATTRIBUTE_DIRECTORY ? OsEntry::kNotRegular : OsEntry::kFile;
}

}  // namespace quoril::host
