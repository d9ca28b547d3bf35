// The file-name and folder calls of host/platform.h on Windows: '/', '\' and
// a drive's ':' end a folder; folders are read with FindFirstFile; a rename
// replaces its target with MoveFileEx and is written through before it
// returns; a target held open is moved aside first (ReplaceOpenFile).
#include <windows.h>

#include <cerrno>
#include <string>

#include "host/platform.h"
#include "host/win32/win32_errors.h"

namespace quoril::host {

bool OsIsPathSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool OsForEachFolderEntry(const std::string& folder, const std::function<void(const char*)>& visit) {
  std::string pattern = folder;
  if (!pattern.empty() && !OsIsPathSeparator(pattern.back())) pattern += '/';
  pattern += '*';
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    visit(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return true;
}

bool OsIsFolder(const std::string& path) {
  const DWORD dwAttributes = GetFileAttributesA(path.c_str());
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The suffix of the name an open file is moved to while a rename replaces it.
constexpr char kAsideSuffix[] = ".~replaced";

// Replaces to, which a handle holds open (MoveFileEx refuses that), by
// moving it aside first: a file may be renamed and removed while every
// handle on it shares deletion, as the runtime's handles do. Between the
// two moves no file has the name to; should the second move fail, the old
// file is moved back. A handle of another program that does not share
// deletion keeps the file where it is, and the call fails. The last error
// is that of the failed step.
bool ReplaceOpenFile(const std::string& from, const std::string& to) {
  const std::string aside = to + kAsideSuffix + std::to_string(GetCurrentProcessId());
  if (!MoveFileExA(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD dwCode = GetLastError();
    MoveFileExA(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    SetLastError(dwCode);
    return false;
  }
  // The old file goes once its last handle closes; the replacement stands.
  DeleteFileA(aside.c_str());
  return true;
}

}  // namespace

bool OsRenameDurably(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  if (GetLastError() == ERROR_ACCESS_DENIED && ReplaceOpenFile(from, to)) return true;
  errno = ErrnoOfLastWin32Error();
  return false;
}

bool OsRenameReplacesOpenFiles() { return false; }  // only by moving it aside first

}  // namespace quoril::host
