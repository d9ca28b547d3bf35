// The file-name and folder calls of host/platform.h on Windows: '/', '\' and
// a drive's ':' end a folder; folders are read with FindFirstFile; a rename
// replaces its target with MoveFileEx and is written through before it
// returns.
#include <windows.h>

#include <cerrno>

#include "host/platform.h"
#include "host/win32/win32_errors.h"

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

bool OsRenameDurably(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = ErrnoOfLastWin32Error();
  return false;
}

bool OsRenameReplacesOpenFiles() { return false; }
