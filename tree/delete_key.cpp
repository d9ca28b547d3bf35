// Key deletion and rebalancing (contract in tree/tree_change.h).
//
// The removal always happens in a leaf: an internal key is first replaced
// by its predecessor, the last key of its left subtree. A page left with
// fewer than the half page of keys (other than the root) is merged with a
// sibling when both fit in one page, else keys move over from the sibling;
// merges repeat upward, and an emptied root hands its role to its only child.
#include <cstring>

#include "abi/host_services.h"
#include "tree/tree_change.h"
#include "tree/descend.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"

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
  PageLevel& level = order->aPath[order->uiDepth];
  uint32_t j = level.usIndex;
  uint32_t m = KeyCount(parent);
  if (j >= m) {
    level.usIndex = static_cast<uint16_t>(m - 1);
    return Siblings{Child(parent, m - 1), ulUnder, m - 1, false};
  }
  return Siblings{ulUnder, Child(parent, j + 1), j, true};
}

// Moves keys from the front of rt to the end of lf until lf holds t keys;
// rt's next key becomes the separator (in Pending()).
void ShiftLeft(NtxInfo* order, uint8_t* lf, uint32_t a, uint8_t* rt, uint32_t b, uint32_t t) {
  uint32_t moved = t - a;
  for (uint32_t q = 0; q < moved; ++q) AppendFrom(lf, &a, rt, q, order->uiKeyLen);
  CopyEntryTo(&Pending(), rt, moved, order->uiKeyLen);
  for (uint32_t k = 0; k + moved + 1 <= b; ++k) {
    uint32_t s = EntryOffset(rt, k);
    SetEntryOffset(rt, k, EntryOffset(rt, moved + 1 + k));
    SetEntryOffset(rt, moved + 1 + k, s);
  }
  SetKeyCount(lf, t);
  SetKeyCount(rt, b - moved - 1);
}

// Moves keys from the end of lf to the front of rt one at a time until lf
// holds t + 1 keys; lf's key t becomes the separator (in Pending()).
void ShiftRight(NtxInfo* order, uint8_t* lf, uint32_t a, uint8_t* rt, uint32_t b, uint32_t t) {
  while (a > t + 1) {
    OpenFront(rt, b);
    SetChild(rt, 1, Child(lf, a));
    SetKeyOf(rt, 0, RecNo(lf, a - 1), KeyBytes(lf, a - 1), order->uiKeyLen);
    --a;
    ++b;
  }
  SetChild(rt, 0, Child(lf, t + 1));
  CopyEntryTo(&Pending(), lf, t, order->uiKeyLen);
  SetKeyCount(lf, t);
  SetKeyCount(rt, b);
}

// The root at level 1 has no key left: its only child becomes the root.
void HandOverRoot(NtxInfo* order) {
  uint32_t ulRoot = order->ulRoot;
  uint8_t* root = WriteTreePage(*order, ulRoot);
  if (root == nullptr) return;
  uint32_t child = Child(root, 0);
  if (child == 0) return;  // an empty root leaf stays the root
  order->ulRoot = child;
  DtxFreePage(order, root, ulRoot);
}

// One step of rebalancing at the level above the underfull page. Returns
// true when a merge left the parent one key shorter (the caller goes on).
bool RebalanceOnce(WorkArea* area, NtxInfo* order) {
  uint32_t ulUnder = order->aPath[order->uiDepth].ulPage;
  --order->uiDepth;
  PageLevel& parentLevel = order->aPath[order->uiDepth];
  uint8_t* parent = WriteTreePage(*order, parentLevel.ulPage);
  if (parent == nullptr || KeyCount(parent) == 0) return false;
  Siblings sib = ChooseSibling(order, parent, ulUnder);
  // Both siblings are had before the parent changes: a sibling that cannot
  // be had leaves the tree as it is, instead of losing the separator.
  uint8_t* lf = WriteTreePage(*order, sib.ulLeft);
  uint8_t* rt = WriteTreePage(*order, sib.ulRight);
  if (lf == nullptr || rt == nullptr) return false;
  uint32_t m = KeyCount(parent);
  // Pull the separator out of the parent; the entry that followed it now
  // leads to the left page.
  CopyEntryTo(&Pending(), parent, sib.uiSep, order->uiKeyLen);
  RemovePosition(parent, sib.uiSep, m);
  SetChild(parent, sib.uiSep, sib.ulLeft);
  SetKeyCount(parent, m - 1);
  parentLevel.usCount = static_cast<uint16_t>(m - 1);

  uint32_t a = KeyCount(lf);
  uint32_t b = KeyCount(rt);
  const PendingEntry sep = Pending();
  if (sib.fUnderLeft) {
    SetKeyOf(lf, a, sep.ulRecNo, sep.abKey, order->uiKeyLen);
    SetChild(lf, a + 1, Child(rt, 0));
    SetChild(rt, 0, kMovedChild);
    ++a;
  } else {
    OpenFront(rt, b);
    SetKeyOf(rt, 0, sep.ulRecNo, sep.abKey, order->uiKeyLen);
    SetChild(rt, 0, kMovedChild);
    ++b;
  }
  if (a + b <= order->uiMaxKeys) {
    for (uint32_t q = 0; q < b; ++q) AppendFrom(lf, &a, rt, q, order->uiKeyLen);
    SetKeyCount(lf, a);
    DtxFreePage(order, rt, sib.ulRight);
    return true;
  }
  uint32_t t = (a + b - 1) / 2;
  if (a <= t) {
    ShiftLeft(order, lf, a, rt, b, t);
  } else {
    ShiftRight(order, lf, a, rt, b, t);
  }
  Pending().ulChild = sib.ulRight;
  parentLevel.usIndex = static_cast<uint16_t>(sib.uiSep);
  (void)DtxInsertKey(area, order);
  return false;
}

}  // namespace

void DtxRebalance(WorkArea* area, NtxInfo* order) {
  while (order->uiDepth > 0) {
    const PageLevel& level = order->aPath[order->uiDepth];
    if (level.usCount >= order->uiHalfKeys && order->uiDepth > 1) return;
    if (order->uiDepth == 1) {
      if (level.usCount == 0) HandOverRoot(order);
      return;
    }
    if (!RebalanceOnce(area, order)) return;
  }
}

void DtxDeleteKey(WorkArea* area, NtxInfo* order) {
  const uint32_t d = order->uiDepth;
  if (d == 0) return;
  const uint8_t* page = ReadTreePage(*order, order->aPath[d].ulPage);
  if (page == nullptr) return;
  uint32_t k = order->aPath[d].usIndex;
  if (k >= KeyCount(page)) return;
  if (uint32_t child = Child(page, k); child != 0) {
    // Replace the internal key by its predecessor, then remove that.
    if (DtxDescend(area, order, nullptr, 0, kDescendLast, child) == 0) return;
    const PageLevel& leafLevel = order->aPath[order->uiDepth];
    const uint8_t* leaf = ReadTreePage(*order, leafLevel.ulPage);
    uint8_t* internal = WriteTreePage(*order, order->aPath[d].ulPage);
    if (leaf == nullptr || internal == nullptr) return;
    SetKeyOf(internal, k, RecNo(leaf, leafLevel.usIndex), KeyBytes(leaf, leafLevel.usIndex),
             order->uiKeyLen);
  }
  PageLevel& level = order->aPath[order->uiDepth];
  uint8_t* leaf = WriteTreePage(*order, level.ulPage);
  if (leaf == nullptr) return;
  uint32_t n = KeyCount(leaf);
  if (n == 0 || level.usIndex >= n) return;
  RemovePosition(leaf, level.usIndex, n);
  SetKeyCount(leaf, n - 1);
  level.usCount = static_cast<uint16_t>(n - 1);
  level.usIndex = static_cast<uint16_t>(n - 1);
  if (n - 1 < order->uiHalfKeys && order->uiDepth > 1) DtxRebalance(area, order);
}
