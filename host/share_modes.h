// Share modes (exclusive, deny-none) on POSIX, emulated with
// open-file-description locks on a reserved byte range of every file the
// host opens. (The Windows build gets them from the share flags of
// CreateFile, host/win32/files.cpp; the range stays reserved there too, so
// that byte-range locks behave alike.)
//
// THE RESERVED RANGE: kShareLockLength bytes from kShareLockOffset (4 GiB).
// A deny-none opener holds a read lock on it, an exclusive opener (and every
// create) a write lock, for as long as its handle is open. Two openers whose
// locks conflict cannot both hold the file: the later open fails with
// kOsSharingViolation (32). The range lies above every other lock of ours and
// of the legacy programs, which lock only below 4 GiB (32-bit offsets):
//
//   range                         who locks it
//   1000000000 .. ~2000000000     table record, file and append locks (.dbf)
//   1000000000 (one byte)         the host's exclusive index lock (index file)
//   0xFFFFF3FA .. 0xFFFFFFFE      the index files' reader/writer protocol
//   0x1_0000_0000 + 16 bytes      share modes (this module)
//
// The locks are open-file-description locks (F_OFD_SETLK): they belong to one
// handle, so two handles of one process conflict as two processes do, and
// closing one handle never drops the locks of another. Classic POSIX record
// locks and flock are never used (closing any descriptor would drop every lock
// the process holds on the file; over NFS flock becomes a whole-file lock).
//
// A file system that cannot lock at this offset (the lock call fails with
// EINVAL, EOVERFLOW, ENOLCK or EOPNOTSUPP) opens the file WITHOUT share-mode
// enforcement; ShareModeEnforced (host/files.h) then says so, so that the
// runtime can warn. A descriptor that could only be opened read-only cannot
// hold a write lock: an exclusive open of it takes the read lock, which keeps
// out exclusive openers and creators with writable descriptors but neither
// deny-none openers nor other read-only descriptors, and it counts as not
// enforced.
//
// THE FORMAT'S LOCK BYTES. Share modes do not cross builds: a Windows
// program (under Wine on this machine, or through a Samba share) never sees
// the lock at 4 GiB, and its own share modes live in Wine's or Samba's
// server, which this build never sees. What both sides do see are the byte-
// range locks below 4 GiB, which Wine and Samba map to POSIX locks on the
// same file. So an exclusive opener with a writable descriptor also holds
// write locks on every lock byte that a sharing user of the formats takes:
// [kFormatLockLow, + kFormatLockLowLength) (the table's record, file and
// append locks, the memo lock, the exclusive index lock) and
// [kFormatLockHigh, + kFormatLockHighLength) (the index files' reader
// slots, gate and writer range, and the exclusive index lock of header flag
// 0x10). A program that shares the file then meets a held lock at its first
// read or change, and waits or reports it, instead of working beside an
// exclusive writer; one that holds such a lock (a reader slot is held for as
// long as a sharing program has an index open) makes the exclusive open
// fail with kOsSharingViolation. The exclusive opener itself never locks
// these bytes (exclusive tables and orders take no locks), so nothing of its
// own unlocks them before the handle closes.
//
// Callers: the POSIX OsOpenFile (host/posix/files.cpp) takes the lock (the
// Win32 one, host/win32/files.cpp, locks the format's lock bytes alone);
// host/locks.cpp refuses byte-range locks that would touch the reserved range.
#pragma once

#include <cstdint>

namespace quoril::host {

constexpr uint64_t kShareLockOffset = 0x1'0000'0000;  // first reserved byte
constexpr uint64_t kShareLockLength = 16;             // reserved bytes
constexpr uint64_t kFormatLockLow = 1000000000;       // table, memo and exclusive index locks
constexpr uint64_t kFormatLockLowLength = 1000000000;
constexpr uint64_t kFormatLockHigh = 0xFFFFF3FA;      // the index reader/writer protocol, to 4 GiB
constexpr uint64_t kFormatLockHighLength = kShareLockOffset - kFormatLockHigh;

// The share lock a handle holds on the reserved range.
enum class ShareLock {
  kNone,   // not enforced: the file system cannot lock there
  kRead,   // read lock: deny-none, or exclusive on a read-only descriptor
  kWrite,  // write lock: exclusive or create
};

// Outcome of TakeShareLock.
enum class ShareOutcome {
  kHeld,      // *pHeld says which lock the handle now holds (kNone = not enforced)
  kConflict,  // another handle holds a conflicting lock; nothing is held
  kFailed,    // the lock call failed otherwise; errno says why, nothing is held
};

// Takes the share lock of a freshly opened descriptor without waiting: a read
// lock when fDenyNone, else a write lock (a read lock when the descriptor is
// read-only), and with a write lock also the format's lock bytes (above);
// a lock of another handle on any of them is a conflict, and nothing is
// then held. REQUIRES: fd is open and holds no lock on the reserved range.
// POSIX build only (host/posix/share_modes.cpp).
[[nodiscard]] ShareOutcome TakeShareLock(int fd, bool fDenyNone, ShareLock* pHeld);

// True when [ulOffset, ulOffset + ulLength) meets the reserved range.
bool OverlapsShareLockRange(uint64_t ulOffset, uint64_t ulLength);

}  // namespace quoril::host
