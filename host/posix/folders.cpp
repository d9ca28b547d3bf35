// The file-name and folder calls of host/platform.h on POSIX: '/' is the one
// separator; folders are read with opendir/readdir; a rename is made durable
// by syncing the folder that holds the new name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/platform.h"

namespace quoril::host {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool OsIsPathSeparator(char c) { return c == '/'; }

bool OsForEachFolderEntry(const std::string& folder, const std::function<void(const char*)>& visit) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir.get())) visit(entry->d_name);
  return true;
}

bool OsIsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OsRenameDurably(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  const int fd = open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fOk = fsync(fd) == 0;
  close(fd);
  return fOk;
}

bool OsRenameReplacesOpenFiles() { return true; }

}  // namespace quoril::host
