// Name handling of RtOpen (host/file_names.h states the contracts).
// Invariant: the directory part of a path is everything up to and including
// its last '/', so "dir/name" -> "dir/", "/name" -> "/", "name" -> "" (the
// current directory); FindCaseInsensitive keeps that part byte for byte.
#include "host/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {

constexpr char kSeparator = '/';
constexpr char kExtensionDot = '.';

// Index of the first byte of the last component.
size_t LastComponentStart(const std::string& path) {
  const size_t slash = path.rfind(kSeparator);
  return slash == std::string::npos ? 0 : slash + 1;
}

// The directory to open for path's directory part.
std::string DirectoryToRead(const std::string& path) {
  const size_t start = LastComponentStart(path);
  return start == 0 ? std::string(".") : path.substr(0, start);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(const char* szA, const std::string& b) {
  size_t i = 0;
  for (; szA[i] != '\0' && i < b.size(); ++i) {
    if (AsciiLower(szA[i]) != AsciiLower(b[i])) return false;
  }
  return szA[i] == '\0' && i == b.size();
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string WithDefaultExtension(const char* szName, const char* szDefExt) {
  std::string path = szName != nullptr ? szName : "";
  if (szDefExt == nullptr || szDefExt[0] == '\0') return path;
  if (path.find(kExtensionDot, LastComponentStart(path)) != std::string::npos) return path;
  if (szDefExt[0] != kExtensionDot) path += kExtensionDot;
  path += szDefExt;
  return path;
}

bool FindCaseInsensitive(const std::string& path, std::string* pFound) {
  const size_t start = LastComponentStart(path);
  const std::string wanted = path.substr(start);
  if (wanted.empty()) return false;
  const std::unique_ptr<DIR, DirCloser> dir(opendir(DirectoryToRead(path).c_str()));
  if (dir == nullptr) return false;
  int iMatches = 0;
  std::string match;
  while (const dirent* entry = readdir(dir.get())) {
    if (!EqualIgnoringAsciiCase(entry->d_name, wanted)) continue;
    ++iMatches;
    match = entry->d_name;
  }
  if (iMatches != 1) return false;
  *pFound = path.substr(0, start) + match;
  return true;
}

bool ParentDirectoryExists(const std::string& path) {
  struct stat info;
  return stat(DirectoryToRead(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
