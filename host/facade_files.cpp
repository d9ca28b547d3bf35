// The API's file calls (facade_files.h), made through the operating-system
// layer (host/platform.h) and the file layer's helpers (host/files.h).
#include "host/facade_files.h"

#include <cerrno>

#include "abi/host_services.h"
#include "host/files.h"
#include "host/os_errors.h"
#include "host/platform.h"

namespace quoril::host {

static_assert(kOsCodeNotRegularFile == kOsNotRegularFile);

namespace {

// A write that moved no byte: the disk is full.
constexpr int kNoRoomErrno = ENOSPC;

}  // namespace

int32_t OpenPlainReads(const std::string& path, uint32_t* pOsCode) { return OpenForPlainReads(path, pOsCode); }

bool ReadPlainAt(int32_t handle, uint64_t offset, void* p, size_t n) {
  return OsReadAt(handle, offset, static_cast<uint8_t*>(p), static_cast<uint32_t>(n));
}

uint32_t PlainFileLength(int32_t handle, uint64_t* pLength) { return OsFileLength(handle, pLength); }

void ClosePlainReads(int32_t handle) { (void)OsCloseFile(handle); }  // only read: nothing to lose

std::string NotFoundWords(const std::string& path) { return NotFoundDetail(path); }

uint32_t OsCodeOfErrno(int errnoValue) { return OsErrorFromErrno(errnoValue); }

void ForgetOsError() { SetLastOsError(kOsNone); }

uint32_t CreateNewEmptyFile(const std::string& path) { return OsCreateNewFile(path); }

FileEntry EntryAt(const std::string& path) {
  switch (OsWhatStandsAt(path)) {
    case OsEntry::kNothing: return FileEntry::kNothing;
    case OsEntry::kFile: return FileEntry::kFile;
    case OsEntry::kLink: return FileEntry::kLink;
    case OsEntry::kNotRegular: return FileEntry::kNotRegular;
    case OsEntry::kUnknown: break;
  }
  return FileEntry::kUnknown;
}

int32_t CreateTempFileBeside(const std::string& stem, const std::string& suffix, std::string* pPath,
                             uint32_t* pOsCode) {
  return OsCreateTempFile(stem, suffix, pPath, pOsCode);
}

uint32_t CopyPermissionsTo(const std::string& model, int32_t handle) { return OsCopyPermissions(model, handle); }

uint32_t WriteFileStart(const std::string& path, const uint8_t* bytes, uint32_t count) {
  const OsOpened opened = OsOpenFile(path, OpenRequest{false, true, true});
  if (opened.hFile < 0) return opened.uiOsCode;
  uint32_t osCode = 0;
  for (uint32_t done = 0; done < count && osCode == 0;) {
    const OsSpan span{bytes + done, count - done};
    const int64_t n = OsWriteAt(opened.hFile, done, &span, 1, &osCode);
    if (n == 0) osCode = OsErrorFromErrno(kNoRoomErrno);
    if (n > 0) done += static_cast<uint32_t>(n);
  }
  // A failing close of a file not yet synced is seen by the sync that follows.
  (void)OsCloseFile(opened.hFile);
  return osCode;
}

bool RenameOverDurably(const std::string& from, const std::string& to) { return OsRenameDurably(from, to); }

bool RenameReplacesOpenFiles() { return OsRenameReplacesOpenFiles(); }

}  // namespace quoril::host
