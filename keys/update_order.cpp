// DtxUpdateOrder: the one place where an order's tree changes for a record
// (contract in keys/update_order.h).
//
// Order of work (the stages of keys/update_order.h): lock (shared), FOR
// condition, new key, the old entry and the pages its removal needs, the
// pages the insertion changes and whether the file can grow as far as it
// needs (the places kept for the change), insert the new entry, remove
// the old one when the key changed or the record left the condition,
// remember the new key as the known key, publish (shared). Every page the
// change reads before the record is written is checked: a damaged one
// refuses the whole change there. Each tree
// change is all or nothing; inserting before removing makes the whole
// update so for a change that cannot have its pages. Equal keys of a
// non-unique order stay in insertion order (each goes after the last equal
// key); a unique order keeps only the first record of a key value.
#include <cstring>

#include "base/driver.h"
#include "base/status.h"
#include "abi/host_services.h"
#include "keys/build_key.h"
#include "keys/key_cache.h"
#include "ntxfile/cursor_state.h"
#include "tree/delete_key.h"
#include "tree/descend.h"
#include "tree/entry_ranks.h"
#include "tree/find_record.h"
#include "tree/insert_key.h"
#include "tree/pages.h"
#include "tree/scan_record.h"
#include "tree/tree_page.h"
#include "keys/update_order.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "abi/coding.h"
#include "ntxfile/order_lock.h"
#include "ntxfile/tree_state.h"
#include "base/ntx_info.h"

namespace {

const char kModule[] = "DTX1";

// Raises 33/1202: the key expression or the FOR condition failed
// (uiExpectedType names the type a condition should have given, else 0).
DtxStatus KeyError(WorkArea* area, uint32_t uiExpectedType) {
  ErrorInfo error{};
  error.uiGenCode = kGenDataType;
  error.uiSubCode = kSubKeyFailed;
  error.uiExpectedType = uiExpectedType;
  Status status = DtxRaise(area, error, 0);
  return status != 0 ? status : -1;
}

// The FOR condition of the current record: 1 passes, 0 fails, -1 error
// (*puiExpectedType set when the condition gave no logical value).
int32_t EvaluateCondition(WorkArea* area, NtxInfo* order, uint32_t* puiExpectedType) {
  if (!order->fConditional) return 1;
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valForCond) != 0) return -1;
  if (area->valResult.uiType != kTypeLogical) {
    *puiExpectedType = kTypeLogical;
    return -1;
  }
  return area->valResult.value.uData != 0 ? 1 : 0;
}

// The old entry cannot be found in an order that must hold every record
// (or the walk that looks for it elsewhere meets a damaged page).
DtxStatus RaiseMissing(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  uint32_t position = 0;
  bool elsewhere = DtxScanRecord(area, order, ulRecord, &position);
  if (order->fTreeDamaged) return DtxRaiseDamagedTree(area, order);
  ErrorInfo error{};
  error.uiGenCode = elsewhere ? kGenDataType : kGenCorruption;
  error.uiSubCode = elsewhere ? kSubUnderOtherKey : kSubRecordMissing;
  error.uiFlags = 1;
  error.uiRetryFlags = 1;
  error.szFileName = RtSymbolName(order->symFullPath);
  Status status = DtxRaise(area, error, 0);
  return status != 0 ? status : -1;
}

// Where a plain insertion went: its leaf and table position.
struct InsertPlace {
  uint32_t ulPage;
  uint32_t uiIndex;
  bool fInserted;
};

// The order's known key (record and key bytes), kept aside while a search
// moves the key cache. The searches write the key length's bytes of the
// buffer, never the zeros after them: those bytes are all it keeps.
class KnownKey {
 public:
  explicit KnownKey(const NtxInfo& order) : ulRecord_(order.lKnownRec), uiKeyLen_(order.uiKeyLen) {
    std::memcpy(abKey_, order.abKnownKey, uiKeyLen_);
  }
  void PutBack(NtxInfo* order) const {
    DtxSetKnown(order, ulRecord_, abKey_, uiKeyLen_);
  }

 private:
  uint32_t ulRecord_;
  uint32_t uiKeyLen_;
  uint8_t abKey_[kKeyBufferSize];
};

// Where the descent to the new key's place ended.
enum class KeyPlace { kFound, kHeldAlready, kUnreadable };

// The new key of ulRecord (abWorkKey) as the pending entry of an insertion:
// its key length's bytes, all that the insertion reads of the key.
PendingEntry PendingNewKey(const NtxInfo& order, uint32_t ulRecord) {
  PendingEntry p;
  p.ulChild = 0;
  p.ulRecNo = ulRecord;
  std::memcpy(p.abKey, order.abWorkKey, order.uiKeyLen);
  return p;
}

// Descends to the place of the new key (abWorkKey): after the last equal
// key, or for a unique order to the key. kFound leaves the place in the
// path; kHeldAlready: a unique order holds the key value already;
// kUnreadable: the descent could not read the tree (the page cache's error
// is left set).
KeyPlace DescendToKeyPlace(WorkArea* area, NtxInfo* order) {
  DtxClearPath(order);
  uint32_t mode = order->fUnique ? kDescendExact : kDescendAfter;
  uint32_t found = DtxDescend(area, order, order->abWorkKey, order->uiKeyLen, mode, order->ulRoot);
  if (order->fUnique && found != 0) return KeyPlace::kHeldAlready;
  if (PageError() || order->uiDepth == 0) return KeyPlace::kUnreadable;
  return KeyPlace::kFound;
}

// The place of the new key: the one the room check kept, else found by a
// descent.
KeyPlace FindKeyPlace(WorkArea* area, NtxInfo* order, const OrderUpdate& update) {
  if (!update.fPlaced) return DescendToKeyPlace(area, order);
  DtxSetPathToDepth(order, update.uiPlaceDepth, update.aPlace);
  return KeyPlace::kFound;
}

// Inserts the new key of ulRecord at its place (nothing when a unique order
// holds the key value already). Returns 0 or the raised status; nothing
// changed on failure.
DtxStatus InsertNewKey(WorkArea* area, NtxInfo* order, uint32_t ulRecord, const OrderUpdate& update,
                       InsertPlace* pPlace) {
  const KeyPlace where = FindKeyPlace(area, order, update);
  if (where == KeyPlace::kHeldAlready) return 0;
  if (where == KeyPlace::kUnreadable) {
    // No place to insert at.
    return DtxRaiseTreeWrite(area, order, "__AddKey");
  }
  const PageLevel& top = order->aPath[order->uiDepth];
  *pPlace = InsertPlace{top.ulPage, top.usIndex, true};
  return DtxInsertKey(area, order, PendingNewKey(*order, ulRecord));
}

// Whether an insertion at the order's position can have its pages: the
// pages of the path it changes (held, and so checked for a change: the
// leaf alone when it has room), and when the leaf is full the pages its
// splits take from the free list and from the file's growth
// (DtxProbeGrowth). False when one cannot be had; a damaged page or free list
// has marked the tree damaged.
bool InsertionHasRoom(NtxInfo* order) {
  // A leaf with room is the only page the insertion changes: checked, not held.
  const uint8_t* leaf = ReadTreePageForChange(*order, order->aPath[order->uiDepth].ulPage);
  if (leaf == nullptr) return false;
  if (KeyCount(leaf) < order->uiMaxKeys) return true;
  HeldPages held(*order);
  uint32_t needed = 0;
  if (!DtxPagesForInsertion(order, &held, &needed)) return false;
  if (needed == 0) return true;
  const uint32_t fromFreeList = DtxFreePagesAvailable(order, needed, &held);
  if (order->fTreeDamaged) return false;
  const uint32_t fromEnd = needed - fromFreeList;
  return fromEnd == 0 || DtxProbeGrowth(order, fromEnd);
}

// The path of the old entry, taken before the new key went in.
struct SavedPath {
  uint32_t uiDepth;
  PageLevel aPath[kMaxDepth + 1];
  uint32_t ulFreeList;
  uint32_t ulFileEnd;
};

SavedPath SavePath(const NtxInfo& order) {
  SavedPath saved;  // levels 0 to uiDepth, the ones in use
  saved.uiDepth = order.uiDepth;
  std::memcpy(saved.aPath, order.aPath, (order.uiDepth + 1) * sizeof(PageLevel));
  saved.ulFreeList = order.ulFreeList;
  saved.ulFileEnd = order.ulFileEnd;
  return saved;
}

// Puts the old entry's path back after the new key went in. A plain
// insertion changed one leaf: the old entry moved one place on when it is
// there after the new key. A split takes a page and may move any entry:
// the old entry is found again.
bool RestorePath(WorkArea* area, NtxInfo* order, const SavedPath& saved, const InsertPlace& place,
                 uint32_t ulRecord) {
  bool split = order->ulFreeList != saved.ulFreeList || order->ulFileEnd != saved.ulFileEnd;
  if (split) {
    bool unreadable = false;
    return DtxFindEntry(area, order, order->abKnownKey, order->uiKeyLen, ulRecord, &unreadable) == ulRecord;
  }
  DtxSetPathToDepth(order, saved.uiDepth, saved.aPath);
  const uint32_t d = order->uiDepth;
  const PageLevel& top = order->aPath[d];
  if (place.fInserted && place.ulPage == top.ulPage) {
    if (place.uiIndex <= top.usIndex) DtxSetLevelIndex(order, d, top.usIndex + 1u);
    DtxSetLevelCount(order, d, top.usCount + 1u);
  }
  return true;
}

// True when a key change's insertion and removal each change one leaf and
// read no other page: the insertion at the place the room check kept goes
// into a leaf with room, and the old entry's leaf keeps its half page. The
// removal's leaf then stays in its frame through the insertion (the
// cache's validity window) without being held. Both leaves are checked for
// a change.
bool LeafChangesOnly(NtxInfo* order, const OrderUpdate& update) {
  if (!update.fPlaced || !DtxRemovalChangesLeafOnly(order)) return false;
  const uint8_t* leaf = ReadTreePageForChange(*order, update.aPlace[update.uiPlaceDepth].ulPage);
  return leaf != nullptr && KeyCount(leaf) < order->uiMaxKeys;
}

// The tree change for ulRecord once its new key is in abWorkKey: the new
// entry goes in first, then the old one comes out, so that a change that
// cannot have its pages leaves the order as it was: the pages the removal
// needs are held before the insertion changes anything (the insertion can
// only add pages that it changed and that stay cached), unless each of the
// two changes one leaf alone (LeafChangesOnly). An old entry that
// cannot be looked for (a page cannot be read) is a write error before
// anything changes. An old entry missing from an order that must hold it is
// raised into *pMissing and the new key inserted all the same.
DtxStatus ChangeTree(WorkArea* area, NtxInfo* order, uint32_t ulRecord, bool isNew, const OrderUpdate& update,
                     Status* pMissing) {
  const bool pass = update.fPass;
  bool changed = false;
  bool found = false;
  if (!isNew) {
    if (order->lKnownRec != ulRecord) {
      RtAssertFail("lpNtxInfo->lKnownRec == lRecord", "Attempting to update a known record", kModule, 0);
    }
    changed = RtKeyCompare(order->abWorkKey, order->abKnownKey, order->uiKeyLen) != 0;
    if (update.fOldSearched) {
      // Found before the record was written; nothing has changed the tree since.
      found = update.fOldFound;
      if (found) {
        DtxSetPathToDepth(order, update.uiOldDepth, update.aOld);
      } else {
        DtxClearPath(order);
      }
    } else {
      bool unreadable = false;
      found = DtxFindEntry(area, order, order->abKnownKey, order->uiKeyLen, ulRecord, &unreadable) == ulRecord;
      if (unreadable) return DtxRaiseTreeWrite(area, order, "__DelKey");
    }
    if (!found) {
      if (!MayLackRecords(*order)) *pMissing = RaiseMissing(area, order, ulRecord);
      isNew = pass;
    }
  }
  bool remove = found && (changed || !pass);
  bool insert = pass && (isNew || changed);
  HeldPages forRemoval(*order);
  if (remove && insert && !LeafChangesOnly(order, update) && !DtxHoldForDelete(area, order, &forRemoval)) {
    return DtxRaiseTreeWrite(area, order, "__DelKey");
  }
  SavedPath saved = SavePath(*order);
  InsertPlace place{};
  if (insert) {
    if (Status status = InsertNewKey(area, order, ulRecord, update, &place); status != 0) return status;
  }
  if (!remove) return 0;
  Status status = insert && !RestorePath(area, order, saved, place, ulRecord)
                      ? DtxRaiseTreeWrite(area, order, "__DelKey")
                      : DtxDeleteKey(area, order);
  if (status != 0 && insert) {
    RtAssertFail("DtxDeleteKey(lpNtxInfo) == 0", "the new entry of a failed update stays beside the old one",
                 kModule, 0);
  }
  return status;
}

// The record's key and FOR result as the changed tree holds them.
void RememberKey(NtxInfo* order, uint32_t ulRecord, bool fPass) {
  uint32_t n = order->uiKeyLen < kKeyBufferSize ? order->uiKeyLen + 1 : kKeyBufferSize;
  DtxSetKnown(order, ulRecord, order->abWorkKey, n);
  DtxSetKnownPass(order, ulRecord, fPass ? 1 : 0);
}

// Writes the changed pages and then the header prefix with the counter
// raised; true when both reached the file.
bool WritePagesAndPrefix(NtxInfo* order) {
  if (PageFlushFile(order->hFile, 1) == 0) return false;
  uint32_t counter = (order->usChangeCount + 1) & 0xFFFF;
  uint8_t prefix[kHeaderPrefixSize];
  PutU16Le(prefix + kHeaderFlags, HeaderFlagsOf(*order));
  PutU16Le(prefix + kHeaderChangeCount, counter);
  PutU32Le(prefix + kHeaderRoot, order->ulRoot);
  PutU32Le(prefix + kHeaderFreeList, order->ulFreeList);
  if (RtSeek(order->hFile, 0, kSeekStart) != 0 ||
      RtWrite(order->hFile, prefix, kHeaderPrefixSize) != kHeaderPrefixSize) {
    return false;
  }
  DtxRanksPublished(*order, counter);
  DtxSetChangeCount(order, counter);
  return true;
}

}  // namespace

DtxStatus DtxLockForUpdate(WorkArea* area, NtxInfo* order, OrderUpdate* pUpdate) {
  return DtxLockForChange(area, order, &pUpdate->uiReadLocksGivenUp, &pUpdate->fWriteLocked);
}

DtxStatus DtxComputeNewKey(WorkArea* area, NtxInfo* order, OrderUpdate* pUpdate) {
  uint32_t expectedType = 0;
  int32_t pass = EvaluateCondition(area, order, &expectedType);
  if (pass < 0) return KeyError(area, expectedType);
  if (DtxRecordKey(area, order, DtxWorkKeyToFill(order)) != 0) return KeyError(area, 0);
  pUpdate->fPass = pass != 0;
  return 0;
}

bool DtxKeyUnchanged(const NtxInfo& order, uint32_t ulRecord, uint32_t fNew, const OrderUpdate& update) {
  // A shared order's known key was computed from a buffer another process
  // may have overtaken; a unique or custom order may lack the record and
  // gives it an entry at this update when it can: both are searched as a
  // change. A conditional order is passed by when the record's FOR result
  // is the one GoHot kept from the buffer before the change (an entry that
  // stays, or no entry that stays none).
  if (fNew != 0 || order.fShared || order.fUnique || order.fCustom || order.lKnownRec != ulRecord) return false;
  if (order.fConditional && (order.lPassKnownRec != ulRecord || (order.fKnownPass != 0) != update.fPass)) {
    return false;
  }
  return !update.fPass || RtKeyCompare(order.abWorkKey, order.abKnownKey, order.uiKeyLen) == 0;
}

DtxStatus DtxCheckTreeForChange(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t fNew,
                                OrderUpdate* pUpdate) {
  pUpdate->fOldSearched = false;
  if (DtxKeyUnchanged(*order, ulRecord, fNew, *pUpdate)) return 0;
  const bool changed = RtKeyCompare(order->abWorkKey, order->abKnownKey, order->uiKeyLen) != 0;
  bool insert = pUpdate->fPass;
  bool remove = false;
  bool refused = false;
  // The search moves the key cache and the path; the change needs both.
  const KnownKey known(*order);
  if (fNew == 0) {
    bool unreadable = false;
    const bool found =
        DtxFindEntry(area, order, order->abKnownKey, order->uiKeyLen, ulRecord, &unreadable) == ulRecord;
    pUpdate->fOldSearched = !unreadable;
    pUpdate->fOldFound = found;
    pUpdate->uiOldDepth = found ? order->uiDepth : 0;
    if (found) std::memcpy(pUpdate->aOld, order->aPath, (order->uiDepth + 1) * sizeof(PageLevel));
    insert = pUpdate->fPass && (changed || !found);
    remove = found && (changed || !pUpdate->fPass);
    refused = unreadable;
  }
  const bool geometry = (insert || remove) && !DtxGeometryCanSplit(*order);
  if (!refused && !geometry && remove) refused = !DtxCanDelete(area, order);
  DtxClearPath(order);
  known.PutBack(order);
  if (refused) return DtxRaiseTreeWrite(area, order, "__DelKey");
  return geometry ? DtxRaiseGeometry(area, order) : DtxStatus{};
}

DtxStatus DtxCheckRoomForKey(WorkArea* area, NtxInfo* order, uint32_t fNew, OrderUpdate* pUpdate) {
  pUpdate->fPlaced = false;
  if (!pUpdate->fPass) return 0;
  if (fNew == 0 && RtKeyCompare(order->abWorkKey, order->abKnownKey, order->uiKeyLen) == 0) return 0;
  // The descent moves the key cache; the change after this one needs it.
  const KnownKey known(*order);
  bool refused = false;
  const KeyPlace where = DescendToKeyPlace(area, order);
  if (where == KeyPlace::kFound) {
    pUpdate->fPlaced = true;
    pUpdate->uiPlaceDepth = order->uiDepth;
    std::memcpy(pUpdate->aPlace, order->aPath, (order->uiDepth + 1) * sizeof(PageLevel));
    refused = !InsertionHasRoom(order);
  } else if (where == KeyPlace::kUnreadable) {
    refused = true;  // the descent met a damaged page
  }
  PageClearError(0);
  DtxClearPath(order);
  known.PutBack(order);
  return refused ? DtxRaiseTreeWrite(area, order, "__AddKey") : DtxStatus{};
}

DtxStatus DtxChangeForRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t fNew,
                             const OrderUpdate& update) {
  // The searches move the key cache; a change that fails leaves the tree
  // as it was, and the key cache as it was with it.
  if (DtxKeyUnchanged(*order, ulRecord, fNew, update)) return 0;
  const KnownKey known(*order);
  Status missing = 0;
  Status status = ChangeTree(area, order, ulRecord, fNew != 0, update, &missing);
  DtxClearPath(order);
  if (status != 0) {
    known.PutBack(order);
    return status;
  }
  RememberKey(order, ulRecord, update.fPass);
  return missing;
}

DtxStatus DtxPublishUpdate(WorkArea* area, NtxInfo* order, const OrderUpdate& update,
                           Status changeStatus) {
  // When the pages or the prefix cannot be written, the change is reported
  // as missing from the index and its unwritten pages are dropped while the
  // write lock is still held: written later (at an eviction, the close or
  // the next publish) they could land over another process's change, or
  // under a header that never names them. The header is read again, so the
  // order goes on from what the file holds; pages a split grew the file by
  // stay unused until the index is rebuilt, as the report asks.
  bool written = WritePagesAndPrefix(order);
  Status status = changeStatus;
  if (!written) {
    if (status == 0) status = DtxRaiseIndexWrite(area, order->symFullPath, "Update");
    DtxForgetCachedPages(order);
    DtxDropRanks(*order);
    // Read for the root and free list the file holds; the caches are gone either way.
    (void)DtxHeaderChanged(area, order);
  }
  DtxSetHot(order, 0);
  Status unlocked = update.fWriteLocked ? DtxWriteUnlockAfterPublish(area, order) : DtxStatus{};
  if (status == 0) status = unlocked;
  Status relocked = DtxRetakeReadLocks(area, order, update.uiReadLocksGivenUp);
  return status != 0 ? status : relocked;
}

DtxStatus DtxReleaseUnchanged(WorkArea* area, NtxInfo* order, const OrderUpdate& update) {
  Status status = update.fWriteLocked ? DtxWriteUnlockAfterPublish(area, order) : DtxStatus{};
  Status relocked = DtxRetakeReadLocks(area, order, update.uiReadLocksGivenUp);
  return status != 0 ? status : relocked;
}

DtxStatus DtxUpdateOrder(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t fNew) {
  OrderUpdate update;
  if (Status status = DtxLockForUpdate(area, order, &update); status != 0) return status;
  Status prepared = DtxComputeNewKey(area, order, &update);
  if (prepared == 0) prepared = DtxCheckTreeForChange(area, order, ulRecord, fNew, &update);
  if (prepared == 0) prepared = DtxCheckRoomForKey(area, order, fNew, &update);
  if (prepared != 0) {
    (void)DtxReleaseUnchanged(area, order, update);  // the key or room failure is the one to report
    return prepared;
  }
  Status status = DtxChangeForRecord(area, order, ulRecord, fNew, update);
  if (order->fShared) return DtxPublishUpdate(area, order, update, status);
  return status;
}
