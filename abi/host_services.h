// The services that the host runtime provides to the index driver. The
// driver reaches files, memory, locks, the page cache, values and settings
// only through these functions; host/ implements them, over POSIX
// (host/posix/) or Win32 (host/win32/).
//
// All functions have C linkage and never throw. File handles are 32-bit,
// -1 = none. Text results are owned by the host; each declaration says how
// long a returned pointer stays valid.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/values.h"

constexpr uint32_t kPageSize = 1024;     // page-cache frame and index page size
constexpr uint32_t kMaxPathText = 260;   // longest path text, terminating zero included

// File open modes of RtOpen: one access value ORed with one sharing value,
// or kOpenCreate alone.
enum OpenMode : uint32_t {
  kOpenReadOnly = 0x0000,
  kOpenReadWrite = 0x0002,
  kShareExclusive = 0x0010,
  kShareDenyNone = 0x0040,
  kOpenCreate = 0x1000,  // new empty file for reading and writing (an existing one is truncated)
};

// Operating-system error codes reported by RtOsError and RtOpen (Windows numbering).
enum OsError : uint32_t {
  kOsNone = 0,
  kOsFileNotFound = 2,
  kOsPathNotFound = 3,
  kOsTooManyFiles = 4,
  kOsAccessDenied = 5,
  kOsInvalidHandle = 6,
  kOsNoMemory = 8,
  kOsWriteProtect = 19,
  kOsSharingViolation = 32,
  kOsLockViolation = 33,
  kOsDiskFull = 112,
  kOsInvalidName = 123,
  kOsAlreadyExists = 183,
  kOsGeneralFailure = 31,
};

// Seek origins of RtSeek.
enum SeekOrigin : uint32_t { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

extern "C" {

// ---- memory and text ----
// RtAlloc returns a zero-filled block, or null when the system refuses the
// memory: the caller checks, undoes what it had begun and fails with "out of
// memory" (general code 31, subcode 1315, OsError kOsNoMemory). RtFree
// accepts null.
void* RtAlloc(uint32_t uiSize);
void RtFree(void* pBlock);
void RtMemCopy(void* pDst, const void* pSrc, uint32_t uiCount);
void RtStrCopy(char* szDst, const char* szSrc);

// ---- files ----
// Opens szName, adding szDefExt when the name has no extension. On success
// returns the handle and *pszPath addresses the path used (valid until the
// handle is closed). On failure returns -1, fills pError's uiGenCode (20
// create, 21 open) and uiOsCode, and *pszPath addresses the path tried
// (valid until the next RtOpen). pError and pszPath may be null.
int32_t RtOpen(const char* szName, const char* szDefExt, uint32_t uiMode, ErrorInfo* pError,
               const char** pszPath);
void RtClose(int32_t hFile);
// Returns the new position, or -1 on failure.
int64_t RtSeek(int32_t hFile, int64_t lOffset, uint32_t uiOrigin);
// Return the bytes moved (less than asked at end of file or on failure).
uint32_t RtRead(int32_t hFile, void* pBuffer, uint32_t uiCount);
uint32_t RtWrite(int32_t hFile, const void* pBuffer, uint32_t uiCount);
// Return nonzero on success.
int32_t RtTruncate(int32_t hFile, int64_t lLength);
int32_t RtCommit(int32_t hFile);
// The error of the last failing file or lock call (OsError), 0 = none.
uint32_t RtOsError(void);
// The identity of an open file, whatever name it was opened under: its
// device and file number. Returns nonzero on success; on failure the words
// are untouched and RtOsError tells why. Two handles with equal identities
// are the same file (a second name, a link, another spelling of the path).
int32_t RtFileIdentity(int32_t hFile, uint64_t* pulDevice, uint64_t* pulFileNumber);

// ---- byte-range locks (never wait; nonzero = success) ----
int32_t RtLockRegion(int32_t hFile, uint64_t ulOffset, uint64_t ulLength);
int32_t RtUnlockRegion(int32_t hFile, uint64_t ulOffset, uint64_t ulLength);
// The host's exclusive index lock, for index files without the many-readers protocol.
int32_t IndexExclLock(LockInfo* pInfo);
int32_t IndexExclUnlock(LockInfo* pInfo);
// Attempts the host makes for a lock of the given kind.
uint32_t GetLockTries(uint32_t uiKind);

// ---- page cache: 1024-byte pages keyed by (file, offset) ----
// Return the page's frame. After a failure they set the error that PageError
// reports and return a zero-filled scratch frame, never null. A frame stays
// valid and in place until at least kPageValidWindow other distinct pages
// have been handed out since (held pages until PageDrop).
uint8_t* PageRead(int32_t hFile, uint32_t ulOffset, uint32_t uiSize);
uint8_t* PageWrite(int32_t hFile, uint32_t ulOffset, uint32_t uiSize);
uint8_t* PageNew(int32_t hFile, uint32_t ulOffset, uint32_t uiSize);
void PageMarkDirty(int32_t hFile, uint32_t ulOffset);
uint8_t* PageHold(int32_t hFile, uint32_t ulOffset, uint32_t uiSize);
void PageDrop(uint8_t* pPage);
// Writes the file's modified pages back; keep 0 also drops all its pages.
// Returns nonzero when every write succeeded.
int32_t PageFlushFile(int32_t hFile, uint32_t uiKeep);
// Forgets every cached page of the file, modified or not, without writing
// any: for pages that another process has made stale. A held page leaves
// the cache too (nobody finds it again) but its frame stays intact until
// its last PageDrop.
void PageDiscardFile(int32_t hFile);
int32_t PageError(void);
void PageClearError(uint32_t uiUnused);
// The driver's mark word kept with the cached page (hFile, ulOffset), or
// null when the page is not cached. The cache sets it to 0 whenever the
// frame's bytes come from the file or are zeroed for a new page, and never
// changes it otherwise, so a mark the driver stored says something of the
// bytes it has seen. The address stays valid as long as the page's frame.
uint32_t* PageMarkOf(int32_t hFile, uint32_t ulOffset);

// ---- values and symbols ----
int32_t RtKeyCompare(const void* pA, const void* pB, uint32_t uiCount);
// Right-aligned number text of the given width and decimals, as STR() prints
// it. The text is valid until the next __Str call.
const char* __Str(const ValueItem* pNumber, const ValueItem* pWidth, const ValueItem* pDecimals);
// YYYYMMDD, or eight blanks for a blank date. Valid until the next call.
const char* RtDateString(uint32_t ulDate);
// In-place capable code-page conversions (OEM to ANSI and back).
void RtStringConvert(char* szDst, const char* szSrc, uint32_t uiCount);
void RtStringConvertBack(char* szDst, const char* szSrc, uint32_t uiCount);
// A string value (data word) holding a copy of szText, owned by the host's
// result pool (host/values.h says when the pool is emptied).
uintptr_t RtStringValue(const char* szText);
void RtItemHold(HostValue* pValue, uint32_t uiA, uint32_t uiB);
void RtItemRelease(HostValue* pValue);
// Interned, case-insensitive names; symbols live as long as the runtime.
HostSymbol RtSymbol(const char* szName);
const char* RtSymbolName(HostSymbol sym);
uintptr_t RtSymbolValue(HostSymbol sym);
HostSymbol RtFieldSym(const char* szName);
int32_t RtIsIdentifier(const char* szText, uint32_t uiLen);
// Splits a path: drive, directory and base name buffers of kMaxPathText
// bytes, the extension buffer of 8 bytes (the dot included).
void RtSplitPath(const char* szPath, char* szDrive, char* szDir, char* szBase, char* szExt);

// ---- settings ----
void RtGetSetting(uint32_t uiId, uint32_t* pOut /* two words */);
int32_t RtHideSetting(void);
int32_t RtSeekConvSetting(uint32_t uiA, uint32_t uiB, uint32_t uiC);
int32_t RtPrefixSetting(void);

// ---- clock ----
struct SystemTime {
  uint32_t uiHour;         // 0 to 23, UTC
  uint32_t uiMinute;       // 0 to 59
  uint32_t uiSecond;       // 0 to 59
  uint32_t uiMillisecond;  // 0 to 999
};
// The current UTC time of day.
void RtGetSystemTime(SystemTime* pTime);

// ---- registration and diagnostics ----
// target[i] := own[i] when own[i] is not null, else base[i].
void RtInstallMethods(MethodPtr* pTarget, const MethodPtr* pBase, const MethodPtr* pOwn,
                      uint32_t uiCount);
// Reports a failed internal check; the caller goes on.
void RtAssertFail(const char* szExpr, const char* szMessage, const char* szModule, uint32_t uiLine);
// Tells the host that an index could not be updated for a record change.
void RtOrderUpdateFailed(uint32_t uiA, uint32_t uiB, uint32_t uiC);

}  // extern "C"

// Settings the driver reads through RtGetSetting.
enum SettingId : uint32_t {
  kSettingTableFlag = 44,       // mark new tables and F fields for the legacy runtime
  kSettingMultiReader = 106,    // new indexes use the many-readers lock protocol
  kSettingHighLockOffset = 107, // new indexes report lock offset 0xFFFFFFFF
};

// The page cache keeps a handed-out frame valid at least this long.
constexpr uint32_t kPageValidWindow = 16;
