// Name handling of RtOpen (host/file_names.h states the contracts).
// Invariant: the directory part of a path is everything up to and including
// its last separator (OsIsPathSeparator), so "dir/name" -> "dir/", "/name" ->
// "/", "name" -> "" (the current directory); FindCaseInsensitive keeps that
// part byte for byte. Folders are read through host/platform.h.
#include "host/file_names.h"

#include <algorithm>

#include "host/platform.h"

namespace quoril::host {

namespace {

constexpr char kExtensionDot = '.';

// Index of the first byte of the last component.
size_t LastComponentStart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (OsIsPathSeparator(path[i - 1])) return i;
  }
  return 0;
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

}  // namespace

std::string WithDefaultExtension(const char* szName, const char* szDefExt) {
  std::string path = szName != nullptr ? szName : "";
  if (szDefExt == nullptr || szDefExt[0] == '\0') return path;
  if (path.find(kExtensionDot, LastComponentStart(path)) != std::string::npos) return path;
  if (szDefExt[0] != kExtensionDot) path += kExtensionDot;
  path += szDefExt;
  return path;
}

std::string LastComponent(const std::string& path) { return path.substr(LastComponentStart(path)); }

std::vector<std::string> CaseVariants(const std::string& path) {
  const std::string wanted = LastComponent(path);
  std::vector<std::string> names;
  if (wanted.empty()) return names;
  const bool fRead = OsForEachFolderEntry(DirectoryToRead(path), [&](const char* szEntry) {
    if (EqualIgnoringAsciiCase(szEntry, wanted)) names.emplace_back(szEntry);
  });
  if (!fRead) names.clear();
  std::sort(names.begin(), names.end());
  return names;
}

bool FindCaseInsensitive(const std::string& path, std::string* pFound) {
  const std::vector<std::string> names = CaseVariants(path);
  if (names.size() != 1) return false;
  *pFound = path.substr(0, LastComponentStart(path)) + names.front();
  return true;
}

bool ParentDirectoryExists(const std::string& path) { return OsIsFolder(DirectoryToRead(path)); }

}  // namespace quoril::host
