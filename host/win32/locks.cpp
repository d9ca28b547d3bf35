// The byte-range locks of host/platform.h with LockFileEx and UnlockFileEx.
// A Win32 lock belongs to the handle, as the runtime's locks must, but it
// conflicts with the handle's own locks and can be released only as it was
// taken. So each handle's ranges are kept here:
//  (1) locking a range the handle holds already succeeds without a call
//      (locks do not nest);
//  (2) unlocking releases every range the handle holds inside the range
//      asked for; none held is success;
//  (3) a range that overlaps one the handle holds without being equal is
//      refused like another handle's lock (kOsSharingViolation): unlike the
//      POSIX locks, Win32 locks of one handle neither merge nor split.
//  (4) a handle of an exclusive open holds the format's lock bytes
//      (host/win32/files.cpp, NoteFormatLocksOf): a range inside them is
//      held already, so locking it succeeds without a call and unlocking it
//      releases nothing, as a POSIX lock inside one the handle holds would
//      merge with it.
// Every lock is exclusive; a read-only handle takes it too. A closing handle
// drops its ranges (ForgetLocksOf); closing releases its Win32 locks.
#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "abi/host_services.h"
#include "host/platform.h"
#include "host/share_modes.h"
#include "host/win32/win32_errors.h"
#include "host/win32/win32_handles.h"

namespace quoril::host {

namespace {

using Range = std::pair<uint64_t, uint64_t>;  // offset, length

struct HeldLocks {
  std::mutex mutex;
  std::map<int32_t, std::set<Range>> ranges;  // by handle
  std::map<int32_t, FormatLocks> formatLocks;  // by handle, those that hold some
};

bool Inside(uint64_t ulOffset, uint64_t ulLength, uint64_t ulFirst, uint64_t ulCount) {
  return ulOffset >= ulFirst && ulLength <= ulCount && ulOffset - ulFirst <= ulCount - ulLength;
}

bool InsideFormatLocks(const FormatLocks& held, uint64_t ulOffset, uint64_t ulLength) {
  return (held.fLow && Inside(ulOffset, ulLength, kFormatLockLow, kFormatLockLowLength)) ||
         (held.fHigh && Inside(ulOffset, ulLength, kFormatLockHigh, kFormatLockHighLength));
}

HeldLocks& Held() {
  static HeldLocks held;
  return held;
}

OVERLAPPED At(uint64_t ulOffset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(ulOffset);
  at.OffsetHigh = static_cast<DWORD>(ulOffset >> 32);
  return at;
}

DWORD Low(uint64_t ul) { return static_cast<DWORD>(ul); }
DWORD High(uint64_t ul) { return static_cast<DWORD>(ul >> 32); }

}  // namespace

OsResult OsLockRange(int32_t hFile, uint64_t ulOffset, uint64_t ulLength) {
  HeldLocks& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  const Range range{ulOffset, ulLength};
  const auto found = held.ranges.find(hFile);
  if (found != held.ranges.end() && found->second.count(range) != 0) return kOsNone;
  const auto format = held.formatLocks.find(hFile);
  if (format != held.formatLocks.end() && InsideFormatLocks(format->second, ulOffset, ulLength)) return kOsNone;
  const HANDLE h = Win32HandleOf(hFile);
  if (h == INVALID_HANDLE_VALUE) return kOsInvalidHandle;
  OVERLAPPED at = At(ulOffset);
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, Low(ulLength), High(ulLength),
                  &at)) {
    const uint32_t uiOsCode = LastWin32Error();
    return uiOsCode == kOsLockViolation ? kOsSharingViolation : uiOsCode;
  }
  try {
    held.ranges[hFile].insert(range);
  } catch (...) {
    OVERLAPPED again = At(ulOffset);
    UnlockFileEx(h, 0, Low(ulLength), High(ulLength), &again);
    return kOsNoMemory;
  }
  return kOsNone;
}

OsResult OsUnlockRange(int32_t hFile, uint64_t ulOffset, uint64_t ulLength) {
  HeldLocks& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  const auto found = held.ranges.find(hFile);
  if (found == held.ranges.end()) return kOsNone;
  const HANDLE h = Win32HandleOf(hFile);
  if (h == INVALID_HANDLE_VALUE) return kOsInvalidHandle;
  const uint64_t ulEnd = ulOffset + ulLength;
  std::set<Range>& ranges = found->second;
  for (auto it = ranges.lower_bound(Range{ulOffset, 0}); it != ranges.end() && it->first < ulEnd;) {
    if (it->second > ulEnd - it->first) {
      ++it;  // reaches past the range asked for: kept
      continue;
    }
    OVERLAPPED at = At(it->first);
    if (!UnlockFileEx(h, 0, Low(it->second), High(it->second), &at)) return LastWin32Error();
    it = ranges.erase(it);
  }
  if (ranges.empty()) held.ranges.erase(found);
  return kOsNone;
}

void ForgetLocksOf(int32_t hFile) {
  HeldLocks& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  held.ranges.erase(hFile);
  held.formatLocks.erase(hFile);
}

void NoteFormatLocksOf(int32_t hFile, FormatLocks formatLocks) {
  HeldLocks& held = Held();
  std::lock_guard<std::mutex> guard(held.mutex);
  held.formatLocks[hFile] = formatLocks;
}

}  // namespace quoril::host
