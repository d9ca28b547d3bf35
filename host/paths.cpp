// RtSplitPath: drive, directory, base name and extension of a path.
//
//   "C:\DATA\ORDERS.NTX"   -> "C:"  "\DATA\"   "ORDERS"   ".NTX"
//   "/srv/db/.hidden"      -> ""    "/srv/db/" ".hidden"  ""
//   "a/b.tar.gz"           -> ""    "a/"       "b.tar"    ".gz"
//
// Both '/' and '\' separate directories, so names that Windows programs
// wrote are split as they meant them. A drive is a letter and a colon at the
// start; Linux paths have none. The directory keeps its trailing separator.
// The extension is the last dot of the last component and what follows it;
// a dot that begins the component (a hidden file, "." and "..") starts no
// extension. A part longer than its buffer is cut to fit, so nothing is ever
// written past a buffer.
// Callers: the driver (order names and default extensions) and the host.
#include <cstring>
#include <string_view>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

constexpr size_t kExtBufferSize = 8;  // the dot and up to 6 more characters, then the terminator

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Copies as much of part as fits in a buffer of uiSize bytes, terminated.
// A null buffer is skipped.
void CopyPart(std::string_view part, char* szOut, size_t uiSize) {
  if (szOut == nullptr) return;
  size_t n = part.size() < uiSize - 1 ? part.size() : uiSize - 1;
  if (n != 0) memcpy(szOut, part.data(), n);
  szOut[n] = '\0';
}

}  // namespace

extern "C" {

// REQUIRES: szDrive, szDir, szBase have kMaxPathText bytes and szExt 8
// (each may be null to skip that part). A null path gives four empty parts.
void RtSplitPath(const char* szPath, char* szDrive, char* szDir, char* szBase, char* szExt) {
  std::string_view rest = szPath == nullptr ? std::string_view() : std::string_view(szPath);
  std::string_view drive;
  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == ':') {
    drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  size_t nameStart = 0;
  for (size_t i = rest.size(); i > 0; --i) {
    if (IsSeparator(rest[i - 1])) {
      nameStart = i;
      break;
    }
  }
  std::string_view dir = rest.substr(0, nameStart);
  std::string_view name = rest.substr(nameStart);
  size_t dot = name.rfind('.');
  bool hasExt = dot != std::string_view::npos && dot > 0 && name != "..";
  std::string_view base = hasExt ? name.substr(0, dot) : name;
  std::string_view ext = hasExt ? name.substr(dot) : std::string_view();
  CopyPart(drive, szDrive, kMaxPathText);
  CopyPart(dir, szDir, kMaxPathText);
  CopyPart(base, szBase, kMaxPathText);
  CopyPart(ext, szExt, kExtBufferSize);
}

}  // extern "C"

}  // namespace quoril::host
