// The many-readers lock protocol on an index file (table and states in
// ntxfile/index_lock.h). The try counters count failed attempts, so that a
// user can see how contended a file is.
#include "ntxfile/index_lock.h"

#include "abi/host_services.h"
#include "base/driver.h"

namespace {

uint32_t Not(uint32_t x) { return 0xFFFFFFFFu - x; }

bool LockByte(int32_t hFile, uint32_t ulOffset) { return RtLockRegion(hFile, ulOffset, 1) != 0; }
bool UnlockByte(int32_t hFile, uint32_t ulOffset) { return RtUnlockRegion(hFile, ulOffset, 1) != 0; }

bool HeldElsewhere() { return RtOsError() == kOsSharingViolation; }

// Tries the gate up to ulTries times without waiting; counts failures.
bool TakeGate(const LockInfo* pInfo, uint32_t* pFailures) {
  for (uint32_t i = 0; i < pInfo->ulTries; ++i) {
    if (LockByte(pInfo->hFile, GateOffset(pInfo->ulBase))) return true;
    ++*pFailures;
  }
  return false;
}

uint32_t SeedFromClock() {
  SystemTime now{};
  RtGetSystemTime(&now);
  return now.uiMillisecond + 100 * now.uiSecond + 6000 * now.uiMinute + 360000 * now.uiHour;
}

}  // namespace

uint32_t SlotReservationOffset(uint32_t ulSlot) { return Not(ulSlot + 1); }
uint32_t GateOffset(uint32_t ulBase) { return Not(1025 * ulBase + 1026); }
uint32_t ReaderByteOffset(uint32_t ulBase, uint32_t ulSlot) {
  return Not(1025 * ulBase + ulSlot + 1027);
}
uint32_t WriterRangeOffset(uint32_t ulBase) { return Not(1025 * ulBase + 2052); }

uint32_t NextSlotCandidate(uint32_t v) {
  uint32_t w = v == 0 ? 1 : v;
  return (w * kSlotMultiplier + 1) % (kSlotsPerSpace + 1);
}

extern "C" uint32_t IndexLockInit(LockInfo* pInfo) {
  pInfo->ulSlot = 0;
  uint32_t v = SeedFromClock();
  bool reserved = false;
  for (uint32_t attempt = 0; attempt < kSlotAttempts && !reserved; ++attempt) {
    v = NextSlotCandidate(v);
    if (v == 0) continue;
    reserved = LockByte(pInfo->hFile, SlotReservationOffset(v));
    if (!reserved && !HeldElsewhere()) return 0;
  }
  if (!reserved && v == 0) v = NextSlotCandidate(v);
  // The sequence runs in short cycles (one of only 25 slots): before waiting
  // on the last candidate, every slot is tried once, so that a process never
  // waits while other slots are free.
  for (uint32_t s = 1; s <= kSlotsPerSpace && !reserved; ++s) {
    reserved = LockByte(pInfo->hFile, SlotReservationOffset(s));
    if (reserved) v = s;
    if (!reserved && !HeldElsewhere()) return 0;
  }
  // Every slot is taken: wait on the last candidate for the lock's tries,
  // then give up (the opener reports that no reader slot is free).
  for (uint32_t i = 0; i < pInfo->ulTries && !reserved; ++i) {
    reserved = LockByte(pInfo->hFile, SlotReservationOffset(v));
    if (!reserved && !HeldElsewhere()) return 0;
  }
  if (!reserved) return 0;
  pInfo->ulSlot = v;
  DriverLockTries() = LockTries{};
  return 1;
}

// A reader needs a slot of its own: slot 0's "reader byte" lies outside the
// writer range, so a writer would not see that reader. Without one (a
// reservation that failed, also below) a slot is reserved first.
extern "C" uint32_t IndexReadLock(LockInfo* pInfo) {
  if (pInfo->ulSlot == 0 && IndexLockInit(pInfo) == 0) return 0;
  if (!TakeGate(pInfo, &DriverLockTries().ulRead)) return 0;
  bool reading = LockByte(pInfo->hFile, ReaderByteOffset(pInfo->ulBase, pInfo->ulSlot));
  UnlockByte(pInfo->hFile, GateOffset(pInfo->ulBase));
  if (reading) return 1;
  // Another process reads on our slot: give it up and reserve a fresh one.
  ++DriverLockTries().ulRead;
  UnlockByte(pInfo->hFile, SlotReservationOffset(pInfo->ulSlot));
  (void)IndexLockInit(pInfo);  // no slot now (ulSlot 0): the next read lock reserves one first
  return 0;
}

extern "C" uint32_t IndexReadUnlock(LockInfo* pInfo) {
  return UnlockByte(pInfo->hFile, ReaderByteOffset(pInfo->ulBase, pInfo->ulSlot)) ? 1 : 0;
}

extern "C" uint32_t IndexWriteLock(LockInfo* pInfo) {
  if (!TakeGate(pInfo, &DriverLockTries().ulWrite)) return 0;
  uint32_t attempts = pInfo->ulTries > kWriterTriesBase ? pInfo->ulTries - kWriterTriesBase : 0;
  for (uint32_t i = 0; i < attempts; ++i) {
    if (RtLockRegion(pInfo->hFile, WriterRangeOffset(pInfo->ulBase), kWriterRangeLength)) return 1;
    ++DriverLockTries().ulWrite;
  }
  UnlockByte(pInfo->hFile, GateOffset(pInfo->ulBase));
  return 0;
}

extern "C" uint32_t IndexWriteUnlock(LockInfo* pInfo) {
  RtUnlockRegion(pInfo->hFile, WriterRangeOffset(pInfo->ulBase), kWriterRangeLength);
  return UnlockByte(pInfo->hFile, GateOffset(pInfo->ulBase)) ? 1 : 0;
}

extern "C" uint32_t IndexLockExit(LockInfo* pInfo) {
  return UnlockByte(pInfo->hFile, SlotReservationOffset(pInfo->ulSlot)) ? 1 : 0;
}

extern "C" uint32_t GetHPLockTries(uint32_t uiKind) {
  return uiKind == kTriesRead ? DriverLockTries().ulRead : DriverLockTries().ulWrite;
}

extern "C" uint32_t IndLockOffset(const LockInfo* pInfo, uint32_t uiKind) {
  return uiKind == kLockKindReader ? ReaderByteOffset(pInfo->ulBase, pInfo->ulSlot)
                                   : GateOffset(pInfo->ulBase);
}
