// The host's files: RtOpen and RtClose, reads, writes and seeks at the file
// position, truncation and commit. The operating-system calls are those of
// host/platform.h; the page cache reads and writes pages on the same handles
// without moving their file position.
//
// RtOpen, in order:
//  1. adds the default extension when the name's last component has none;
//  2. opens the file with its share mode (OsOpenFile: a create empties the
//     file only once it holds it exclusively, so that creating a file another
//     handle holds fails with a sharing violation instead of destroying its
//     content; read-only access gets a writable handle when the file permits,
//     so that its byte-range locks keep other handles out; a folder, a
//     device or a pipe is refused with kOsNotRegularFile, without waiting);
//  3. when an existing file is not found, refuses the name as given when
//     that names a folder, device or pipe (the extension step 1 added was
//     not meant), else retries with the one entry of its directory whose
//     name differs only in case. An exact spelling that exists is always
//     the one opened; with several entries that differ in case none is
//     taken, and NotFoundDetail names them.
//
// Invariants:
//  (1) A handle RtOpen returned has a record (host/handles.h) until RtClose.
//  (2) RtWrite and RtTruncate refuse a handle opened for read-only access with
//      kOsAccessDenied, whatever its descriptor allows.
//  (3) Every failure sets RtOsError; successes leave it alone.
// Callers: the driver and the host runtime. Single-threaded use per handle.
#include <new>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "host/file_names.h"
#include "host/files.h"
#include "host/handles.h"
#include "host/internal.h"
#include "host/platform.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kAccessMask = 0x0003;  // access bits of an open mode
constexpr size_t kListedCaseVariants = 5;  // names NotFoundDetail lists, the rest counted

// Any sharing value other than deny-none is taken as exclusive, the safe side.
OpenRequest ParseOpenMode(uint32_t uiMode) {
  if ((uiMode & kOpenCreate) != 0) return OpenRequest{true, true, false};
  return OpenRequest{false, (uiMode & kAccessMask) != kOpenReadOnly,
                     (uiMode & kShareDenyNone) != 0};
}

// The path of the last RtOpen; on failure *pszPath addresses it until the
// next RtOpen. Built on first use (no global constructors).
std::string& LastTriedPath() {
  static std::string path;
  return path;
}

// The OsError of a failed open: a missing file is "path not found" when its
// directory is missing (always so for a create, which makes a missing file).
uint32_t OpenErrorCode(const OsOpened& opened, const std::string& path, const OpenRequest& request) {
  if (!opened.fMissing) return opened.uiOsCode;
  if (request.fCreate || !ParentDirectoryExists(path)) return kOsPathNotFound;
  return kOsFileNotFound;
}

int32_t FailOpen(uint32_t uiGenCode, uint32_t uiOsCode, ErrorInfo* pError, const char** pszPath) {
  SetLastOsError(uiOsCode);
  if (pError != nullptr) {
    pError->uiGenCode = uiGenCode;
    pError->uiOsCode = uiOsCode;
  }
  if (pszPath != nullptr) *pszPath = LastTriedPath().c_str();
  return -1;
}

// Steps 1 to 3 of RtOpen. *pPath is the path opened or last tried. May throw
// std::bad_alloc.
OsOpened OpenByName(const char* szName, const char* szDefExt, const OpenRequest& request,
                    std::string* pPath) {
  *pPath = WithDefaultExtension(szName, szDefExt);
  const OsOpened opened = OsOpenFile(*pPath, request);
  if (opened.hFile >= 0 || !opened.fMissing || request.fCreate) return opened;
  // A device or pipe named without an extension was meant as it stands.
  if (*pPath != szName && OsNamesNonRegularFile(szName)) {
    *pPath = szName;
    return OsOpened{-1, kOsNotRegularFile, false, false};
  }
  std::string other;
  if (!FindCaseInsensitive(*pPath, &other)) return opened;
  *pPath = other;
  return OsOpenFile(*pPath, request);
}

int32_t OpenFile(const char* szName, const char* szDefExt, uint32_t uiMode, ErrorInfo* pError,
                 const char** pszPath) {
  const OpenRequest request = ParseOpenMode(uiMode);
  const uint32_t uiGenCode = request.fCreate ? kGenCreate : kGenOpen;
  std::string& path = LastTriedPath();
  const OsOpened opened = OpenByName(szName, szDefExt, request, &path);
  if (opened.hFile < 0) {
    return FailOpen(uiGenCode, OpenErrorCode(opened, path, request), pError, pszPath);
  }
  const char* szKept = RememberHandle(opened.hFile, path, request.fWrite, opened.fShareEnforced, request.fDenyNone);
  if (szKept == nullptr) {
    (void)OsCloseFile(opened.hFile);  // nothing went through the handle; the lack of memory is the failure
    return FailOpen(uiGenCode, kOsNoMemory, pError, pszPath);
  }
  if (pszPath != nullptr) *pszPath = szKept;
  return opened.hFile;
}

// Fails with kOsAccessDenied when the handle was opened for read-only access.
bool MayWrite(int32_t hFile) {
  const HandleFacts facts = LookUpHandle(hFile);
  if (!facts.fKnown || facts.fWrite) return true;
  SetLastOsError(kOsAccessDenied);
  return false;
}

// Sets RtOsError to a failed call's code; returns 0 for the caller's failure.
int32_t FailWith(uint32_t uiOsCode) {
  SetLastOsError(uiOsCode);
  return 0;
}

}  // namespace

namespace quoril::host {

std::string NotFoundDetail(const std::string& path) {
  const std::vector<std::string> variants = CaseVariants(path);
  if (variants.size() < 2) return std::string();
  std::string names;
  for (size_t i = 0; i < variants.size() && i < kListedCaseVariants; ++i) {
    names += (i == 0 ? "" : ", ") + variants[i];
  }
  if (variants.size() > kListedCaseVariants) {
    names += " and " + std::to_string(variants.size() - kListedCaseVariants) + " more";
  }
  return LastComponent(path) + " not found; " + names + " differ from it only in case: give one of them";
}

int32_t OpenForPlainReads(const std::string& path, uint32_t* puiOsCode) {
  const OsOpened opened = OsOpenForPlainReads(path);
  if (opened.hFile < 0) *puiOsCode = opened.uiOsCode;
  return opened.hFile;
}

extern "C" {

int32_t RtOpen(const char* szName, const char* szDefExt, uint32_t uiMode, ErrorInfo* pError,
               const char** pszPath) {
  const uint32_t uiGenCode = (uiMode & kOpenCreate) != 0 ? kGenCreate : kGenOpen;
  try {
    return OpenFile(szName, szDefExt, uiMode, pError, pszPath);
  } catch (const std::bad_alloc&) {
    return FailOpen(uiGenCode, kOsNoMemory, pError, pszPath);
  }
}

// Handles RtOpen did not hand out (or already closed) are refused with
// kOsInvalidHandle and left open: closing them would close whatever file now
// has that descriptor number.
void RtClose(int32_t hFile) {
  if (!LookUpHandle(hFile).fKnown) {
    SetLastOsError(kOsInvalidHandle);
    return;
  }
  PageDiscardFile(hFile);
  (void)ForgetHandle(hFile);  // known: looked up above
  if (const uint32_t uiOsCode = OsCloseFile(hFile); uiOsCode != kOsNone) SetLastOsError(uiOsCode);
}

int64_t RtSeek(int32_t hFile, int64_t lOffset, uint32_t uiOrigin) {
  if (uiOrigin != kSeekStart && uiOrigin != kSeekCurrent && uiOrigin != kSeekEnd) {
    SetLastOsError(kOsGeneralFailure);
    return -1;
  }
  uint32_t uiOsCode = kOsNone;
  const int64_t position = OsSeekFile(hFile, lOffset, uiOrigin, &uiOsCode);
  if (position < 0) SetLastOsError(uiOsCode);
  return position < 0 ? -1 : position;
}

uint32_t RtRead(int32_t hFile, void* pBuffer, uint32_t uiCount) {
  auto* pBytes = static_cast<unsigned char*>(pBuffer);
  uint32_t uiDone = 0;
  while (uiDone < uiCount) {
    const uint32_t uiAsk = uiCount - uiDone < kOsMaxTransfer ? uiCount - uiDone : kOsMaxTransfer;
    uint32_t uiOsCode = kOsNone;
    const int64_t got = OsReadFile(hFile, pBytes + uiDone, uiAsk, &uiOsCode);
    if (got < 0) {
      FailWith(uiOsCode);
      break;
    }
    if (got == 0) break;  // end of file
    uiDone += static_cast<uint32_t>(got);
  }
  return uiDone;
}

uint32_t RtWrite(int32_t hFile, const void* pBuffer, uint32_t uiCount) {
  if (uiCount == 0 || !MayWrite(hFile)) return 0;
  const auto* pBytes = static_cast<const unsigned char*>(pBuffer);
  uint32_t uiDone = 0;
  while (uiDone < uiCount) {
    const uint32_t uiAsk = uiCount - uiDone < kOsMaxTransfer ? uiCount - uiDone : kOsMaxTransfer;
    uint32_t uiOsCode = kOsNone;
    const int64_t put = OsWriteFile(hFile, pBytes + uiDone, uiAsk, &uiOsCode);
    if (put < 0) {
      FailWith(uiOsCode);
      break;
    }
    if (put == 0) {
      SetLastOsError(kOsDiskFull);  // a file that takes no bytes has no room
      break;
    }
    uiDone += static_cast<uint32_t>(put);
  }
  return uiDone;
}

int32_t RtTruncate(int32_t hFile, int64_t lLength) {
  if (!MayWrite(hFile)) return 0;
  if (lLength < 0) return FailWith(kOsGeneralFailure);
  const uint32_t uiOsCode = OsTruncateFile(hFile, static_cast<uint64_t>(lLength));
  return uiOsCode == kOsNone ? 1 : FailWith(uiOsCode);
}

int32_t RtCommit(int32_t hFile) {
  const uint32_t uiOsCode = OsSyncFile(hFile);
  return uiOsCode == kOsNone ? 1 : FailWith(uiOsCode);
}

}  // extern "C"

bool ShareModeEnforced(int32_t hFile) { return LookUpHandle(hFile).fShareEnforced; }

}  // namespace quoril::host
