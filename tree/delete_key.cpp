// Key deletion and rebalancing (contract in tree/delete_key.h).
//
// The removal always happens in a leaf: an internal key is first replaced
// by its predecessor, the last key of its left subtree. A page left with
// fewer than the half page of keys (other than the root) is merged with a
// sibling when both fit in one page, else keys move over from the sibling;
// merges repeat upward, and an emptied root hands its role to its only child.
#include <cstring>

#include "abi/host_services.h"
#include "base/status.h"
#include "tree/delete_key.h"
#include "ntxfile/cursor_state.h"
#include "tree/descend.h"
#include "tree/insert_key.h"
#include "tree/pages.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "ntxfile/tree_state.h"

namespace {

void CopyEntryTo(PendingEntry* pOut, const uint8_t* page, uint32_t k, uint32_t uiKeyLen) {
  pOut->ulRecNo = RecNo(page, k);
  std::memcpy(pOut->abKey, KeyBytes(page, k), uiKeyLen);
}

void SetKeyOf(uint8_t* page, uint32_t k, uint32_t ulRecNo, const uint8_t* pKey, uint32_t uiKeyLen) {
  SetRecNo(page, k, ulRecNo);
  std::memcpy(KeyBytes(page, k), pKey, uiKeyLen);
}

// Takes table position k out of a page of n keys: positions k+1..n move
// down one and the freed slot goes to position n.
void RemovePosition(uint8_t* page, uint32_t k, uint32_t n) {
  uint32_t slot = EntryOffset(page, k);
  for (uint32_t j = k; j < n; ++j) SetEntryOffset(page, j, EntryOffset(page, j + 1));
  SetEntryOffset(page, n, slot);
}

// Opens table position 0 of a page of b keys with its free slot b + 1.
void OpenFront(uint8_t* page, uint32_t b) {
  uint32_t slot = EntryOffset(page, b + 1);
  for (uint32_t j = b + 1; j > 0; --j) SetEntryOffset(page, j, EntryOffset(page, j - 1));
  SetEntryOffset(page, 0, slot);
}

// Appends key q of rt to lf, whose a keys are followed by its rightmost
// entry: that entry takes the key and keeps its child, and the next entry
// becomes the rightmost with the child that follows key q in rt.
void AppendFrom(uint8_t* lf, uint32_t* a, const uint8_t* rt, uint32_t q, uint32_t uiKeyLen) {
  SetKeyOf(lf, *a, RecNo(rt, q), KeyBytes(rt, q), uiKeyLen);
  SetChild(lf, *a + 1, Child(rt, q + 1));
  ++*a;
}

// Level d's parent side: which pages are the left and right siblings and
// where the separator between them stands.
struct Siblings {
  uint32_t ulLeft;
  uint32_t ulRight;
  uint32_t uiSep;     // separator's position in the parent
  bool fUnderLeft;    // the underfull page is the left one
};

Siblings ChooseSibling(NtxInfo* order, const uint8_t* parent, uint32_t ulUnder) {
  uint32_t j = order->aPath[order->uiDepth].usIndex;
  uint32_t m = KeyCount(parent);
  if (j >= m) {
    DtxSetLevelIndex(order, order->uiDepth, m - 1);
    return Siblings{Child(parent, m - 1), ulUnder, m - 1, false};
  }
  return Siblings{ulUnder, Child(parent, j + 1), j, true};
}

// Moves keys from the front of rt to the end of lf until lf holds t keys;
// rt's next key becomes the separator (into *pSep).
void ShiftLeft(NtxInfo* order, uint8_t* lf, uint32_t a, uint8_t* rt, uint32_t b, uint32_t t, PendingEntry* pSep) {
  uint32_t moved = t - a;
  for (uint32_t q = 0; q < moved; ++q) AppendFrom(lf, &a, rt, q, order->uiKeyLen);
  CopyEntryTo(pSep, rt, moved, order->uiKeyLen);
  for (uint32_t k = 0; k + moved + 1 <= b; ++k) {
    uint32_t s = EntryOffset(rt, k);
    SetEntryOffset(rt, k, EntryOffset(rt, moved + 1 + k));
    SetEntryOffset(rt, moved + 1 + k, s);
  }
  SetKeyCount(lf, t);
  SetKeyCount(rt, b - moved - 1);
}

// Moves keys from the end of lf to the front of rt one at a time until lf
// holds t + 1 keys; lf's key t becomes the separator (into *pSep).
void ShiftRight(NtxInfo* order, uint8_t* lf, uint32_t a, uint8_t* rt, uint32_t b, uint32_t t, PendingEntry* pSep) {
  while (a > t + 1) {
    OpenFront(rt, b);
    SetChild(rt, 1, Child(lf, a));
    SetKeyOf(rt, 0, RecNo(lf, a - 1), KeyBytes(lf, a - 1), order->uiKeyLen);
    --a;
    ++b;
  }
  SetChild(rt, 0, Child(lf, t + 1));
  CopyEntryTo(pSep, lf, t, order->uiKeyLen);
  SetKeyCount(lf, t);
  SetKeyCount(rt, b);
}

// The root at level 1 has no key left: its only child becomes the root.
void HandOverRoot(NtxInfo* order, uint8_t* root) {
  uint32_t child = Child(root, 0);
  if (child == 0) return;  // an empty root leaf stays the root
  uint32_t ulRoot = order->ulRoot;
  DtxSetRoot(order, child);
  DtxFreePage(order, root, ulRoot);
}

// Pulls the separator at sib.uiSep out of a parent of m keys; the entry
// that followed it now leads to the left page.
PendingEntry PullSeparator(NtxInfo* order, uint8_t* parent, uint32_t uiParentLevel, const Siblings& sib,
                           uint32_t m) {
  PendingEntry separator{};
  CopyEntryTo(&separator, parent, sib.uiSep, order->uiKeyLen);
  RemovePosition(parent, sib.uiSep, m);
  SetChild(parent, sib.uiSep, sib.ulLeft);
  SetKeyCount(parent, m - 1);
  DtxSetLevelCount(order, uiParentLevel, m - 1);
  return separator;
}

// Puts the separator at the end of lf (the underfull page is the left one)
// or at the front of rt, its child marked as moved; *pA and *pB are the
// two key counts.
void JoinSeparator(const NtxInfo& order, const Siblings& sib, const PendingEntry& sep, uint8_t* lf, uint32_t* pA,
                   uint8_t* rt, uint32_t* pB) {
  if (sib.fUnderLeft) {
    SetKeyOf(lf, *pA, sep.ulRecNo, sep.abKey, order.uiKeyLen);
    SetChild(lf, *pA + 1, Child(rt, 0));
    SetChild(rt, 0, kMovedChild);
    ++*pA;
  } else {
    OpenFront(rt, *pB);
    SetKeyOf(rt, 0, sep.ulRecNo, sep.abKey, order.uiKeyLen);
    SetChild(rt, 0, kMovedChild);
    ++*pB;
  }
}

// One step of rebalancing at the level above the underfull page, on pages
// the plan holds. Returns true when a merge left the parent one key
// shorter (the caller goes on).
bool RebalanceOnce(NtxInfo* order, HeldPages* pHeld) {
  uint32_t ulUnder = order->aPath[order->uiDepth].ulPage;
  DtxPopLevel(order);
  const uint32_t d = order->uiDepth;
  const PageLevel& parentLevel = order->aPath[d];
  uint8_t* parent = pHeld->TreePage(parentLevel.ulPage);
  Siblings sib = ChooseSibling(order, parent, ulUnder);
  uint8_t* lf = pHeld->TreePage(sib.ulLeft);
  uint8_t* rt = pHeld->TreePage(sib.ulRight);
  PageMarkDirty(order->hFile, parentLevel.ulPage);
  PageMarkDirty(order->hFile, sib.ulLeft);
  PageMarkDirty(order->hFile, sib.ulRight);
  const uint32_t m = KeyCount(parent);
  PendingEntry separator = PullSeparator(order, parent, d, sib, m);
  uint32_t a = KeyCount(lf);
  uint32_t b = KeyCount(rt);
  JoinSeparator(*order, sib, separator, lf, &a, rt, &b);
  if (a + b <= order->uiMaxKeys) {
    for (uint32_t q = 0; q < b; ++q) AppendFrom(lf, &a, rt, q, order->uiKeyLen);
    SetKeyCount(lf, a);
    DtxFreePage(order, rt, sib.ulRight);
    return true;
  }
  uint32_t t = (a + b - 1) / 2;
  if (a <= t) {
    ShiftLeft(order, lf, a, rt, b, t, &separator);
  } else {
    ShiftRight(order, lf, a, rt, b, t, &separator);
  }
  // The separator goes back where s was, into a parent that has just lost
  // a key: a plain insertion on a held page.
  separator.ulChild = sib.ulRight;
  DtxSetLevelIndex(order, d, sib.uiSep);
  DtxInsertIntoRoom(order, parent, sib.uiSep, m - 1, separator);
  return false;
}

// True when ulPage is the page of one of the path's levels 1 to d.
bool OnPath(const NtxInfo& order, uint32_t d, uint32_t ulPage) {
  for (uint32_t level = 1; level <= d; ++level) {
    if (order.aPath[level].ulPage == ulPage) return true;
  }
  return false;
}

// Holds every page the rebalancing from level uiDepth will touch: per
// level the parent and the sibling, upward while merges leave the parent
// underfull, and the root when it is left without a key. False when one
// cannot be had. The order is not changed.
bool PlanRebalance(NtxInfo* order, HeldPages* pHeld) {
  uint32_t d = order->uiDepth;
  uint32_t count = order->aPath[d].usCount;
  while (d > 1 && count < order->uiHalfKeys) {
    const PageLevel& parentLevel = order->aPath[d - 1];
    const uint8_t* parent = pHeld->TreePage(parentLevel.ulPage);
    if (parent == nullptr || pHeld->TreePage(order->aPath[d].ulPage) == nullptr) return false;
    uint32_t m = KeyCount(parent);
    if (m == 0 || parentLevel.usIndex > m) return false;  // the path does not fit the page
    uint32_t j = parentLevel.usIndex;
    const uint32_t ulSibling = j >= m ? Child(parent, m - 1) : Child(parent, j + 1);
    if (OnPath(*order, d, ulSibling)) {
      DtxNoteDamagedTree(*order);  // a child pointer back up the tree: merging it would lose pages
      return false;
    }
    const uint8_t* sibling = pHeld->TreePage(ulSibling);
    if (sibling == nullptr) return false;
    if (count + 1 + KeyCount(sibling) > order->uiMaxKeys) return true;  // keys move over; stop
    count = m - 1;
    --d;
  }
  if (d == 1 && count == 0) return pHeld->TreePage(order->aPath[1].ulPage) != nullptr;
  return true;
}

// The rebalancing itself, on held pages; cannot fail.
void Rebalance(NtxInfo* order, HeldPages* pHeld) {
  while (order->uiDepth > 0) {
    const PageLevel& level = order->aPath[order->uiDepth];
    if (level.usCount >= order->uiHalfKeys && order->uiDepth > 1) return;
    if (order->uiDepth == 1) {
      if (level.usCount == 0) {
        PageMarkDirty(order->hFile, level.ulPage);
        HandOverRoot(order, pHeld->TreePage(level.ulPage));
      }
      return;
    }
    if (!RebalanceOnce(order, pHeld)) return;
  }
}

// Holds the pages of path levels uiFrom to uiDepth; false when one cannot be had.
bool HoldPath(const NtxInfo* order, uint32_t uiFrom, HeldPages* pHeld) {
  for (uint32_t level = uiFrom; level <= order->uiDepth; ++level) {
    if (pHeld->TreePage(order->aPath[level].ulPage) == nullptr) return false;
  }
  return true;
}

// Takes table position k out of the leaf at the top of the path.
void RemoveFromLeaf(NtxInfo* order, uint8_t* leaf) {
  const uint32_t d = order->uiDepth;
  uint32_t n = KeyCount(leaf);
  PageMarkDirty(order->hFile, order->aPath[d].ulPage);
  RemovePosition(leaf, order->aPath[d].usIndex, n);
  SetKeyCount(leaf, n - 1);
  DtxSetLevelCount(order, d, n - 1);
  DtxSetLevelIndex(order, d, n - 1);
}

}  // namespace

DtxStatus DtxRebalance(WorkArea* area, NtxInfo* order) {
  HeldPages held(*order);
  if (!PlanRebalance(order, &held)) return DtxRaiseTreeWrite(area, order, "__DelKey");
  DtxSetHot(order, 1);
  Rebalance(order, &held);
  return 0;
}

bool DtxHoldForDelete(WorkArea* area, NtxInfo* order, HeldPages* pHeld) {
  const uint32_t d = order->uiDepth;
  if (d == 0) return false;
  // The walk below moves the position and the key cache; both come back.
  PageLevel path[kMaxDepth + 1];
  std::memcpy(path, order->aPath, sizeof path);
  const uint32_t knownRec = order->lKnownRec;
  uint8_t knownKey[kKeyBufferSize];  // the key length's bytes: all a descent writes
  std::memcpy(knownKey, order->abKnownKey, order->uiKeyLen);
  // The levels above the key are not held: the search that found the key
  // has just read them, and they stay in the cache's validity window.
  const uint8_t* page = pHeld->TreePage(order->aPath[d].ulPage);
  const uint32_t k = order->aPath[d].usIndex;
  bool held = page != nullptr && k < KeyCount(page);
  if (held && Child(page, k) != 0) {
    // The predecessor's leaf and the pages above it, as the deletion finds them.
    held = DtxDescend(area, order, nullptr, 0, kDescendLast, Child(page, k)) != 0 && HoldPath(order, d + 1, pHeld);
  }
  if (held && order->uiDepth > 1) {
    const uint8_t* leaf = pHeld->TreePage(order->aPath[order->uiDepth].ulPage);
    DtxSetLevelCount(order, order->uiDepth, KeyCount(leaf) - 1);
    held = PlanRebalance(order, pHeld);
  }
  DtxSetWholePath(order, d, path);
  DtxSetKnown(order, knownRec, knownKey, order->uiKeyLen);
  return held;
}

namespace {

// A removal from a leaf that keeps at least its half page (or is the root)
// changes that leaf alone: it is read checked for a change, with no page
// held. The leaf at the top of the path when the key at its position is
// such a removal, else null; *pfUnusable is set when the page cannot be had.
uint8_t* LeafThatStaysHalfFull(NtxInfo* order, bool* pfUnusable) {
  const uint32_t d = order->uiDepth;
  const PageLevel& level = order->aPath[d];
  uint8_t* page = ReadTreePageForChange(*order, level.ulPage);
  *pfUnusable = page == nullptr;
  if (page == nullptr) return nullptr;
  const uint32_t n = KeyCount(page);
  if (level.usIndex >= n || Child(page, level.usIndex) != 0) return nullptr;
  return d == 1 || n - 1 >= order->uiHalfKeys ? page : nullptr;
}

}  // namespace

bool DtxRemovalChangesLeafOnly(NtxInfo* order) {
  bool unusable = false;
  return order->uiDepth > 0 && LeafThatStaysHalfFull(order, &unusable) != nullptr;
}

bool DtxCanDelete(WorkArea* area, NtxInfo* order) {
  if (order->uiDepth == 0) return false;
  bool unusable = false;
  if (LeafThatStaysHalfFull(order, &unusable) != nullptr) return true;
  if (unusable) return false;
  HeldPages held(*order);
  return DtxHoldForDelete(area, order, &held);
}

DtxStatus DtxDeleteKey(WorkArea* area, NtxInfo* order) {
  const uint32_t d = order->uiDepth;
  if (d > 0) {
    bool unusable = false;
    if (uint8_t* leaf = LeafThatStaysHalfFull(order, &unusable)) {
      DtxSetHot(order, 1);
      RemoveFromLeaf(order, leaf);
      return 0;
    }
    if (unusable) return DtxRaiseTreeWrite(area, order, "__DelKey");
  }
  HeldPages held(*order);
  uint8_t* page = d == 0 ? nullptr : held.TreePage(order->aPath[d].ulPage);
  uint32_t k = d == 0 ? 0 : order->aPath[d].usIndex;
  if (page == nullptr || k >= KeyCount(page)) return DtxRaiseTreeWrite(area, order, "__DelKey");
  uint8_t* leaf = page;
  uint32_t child = Child(page, k);
  if (child != 0) {
    // The internal key is replaced by its predecessor, which is then removed.
    if (DtxDescend(area, order, nullptr, 0, kDescendLast, child) == 0) {
      return DtxRaiseTreeWrite(area, order, "__DelKey");
    }
    leaf = held.TreePage(order->aPath[order->uiDepth].ulPage);
    if (leaf == nullptr) return DtxRaiseTreeWrite(area, order, "__DelKey");
  }
  const PageLevel& leafLevel = order->aPath[order->uiDepth];
  if (leafLevel.usIndex >= KeyCount(leaf)) return DtxRaiseTreeWrite(area, order, "__DelKey");
  // Plan the rebalancing on the counts the removal will leave.
  const PageLevel saved = leafLevel;
  DtxSetLevelCount(order, order->uiDepth, KeyCount(leaf) - 1);
  bool planned = order->uiDepth == 1 || PlanRebalance(order, &held);
  DtxSetLevel(order, order->uiDepth, saved);
  if (!planned) return DtxRaiseTreeWrite(area, order, "__DelKey");
  // From here on nothing can fail: every page is held.
  DtxSetHot(order, 1);
  if (child != 0) {
    PageMarkDirty(order->hFile, order->aPath[d].ulPage);
    SetKeyOf(page, k, RecNo(leaf, leafLevel.usIndex), KeyBytes(leaf, leafLevel.usIndex), order->uiKeyLen);
  }
  RemoveFromLeaf(order, leaf);
  if (order->aPath[order->uiDepth].usCount < order->uiHalfKeys && order->uiDepth > 1) Rebalance(order, &held);
  return 0;
}
