// The runtime's operating-system calls: the one interface between the
// portable host modules (files, locks, page cache, file names, pack) and the
// platform. host/posix/ implements it with POSIX calls, host/win32/ with
// Win32 calls; the build compiles the folder of its platform only.
//
// A handle is the 32-bit number RtOpen hands out: the POSIX descriptor, or
// the C runtime's descriptor of the Win32 file handle. Failures report the
// OsError code of abi/host_services.h (Windows numbering) and leave
// RtOsError alone; the portable callers set it. A call that reports only
// that code returns an OsResult (host/status.h), and no result here may be
// dropped without a word on why.
//
// Every call is made on one thread at a time per handle. None throws, except
// where std::bad_alloc is said.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/status.h"

namespace quoril::host {

// What an open mode asks for (host/files.cpp reads it from the mode bits).
struct OpenRequest {
  bool fCreate;    // kOpenCreate: new empty file, read/write, exclusive
  bool fWrite;     // write access
  bool fDenyNone;  // other handles may open the file too
};

// The outcome of OsOpenFile.
struct [[nodiscard]] OsOpened {
  int32_t hFile;        // the handle, -1 on failure
  uint32_t uiOsCode;    // on failure: the OsError
  bool fMissing;        // on failure: the file, or a folder of its path, does not exist
  bool fShareEnforced;  // on success: the share mode asked for keeps other handles out
};

// ---- files (host/files.cpp) ----
// Opens path as request asks: a create makes the file or takes the existing
// one and empties it, but only once this handle holds it exclusively (so a
// file another handle holds is never emptied); read/write opens for both; a
// read-only request opens for both when the file permits, else for reading
// (a writable handle can take locks that keep other handles out). The share
// mode is taken in the same call: deny-none lets other deny-none openers in,
// exclusive (and create) none; a conflict fails with kOsSharingViolation.
// What is no regular file (a folder, a device, a pipe; host/files.h) is
// refused with kOsNotRegularFile, before it is read or truncated, and the
// open itself never waits on a pipe.
OsOpened OsOpenFile(const std::string& path, const OpenRequest& request);
// True when path names something that exists and is no regular file (a
// folder, a device, a pipe; a symbolic link counts as what it leads to).
// Opens nothing. On Windows only a folder is told apart.
bool OsNamesNonRegularFile(const std::string& path);
// Opens path for reading only, sharing it with every other handle and
// taking no share lock; what is no regular file is refused as OsOpenFile
// refuses it. For OpenForPlainReads (host/files.h).
OsOpened OsOpenForPlainReads(const std::string& path);
// Closes a handle OsOpenFile returned; releases its locks. 0 or the OsError.
OsResult OsCloseFile(int32_t hFile);
// Moves the file position (origin: SeekOrigin). The new position, or -1
// with *puiOsCode set.
[[nodiscard]] int64_t OsSeekFile(int32_t hFile, int64_t lOffset, uint32_t uiOrigin, uint32_t* puiOsCode);
// One read or write at the file position of at most uiCount bytes (callers
// pass at most kOsMaxTransfer). Returns the bytes moved (0 for a read at the
// end of the file), or -1 with *puiOsCode set.
constexpr uint32_t kOsMaxTransfer = 0x4000'0000;
[[nodiscard]] int64_t OsReadFile(int32_t hFile, void* pBuffer, uint32_t uiCount, uint32_t* puiOsCode);
[[nodiscard]] int64_t OsWriteFile(int32_t hFile, const void* pBuffer, uint32_t uiCount, uint32_t* puiOsCode);
// Sets the file's length without moving the file position; 0 or the OsError.
OsResult OsTruncateFile(int32_t hFile, uint64_t ulLength);
// Writes the file's data through to the disk; 0 or the OsError.
OsResult OsSyncFile(int32_t hFile);
// What tells the file behind a handle apart from every other file: its
// device (volume) and its file number on it. Two handles of one file (two
// names, a link, two spellings of a path) give equal pairs. 0 or the OsError.
OsResult OsFileIdentity(int32_t hFile, uint64_t* pulDevice, uint64_t* pulFileNumber);

// ---- positional reads and writes (host/page_cache.cpp) ----
// Neither moves the file position that OsSeekFile, OsReadFile and
// OsWriteFile use.
// True when all uiCount bytes at ulOffset were read.
[[nodiscard]] bool OsReadAt(int32_t hFile, uint64_t ulOffset, uint8_t* pData, uint32_t uiCount);
// One piece of a gathered write.
struct OsSpan {
  const uint8_t* pData;
  uint32_t uiCount;
};
constexpr uint32_t kOsMaxSpans = 64;  // most pieces one OsWriteAt takes
// Writes the pieces one after the other from ulOffset. Returns the bytes
// written (fewer than asked when the file system stopped early), or -1 with
// the OsError in *puiOsCode.
[[nodiscard]] int64_t OsWriteAt(int32_t hFile, uint64_t ulOffset, const OsSpan* aSpans, uint32_t uiSpans,
                  uint32_t* puiOsCode);

// ---- byte-range locks (host/locks.cpp) ----
// Locks [ulOffset, ulOffset + ulLength) for the handle without waiting.
// Another handle's lock on a byte of it, in this process or another, fails
// the call with kOsSharingViolation. Locking a range the handle holds
// already succeeds and does not nest. REQUIRES: the range passed
// IsLockableRange of host/locks.cpp.
OsResult OsLockRange(int32_t hFile, uint64_t ulOffset, uint64_t ulLength);
// Releases the handle's locks in the range; succeeds when none is held.
OsResult OsUnlockRange(int32_t hFile, uint64_t ulOffset, uint64_t ulLength);

// ---- file names and folders (host/file_names.cpp, host/dbf/pack.cpp) ----
// True for the characters that end a folder in a path ('/'; on Windows also
// '\' and the ':' after a drive letter).
bool OsIsPathSeparator(char c);
// Calls visit with the name of every entry of folder. False when the folder
// cannot be read. May throw std::bad_alloc.
[[nodiscard]] bool OsForEachFolderEntry(const std::string& folder, const std::function<void(const char*)>& visit);
// True when path names an existing folder.
bool OsIsFolder(const std::string& path);
// Renames from to to, replacing to, and makes the rename durable before it
// returns. False with errno set (the runtime maps it with OsErrorFromErrno).
[[nodiscard]] bool OsRenameDurably(const std::string& from, const std::string& to);
// True when OsRenameDurably can replace a file that a handle holds open
// (POSIX); false on Windows, where the rename is refused until every handle
// of the file it replaces is closed.
bool OsRenameReplacesOpenFiles();

// ---- files beside an index being replaced (api/index_replace.cpp) ----
// The length of the file behind a handle. 0 or the OsError.
OsResult OsFileLength(int32_t hFile, uint64_t* pulLength);
// Makes path a new empty file and closes it: kOsNone, kOsAlreadyExists when
// something stands at path already, else the OsError.
OsResult OsCreateNewFile(const std::string& path);
// Makes a new empty file named stem, six characters picked so that the name
// is new, then suffix. Returns its handle (closed with OsCloseFile) and sets
// *pPath, or -1 with *puiOsCode set. May throw std::bad_alloc.
[[nodiscard]] int32_t OsCreateTempFile(const std::string& stem, const std::string& suffix, std::string* pPath,
                         uint32_t* puiOsCode);
// Gives the file behind hFile the permission bits of the file at model. On
// Windows a new file has the rights its folder gives, and this does nothing.
// 0 or the OsError.
OsResult OsCopyPermissions(const std::string& model, int32_t hFile);
// What stands at path, the path's last name not followed when it is a link.
enum class OsEntry {
  kNothing,     // no such entry
  kFile,        // a regular file
  kLink,        // a symbolic link (on Windows: any reparse point)
  kNotRegular,  // a folder, a device, a pipe
  kUnknown,     // the entry could not be looked at
};
OsEntry OsWhatStandsAt(const std::string& path);

}  // namespace quoril::host
