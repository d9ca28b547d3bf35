// The file calls the API makes past the runtime's file services (abi/
// host_services.h): plain positioned reads of the files its checks judge,
// and the steps of an index replacement (a new file claimed, a temporary
// file beside the old one, its permissions, the rename over the old file).
// They are the operating-system layer's, reached through here only, so that
// api/ builds on both platforms without seeing that layer. Failures are the
// OsError codes of abi/host_services.h; none of these calls sets RtOsError.
// Owned by host/facade_files.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quoril::host {

// The OsError of an open refused because the path names no regular file (a
// folder, a device, a pipe or a socket).
inline constexpr uint32_t kOsCodeNotRegularFile = 222;

// ---- plain reads ----
// Opens path for reading only, with no share lock, refusing what is no
// regular file (kOsCodeNotRegularFile) without waiting on it. The handle
// (closed with ClosePlainReads), or -1 with *pOsCode set.
int32_t OpenPlainReads(const std::string& path, uint32_t* pOsCode);
// True when all n bytes at offset were read.
bool ReadPlainAt(int32_t handle, uint64_t offset, void* p, size_t n);
// The file's length: 0 or the OsError.
uint32_t PlainFileLength(int32_t handle, uint64_t* pLength);
// Closes a handle of OpenPlainReads (or of CreateTempFileBeside). Nothing
// was written through it, so a failing close loses nothing.
void ClosePlainReads(int32_t handle);

// ---- messages ----
// Words for a path an open did not find, when they say more than "no such
// file" (entries of its folder that differ from it only in case); else "".
// May throw std::bad_alloc.
std::string NotFoundWords(const std::string& path);
// The OsError of an errno value.
uint32_t OsCodeOfErrno(int errnoValue);
// Forgets the OsError that RtOsError would report (the start of a call).
void ForgetOsError();

// ---- an index replacement ----
// Makes path a new empty file and closes it: 0, kOsAlreadyExists when
// something stands at path already, else the OsError.
uint32_t CreateNewEmptyFile(const std::string& path);
// What stands at path, its last name not followed when it is a link.
enum class FileEntry {
  kNothing,     // no such entry
  kFile,        // a regular file
  kLink,        // a symbolic link (on Windows: any reparse point)
  kNotRegular,  // a folder, a device, a pipe
  kUnknown,     // the entry could not be looked at
};
FileEntry EntryAt(const std::string& path);
// Makes a new empty file named stem, six characters picked so that the name
// is new, then suffix: its handle (closed with ClosePlainReads) with *pPath
// set, or -1 with *pOsCode set. May throw std::bad_alloc.
int32_t CreateTempFileBeside(const std::string& stem, const std::string& suffix, std::string* pPath,
                             uint32_t* pOsCode);
// Gives the file behind handle the permission bits of the file at model (on
// Windows a new file has its folder's rights, and this does nothing). 0 or
// the OsError.
uint32_t CopyPermissionsTo(const std::string& model, int32_t handle);
// Opens the existing file at path, writes count bytes at its start and
// closes it (not synced): 0 or the OsError (a full disk when no byte moved).
uint32_t WriteFileStart(const std::string& path, const uint8_t* bytes, uint32_t count);
// Renames from to to, replacing to, and syncs the folder before it returns.
// False with errno set.
bool RenameOverDurably(const std::string& from, const std::string& to);
// True when RenameOverDurably can replace a file that a handle holds open
// (POSIX); false on Windows, where every handle of the old file must be
// closed first.
bool RenameReplacesOpenFiles();

}  // namespace quoril::host
