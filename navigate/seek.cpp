// The seek of a value in an order (contract in navigate/seek.h).
//
// Steps: build the key into abWorkKey, choose how many bytes to compare
// (a string's own length; under the prefix setting one sentinel byte more),
// descend, position the area and pass hidden records, decide whether the
// record found carries the value, then for a find-last seek go to the last
// visible record of the equal keys. The read lock of a shared order is held
// from before the key is built until the area is positioned.
#include "navigate/seek.h"

#include <cstring>

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/build_key.h"
#include "navigate/move_frame.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "navigate/scope.h"
#include "tree/descend.h"
#include "tree/step.h"
#include "tree/tree_page.h"

namespace {

// Sentinel bytes placed after a short string under the prefix setting: low
// makes the descent stop before the keys that begin with the string, high
// after them (in an ascending order; a descending order swaps them).
constexpr uint8_t kSentinelLow = 0x01;
constexpr uint8_t kSentinelHigh = 0xFF;

// How one seek compares.
struct SeekPlan {
  uint32_t uiLen = 0;       // bytes of the value's key: a string's length (at most the key length)
  uint32_t uiCmpLen = 0;    // bytes the descent compares: uiLen, +1 with a sentinel; 0 becomes the key length
  bool fSentinel = false;   // a sentinel byte follows the string in abWorkKey
  bool fSoftAsked = false;  // the caller's soft flag
  bool fSoft = false;       // the descent is soft (asked, or forced by the sentinel)
  bool fLast = false;       // find-last
  bool fHide = false;       // the host may hide records
};

uint8_t SentinelFor(const NtxInfo& order, bool fLast) {
  bool high = fLast != (order.fDescend != 0);
  return high ? kSentinelHigh : kSentinelLow;
}

int32_t Sign(int32_t c) { return (c > 0) - (c < 0); }

bool Matches(const uint8_t* pKey, const uint8_t* pSeek, uint32_t uiLen) {
  return RtKeyCompare(pKey, pSeek, uiLen) == 0;
}

SeekPlan PlanSeek(WorkArea* area, NtxInfo* order, const SeekInfo& info) {
  SeekPlan plan;
  plan.fSoftAsked = info.fSoft != 0;
  plan.fSoft = plan.fSoftAsked;
  plan.fLast = info.fFindLast != 0;
  plan.fHide = MayHideRecords(area);
  const ValueItem& item = *info.pValue;
  plan.uiLen = order->uiKeyLen;
  if (IsStringType(item.uiType)) plan.uiLen = item.uiLen < order->uiKeyLen ? item.uiLen : order->uiKeyLen;
  plan.uiCmpLen = plan.uiLen;
  if (item.uiType == kTypeString && RtPrefixSetting() && plan.uiLen < order->uiKeyLen) {
    DtxSetWorkKeyByte(order, plan.uiLen, SentinelFor(*order, plan.fLast));
    plan.uiCmpLen = plan.uiLen + 1;
    plan.fSentinel = true;
    plan.fSoft = true;
  }
  if (plan.uiCmpLen == 0) plan.uiCmpLen = order->uiKeyLen;
  return plan;
}

// The seek's two keys, kept apart from the order's abWorkKey, which a seek
// made while hidden records are passed (a go top under a scope) rebuilds.
struct SeekKeys {
  uint8_t abDescent[kKeyBufferSize];  // what the descent compares (with the sentinel)
  uint8_t abValue[kKeyBufferSize];    // the value's key alone
};

uint32_t Descend(WorkArea* area, NtxInfo* order, const SeekPlan& plan, const SeekKeys& keys) {
  DtxClearPath(order);
  return DtxDescend(area, order, keys.abDescent, plan.uiCmpLen, plan.fSoft ? kDescendSoft : kDescendExact,
                    order->ulRoot);
}

// Whether the key the area stands on agrees with the seek key on its first
// uiLen bytes. After a first-match sentinel a host comparison that is not
// bytewise may order a matching key after the sentinel; the second test
// asks the comparison with the sentinel bytes in place.
bool AgreesWithSeek(const NtxInfo& order, const SeekPlan& plan, const uint8_t* pSeek) {
  const uint32_t len = plan.uiLen;
  const int32_t c = Sign(RtKeyCompare(pSeek, order.abKnownKey, len));
  if (c == 0) return true;
  if (!plan.fSentinel || plan.fLast) return false;
  uint8_t seek[kKeyBufferSize];
  uint8_t known[kKeyBufferSize];
  std::memcpy(seek, pSeek, kKeyBufferSize);
  std::memcpy(known, order.abKnownKey, kKeyBufferSize);
  // Each probe: the two bytes put at position uiLen, the sign c must have,
  // and the sign the longer comparison must then give.
  struct Probe {
    uint8_t bSeek, bKnown;
    int32_t iFirst, iSecond;
  };
  const Probe ascending[2] = {{kSentinelLow, kSentinelHigh, 1, -1}, {kSentinelHigh, kSentinelLow, -1, 1}};
  const Probe descending[2] = {{kSentinelHigh, kSentinelLow, -1, 1}, {kSentinelLow, kSentinelHigh, 1, -1}};
  for (const Probe& p : order.fDescend ? descending : ascending) {
    seek[len] = p.bSeek;
    known[len] = p.bKnown;
    if (c == p.iFirst && Sign(RtKeyCompare(seek, known, len + 1)) == p.iSecond) return true;
  }
  return false;
}

// From the position after the run of keys that begin with the string (r the
// descent's result, 0 past the last key): the record of the key before it
// when that key begins with the string, else 0 (the path is then lost).
uint32_t LastOfPrefixRun(WorkArea* area, NtxInfo* order, uint32_t r, const SeekPlan& plan, const uint8_t* pSeek) {
  if (r == 0) {
    DtxClearPath(order);
    r = DtxDescend(area, order, nullptr, 0, kDescendLast, order->ulRoot);
  } else {
    r = DtxStep(area, order, 0, -1);
  }
  // The run may go on past the bottom scope: its last key inside counts.
  while (r != 0 && AfterBottomScope(*order, order->abKnownKey)) r = DtxStep(area, order, 0, -1);
  if (r == 0 || BeforeTopScope(*order, order->abKnownKey)) return 0;  // no key of the run is inside
  return Matches(order->abKnownKey, pSeek, plan.uiLen) ? r : 0;
}

// Find-last from a record with the seek value: forward while the keys stay
// equal (and inside the bottom scope), then back to the last such key.
uint32_t LastOfEqualKeys(WorkArea* area, NtxInfo* order, const SeekPlan& plan, const SeekKeys& keys) {
  for (;;) {
    if (DtxStep(area, order, 0, 1) == 0) {
      DtxClearPath(order);
      return DtxDescend(area, order, nullptr, 0, kDescendLast, order->ulRoot);
    }
    if (!Matches(order->abKnownKey, keys.abDescent, plan.uiCmpLen) ||
        AfterBottomScope(*order, order->abKnownKey)) {
      return DtxStep(area, order, 0, -1);
    }
  }
}

// The tree work of the seek, under the read lock: the area ends on the
// record found (or at its end position); returns the found flag and stores
// the first failing positioning status.
bool SeekUnderLock(WorkArea* area, NtxInfo* order, const SeekPlan& plan, const SeekKeys& keys, Status* pStatus) {
  const uint8_t* pSeek = keys.abValue;
  uint32_t r = Descend(area, order, plan, keys);
  if (plan.fSentinel && plan.fLast) {
    // The descent stopped after the run of keys that begin with the string:
    // its last key is the one before.
    if (uint32_t last = LastOfPrefixRun(area, order, r, plan, pSeek); last != 0) {
      *pStatus = FirstFailure(*pStatus, GoToKeyRecord(area, order, last));
      if (plan.fHide) *pStatus = FirstFailure(*pStatus, PassHidden(area, order, -1));
      if (area->fPositioned && Matches(order->abKnownKey, pSeek, plan.uiLen)) return true;
    }
    r = Descend(area, order, plan, keys);  // no visible key begins with the string
  }
  // A short value may be reached first by keys before the top scope (in a
  // descending order): the seek goes on from the first key inside.
  const bool intoScope = r != 0 && BeforeTopScope(*order, order->abKnownKey);
  if (intoScope) r = DtxFirstKeyInScopes(area, order);
  *pStatus = FirstFailure(*pStatus, GoToKeyRecord(area, order, r));
  if (plan.fHide) *pStatus = FirstFailure(*pStatus, PassHidden(area, order, 1));
  if (!area->fPositioned) return false;
  // An exact descent without hidden records has proved the key already.
  bool found = !plan.fHide && !plan.fSoft && !intoScope ? true : AgreesWithSeek(*order, plan, pSeek);
  if (!found && !plan.fSoftAsked) {
    *pStatus = FirstFailure(*pStatus, ParentGoTo(area, 0));
    return false;
  }
  if (plan.fLast && !plan.fSentinel) {
    r = LastOfEqualKeys(area, order, plan, keys);
    *pStatus = FirstFailure(*pStatus, GoToKeyRecord(area, order, r));
    // The last equal key's record may be hidden: back to the last visible one.
    if (plan.fHide) *pStatus = FirstFailure(*pStatus, PassHidden(area, order, -1));
  }
  return found;
}

}  // namespace

DtxStatus DtxRaiseSeekValue(WorkArea* area) {
  ErrorInfo error{};
  error.uiGenCode = kGenDataType;
  error.uiSubCode = kSubSeekValue;
  return DtxRaise(area, error, 0);
}

int32_t BuildSeekKey(WorkArea* area, const NtxInfo& order, ValueItem* pItem, uint8_t* pDest) {
  pItem->uiLen = order.uiKeyLen;
  pItem->uiDec = order.uiKeyDec;
  const bool convert = !area->fNoSeekConvert && RtSeekConvSetting(1, 0, 0) != 0;
  return DtxBuildKey(pItem, order.uiKeyLen, order.uiKeyDec, pDest,
                     convert ? KeyConversion::kSeek : KeyConversion::kNone);
}

DtxStatus DtxSeekOrder(WorkArea* area, NtxInfo* order, SeekInfo* pInfo) {
  ColdStep(area);
  if (Status status = TakeReadLock(area, order); status != 0) return status;
  if (order->fShared) DtxForgetKnown(order);
  if (BuildSeekKey(area, *order, pInfo->pValue, DtxWorkKeyToFill(order)) != 0) {
    Status unlocked = ReleaseReadLock(area, order);
    return FirstFailure(DtxRaiseSeekValue(area), unlocked);
  }
  SeekKeys keys;
  std::memcpy(keys.abValue, order->abWorkKey, kKeyBufferSize);
  const SeekPlan plan = PlanSeek(area, order, *pInfo);
  std::memcpy(keys.abDescent, order->abWorkKey, kKeyBufferSize);
  Status status = 0;
  bool found = SeekUnderLock(area, order, plan, keys, &status);
  DtxSetWorkKey(order, keys.abValue, kKeyBufferSize);
  // A damaged page met on the way is raised: no key is reported missing
  // because a page could not be read.
  if (order->fTreeDamaged) {
    status = EndOnDamage(area, order, status);
    found = false;
  }
  if (area->fPositioned && OutsideScopes(*order, order->abKnownKey)) {
    status = FirstFailure(status, ParentGoTo(area, 0));
    found = false;
  }
  if (!area->fPositioned) DtxClearPath(order);
  status = FirstFailure(status, ReleaseReadLock(area, order));
  area->fBof = area->ulRecCount == 0 ? 1 : 0;
  area->fFound = found ? 1 : 0;
  return status;
}
