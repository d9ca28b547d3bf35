// The calls of host/platform.h for the files beside an index being replaced,
// with POSIX calls: O_EXCL creations, mkstemps, the permission bits copied
// with fchmod, lstat for what stands at a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "abi/host_services.h"
#include "host/os_errors.h"
#include "host/platform.h"

namespace quoril::host {

namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask, as the host creates files
constexpr mode_t kPermissionBits = 07777;
constexpr char kTempChars[] = "XXXXXX";  // what mkstemps replaces

}  // namespace

OsResult OsFileLength(int32_t hFile, uint64_t* pulLength) {
  struct stat facts {};
  if (fstat(hFile, &facts) != 0) return OsErrorFromErrno(errno);
  *pulLength = static_cast<uint64_t>(facts.st_size);
  return kOsNone;
}

OsResult OsCreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return OsErrorFromErrno(errno);
  // Nothing was written: a failing close loses nothing.
  (void)close(fd);
  return kOsNone;
}

int32_t OsCreateTempFile(const std::string& stem, const std::string& suffix, std::string* pPath,
                         uint32_t* puiOsCode) {
  std::string name = stem + kTempChars + suffix;
  const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    *puiOsCode = OsErrorFromErrno(errno);
    return -1;
  }
  *pPath = std::move(name);
  return fd;
}

OsResult OsCopyPermissions(const std::string& model, int32_t hFile) {
  struct stat facts {};
  if (stat(model.c_str(), &facts) != 0 || fchmod(hFile, facts.st_mode & kPermissionBits) != 0) {
    return OsErrorFromErrno(errno);
  }
  return kOsNone;
}

OsEntry OsWhatStandsAt(const std::string& path) {
  struct stat facts {};
  if (lstat(path.c_str(), &facts) != 0) return errno == ENOENT ? OsEntry::kNothing : OsEntry::kUnknown;
  if (S_ISLNK(facts.st_mode)) return OsEntry::kLink;
  return S_ISREG(facts.st_mode) ? OsEntry::kFile : OsEntry::kNotRegular;
}

}  // namespace quoril::host
