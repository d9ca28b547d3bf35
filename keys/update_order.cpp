// DtxUpdateOrder: the one place where an order's tree changes for a record
// (contract in keys/update_order.h).
//
// Order of work: lock (shared), FOR condition, new key, remove the old
// entry when the key changed or the record left the condition, insert the
// new one, remember it as the known key, publish (shared). Equal keys of a
// non-unique order stay in insertion order (each goes after the last equal
// key); a unique order keeps only the first record of a key value.
#include <cstring>

#include "base/driver.h"
#include "abi/host_services.h"
#include "keys/build_key.h"
#include "keys/key_cache.h"
#include "tree/tree_change.h"
#include "keys/update_order.h"
#include "tree/descend.h"
#include "ntxfile/header.h"
#include "abi/coding.h"
#include "ntxfile/order_lock.h"
#include "base/ntx_info.h"

namespace {

const char kModule[] = "DTX1";

// Locks taken for the update, so that a failure can give them back.
struct UpdateLocks {
  uint32_t uiReadLocksGivenUp = 0;
  bool fWriteLocked = false;
};


// Gives the restored lock state back after a failure, then raises 33/1202.
Status KeyError(WorkArea* area, NtxInfo* order, const UpdateLocks& locks) {
  PendingError().uiGenCode = kGenDataType;
  PendingError().uiSubCode = kSubKeyFailed;
  Status status = DtxRaise(area, 0);
  if (locks.fWriteLocked) (void)DtxWriteUnlock(area, order);
  for (uint32_t i = 0; i < locks.uiReadLocksGivenUp; ++i) (void)DtxReadLock(area, order);
  return status;
}

// Takes the write lock, giving up read locks the caller holds. False when
// the lock could not be had.
bool LockForUpdate(WorkArea* area, NtxInfo* order, UpdateLocks* locks) {
  if (order->fMultiReader) {
    while (order->uiReadLocks > 0) {
      if (DtxReadUnlock(area, order) != 0) return false;
      ++locks->uiReadLocksGivenUp;
    }
  }
  if (DtxWriteLock(area, order) != 0) return false;
  locks->fWriteLocked = true;
  return true;
}

// The FOR condition of the current record: 1 passes, 0 fails, -1 error.
int32_t EvaluateCondition(WorkArea* area, NtxInfo* order) {
  if (!order->fConditional) return 1;
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valForCond) != 0) return -1;
  if (area->valResult.uiType != kTypeLogical) {
    PendingError().uiExpectedType = kTypeLogical;
    return -1;
  }
  return area->valResult.value.uData != 0 ? 1 : 0;
}

// The old entry cannot be found in an order that must hold every record.
Status RaiseMissing(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  uint32_t position = 0;
  bool elsewhere = DtxScanRecord(area, order, ulRecord, &position);
  ErrorInfo& error = PendingError();
  error.uiGenCode = elsewhere ? kGenDataType : kGenCorruption;
  error.uiSubCode = elsewhere ? kSubUnderOtherKey : kSubRecordMissing;
  error.uiFlags = 1;
  error.uiRetryFlags = 1;
  return DtxRaise(area, 0);
}

// Inserts the new key of ulRecord at its place (nothing when a unique order
// holds the key value already, or when the place cannot be found).
void InsertNewKey(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  PendingEntry& p = Pending();
  p.ulChild = 0;
  p.ulRecNo = ulRecord;
  std::memcpy(p.abKey, order->abWorkKey, order->uiKeyLen);
  order->uiDepth = 0;
  uint32_t mode = order->fUnique ? kDescendExact : kDescendAfter;
  uint32_t found = DtxDescend(area, order, p.abKey, order->uiKeyLen, mode, order->ulRoot);
  if (order->fUnique && found != 0) return;
  // The descent could not read the tree: no place to insert at.
  if (PageError() || order->uiDepth == 0) {
    PageClearError(0);
    return;
  }
  (void)DtxInsertKey(area, order);
}

// Publishes a shared update: pages written, counter up, header prefix
// written directly, write lock released, read locks taken again.
Status Publish(WorkArea* area, NtxInfo* order, const UpdateLocks& locks) {
  (void)PageFlushFile(order->hFile, 1);
  PageClearError(0);
  order->usChangeCount = (order->usChangeCount + 1) & 0xFFFF;
  uint8_t prefix[kHeaderPrefixSize];
  PutU16Le(prefix + kHeaderFlags, HeaderFlagsOf(*order));
  PutU16Le(prefix + kHeaderChangeCount, order->usChangeCount);
  PutU32Le(prefix + kHeaderRoot, order->ulRoot);
  PutU32Le(prefix + kHeaderFreeList, order->ulFreeList);
  (void)RtSeek(order->hFile, 0, kSeekStart);
  (void)RtWrite(order->hFile, prefix, kHeaderPrefixSize);
  order->fHot = 0;
  Status status = DtxWriteUnlock(area, order);
  if (order->fMultiReader) {
    for (uint32_t i = 0; i < locks.uiReadLocksGivenUp; ++i) {
      status = DtxReadLock(area, order);
      if (status == -1) return -1;
    }
  }
  return status;
}

void RememberKey(NtxInfo* order, uint32_t ulRecord) {
  uint32_t n = order->uiKeyLen < kKeyBufferSize ? order->uiKeyLen + 1 : kKeyBufferSize;
  std::memcpy(order->abKnownKey, order->abWorkKey, n);
  order->lKnownRec = ulRecord;
}

}  // namespace

Status DtxUpdateOrder(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t fNew) {
  UpdateLocks locks;
  if (order->fShared && !LockForUpdate(area, order, &locks)) return KeyError(area, order, locks);
  int32_t pass = EvaluateCondition(area, order);
  if (pass < 0) return KeyError(area, order, locks);
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr) != 0 ||
      DtxBuildKey(&area->valResult, order->uiKeyLen, order->uiKeyDec, order->abWorkKey) != 0) {
    return KeyError(area, order, locks);
  }
  bool isNew = fNew != 0;
  bool changed = false;
  Status missing = 0;
  if (!isNew) {
    if (order->lKnownRec != ulRecord) {
      RtAssertFail("lpNtxInfo->lKnownRec == lRecord", "Attempting to update a known record", kModule, 0);
    }
    changed = RtKeyCompare(order->abWorkKey, order->abKnownKey, order->uiKeyLen) != 0;
    bool found = DtxFindRecord(area, order, order->abKnownKey, order->uiKeyLen, ulRecord) == ulRecord;
    if (found) {
      if (changed || !pass) DtxDeleteKey(area, order);
    } else {
      if (!MayLackRecords(*order)) missing = RaiseMissing(area, order, ulRecord);
      isNew = pass != 0;
    }
  }
  if (!pass) {
    order->uiDepth = 0;
    order->fHot = 1;
  } else if (isNew || changed) {
    InsertNewKey(area, order, ulRecord);
    order->uiDepth = 0;
    order->fHot = 1;
  }
  order->uiDepth = 0;
  RememberKey(order, ulRecord);
  if (order->fShared) return Publish(area, order, locks);
  return missing;
}
