// The locks of a shared table: record locks, the file lock, the append lock
// and the memo allocation lock, all as byte-range locks through RtLockRegion
// (never waiting: each is tried GetLockTries(kTableLockKind) times in a row,
// which takes a few milliseconds at most; waiting for a lock another process
// holds is the error policy's business, which retries within the lock
// timeout). Exclusive tables take none of them. Callers: DbfTable, DbtFile.
//
// LOCK LAYOUT (offsets of the lock space, not bytes of data; every range
// lies below 2^31, far from the share-mode range at 4 GiB that only RtOpen
// locks, host/share_modes.h):
//
//   FILE   OFFSET                 LENGTH       LOCK
//   .dbf   1000000000             1            append lock: held while the
//                                              record count is read and
//                                              rewritten (Append, header
//                                              writes of a shared table)
//   .dbf   1000000000 + r         1            record lock of record r,
//                                              1 <= r <= kDbfMaxRecords
//   .dbf   1000000000             1000000000   file lock: covers the append
//                                              lock and every record lock
//   .dbt   1000000000             1            memo lock: held while a memo
//                                              is placed at the next free
//                                              block (memo.h, invariant 2)
//
// A lock belongs to the handle (open-file-description locks, host/locks.cpp),
// so two tables open on one file in one process exclude each other as two
// processes do. A handle's own locks merge: the file lock taken over held
// record locks absorbs them, and its release releases them all.
//
// STATES AND TRANSITIONS (one table, shared):
//
//   state     call                      next      OS calls
//   none      LockRecord(r)             records   lock 1e9+r
//   records   LockRecord(r)             records   lock 1e9+r (none if held)
//   records   UnlockRecord(r)           records   unlock 1e9+r (none if not held)
//   none,     LockFile                  file      lock [1e9, 2e9); the record
//   records                                       locks are absorbed
//   file      LockRecord, UnlockRecord  file      none (the file lock covers them)
//   file      UnlockFile, UnlockAll     none      unlock [1e9, 2e9)
//   records   UnlockAll                 none      unlock each 1e9+r
//   none,     Append, header write      same      lock 1e9, ..., unlock 1e9
//   records                                       (Append adds 1e9+new record)
//   file      Append, header write      file      none for the append lock
//
// A lock is released only after a hot buffer that needs it was committed.
#include <algorithm>
#include <thread>

#include "abi/host_services.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"

namespace quoril::host {

namespace {

constexpr uint64_t kLockBase = 1000000000;        // append lock; record r at kLockBase + r
constexpr uint64_t kFileLockLength = 1000000000;  // the file lock: [kLockBase, kLockBase + this)
constexpr uint64_t kAppendLockLength = 1;
constexpr uint32_t kTableLockKind = 0;  // GetLockTries kind of table locks

static_assert(kLockBase + kDbfMaxRecords < kLockBase + kFileLockLength);

}  // namespace

bool LockRegionWithTries(int32_t hFile, uint64_t ulOffset, uint64_t ulLength, uint32_t* pOsCode) {
  const uint32_t tries = std::max<uint32_t>(1, GetLockTries(kTableLockKind));
  for (uint32_t k = 0; k < tries; ++k) {
    if (k != 0) std::this_thread::yield();
    if (RtLockRegion(hFile, ulOffset, ulLength)) return true;
    *pOsCode = RtOsError();
    if (*pOsCode != kOsSharingViolation) return false;
  }
  return false;
}

bool DbfTable::IsRecordLocked(uint32_t recNo) const {
  if (!options_.fShared || fFileLocked_) return true;
  return std::binary_search(lockedRecords_.begin(), lockedRecords_.end(), recNo);
}

uint32_t DbfTable::LockRecordInFile(uint32_t recNo) {
  if (IsRecordLocked(recNo)) return 0;
  uint32_t os = 0;
  if (!LockRegionWithTries(hTable_, kLockBase + recNo, 1, &os)) {
    return Fail(kGenLock, kDbfSubLockRecord, "lock",
                "record " + std::to_string(recNo) + " is locked by another handle", os);
  }
  lockedRecords_.insert(std::upper_bound(lockedRecords_.begin(), lockedRecords_.end(), recNo),
                        recNo);
  return 0;
}

uint32_t DbfTable::LockRecord(uint32_t recNo) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "lock", "the table is not open");
  if (recNo == 0 || recNo > kDbfMaxRecords) {
    return Fail(kGenArgument, kDbfSubLockRecord, "lock",
                "record " + std::to_string(recNo) + " cannot be locked");
  }
  if (IsRecordLocked(recNo)) return 0;
  uint32_t status = LockRecordInFile(recNo);
  // Another process may have changed the record before we held it.
  if (status == 0 && recNo == ulRecNo_ && !AtEnd() && !fHot_)
    status = LoadRecord(recNo, false, false);
  return status;
}

uint32_t DbfTable::UnlockRecord(uint32_t recNo) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "unlock", "the table is not open");
  if (!options_.fShared || fFileLocked_) return 0;
  const auto it = std::lower_bound(lockedRecords_.begin(), lockedRecords_.end(), recNo);
  if (it == lockedRecords_.end() || *it != recNo) return 0;
  if (recNo == ulRecNo_) {
    const uint32_t status = Commit();
    if (status != 0) return status;
  }
  RtUnlockRegion(hTable_, kLockBase + recNo, 1);
  lockedRecords_.erase(it);
  return 0;
}

uint32_t DbfTable::LockFile() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "lock", "the table is not open");
  if (!options_.fShared || fFileLocked_) return 0;
  uint32_t os = 0;
  if (!LockRegionWithTries(hTable_, kLockBase, kFileLockLength, &os)) {
    return Fail(kGenLock, kDbfSubLockFile, "lock", "another handle holds a lock on the table", os);
  }
  fFileLocked_ = true;
  lockedRecords_.clear();  // absorbed by the file lock
  return 0;
}

uint32_t DbfTable::UnlockFile() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "unlock", "the table is not open");
  if (!fFileLocked_) return 0;
  const uint32_t status = Commit();
  if (status != 0) return status;
  RtUnlockRegion(hTable_, kLockBase, kFileLockLength);
  fFileLocked_ = false;
  return 0;
}

uint32_t DbfTable::UnlockAll() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "unlock", "the table is not open");
  if (fFileLocked_) return UnlockFile();
  if (lockedRecords_.empty()) return 0;
  const uint32_t status = Commit();
  if (status != 0) return status;
  for (uint32_t recNo : lockedRecords_) RtUnlockRegion(hTable_, kLockBase + recNo, 1);
  lockedRecords_.clear();
  return 0;
}

uint32_t DbfTable::TakeAppendLock() {
  if (fFileLocked_) return 0;
  uint32_t os = 0;
  if (!LockRegionWithTries(hTable_, kLockBase, kAppendLockLength, &os)) {
    return Fail(kDbfGenAppendLock, kDbfSubLockAppend, "append",
                "another handle holds the append lock", os);
  }
  return 0;
}

void DbfTable::ReleaseAppendLock() {
  if (!fFileLocked_) RtUnlockRegion(hTable_, kLockBase, kAppendLockLength);
}

}  // namespace quoril::host
