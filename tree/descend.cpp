// Tree search: the descent in its five modes, the search from the root and
// (contract in tree/descend.h).
#include "tree/descend.h"

#include <cstring>

#include "abi/host_services.h"
#include "ntxfile/cursor_state.h"
#include "tree/path.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"

namespace {

// The order of index keys, as the host's RtKeyCompare defines it: their
// bytes compared as unsigned values. The descent compares in line, without
// a service call per comparison; its sign is all that counts.
inline int32_t CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t uiLen) {
  return uiLen == 0 ? 0 : std::memcmp(a, b, uiLen);
}

// Binary search for the first key not below (fAfter: above) the search key,
// in the order's direction.
uint32_t Bound(const NtxInfo& order, const uint8_t* page, uint32_t n, const uint8_t* pKey,
               uint32_t uiLen, bool fAfter) {
  uint32_t lo = 0;
  uint32_t hi = n;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    int32_t c = CompareKeys(KeyBytes(page, mid), pKey, uiLen);
    bool goLeft;
    if (order.fDescend) {
      goLeft = fAfter ? c < 0 : c <= 0;
    } else {
      goLeft = fAfter ? c > 0 : c >= 0;
    }
    if (goLeft) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

uint32_t ChooseIndex(const NtxInfo& order, const uint8_t* page, uint32_t uiMode,
                     const uint8_t* pKey, uint32_t uiLen) {
  uint32_t n = KeyCount(page);
  switch (uiMode) {
    case kDescendExact:
    case kDescendSoft: return Bound(order, page, n, pKey, uiLen, false);
    case kDescendAfter: return Bound(order, page, n, pKey, uiLen, true);
    case kDescendLast: return (Child(page, n) == 0 && n > 0) ? n - 1 : n;
    default: return 0;
  }
}

uint32_t Fail(NtxInfo* order) {
  DtxClearPath(order);
  return 0;
}

// A page the descent cannot go on with although it could be read.
uint32_t Damaged(NtxInfo* order) {
  DtxNoteDamagedTree(*order);
  return Fail(order);
}

// True when key a sorts strictly before key b in the order's direction.
bool Before(const NtxInfo& order, const uint8_t* a, const uint8_t* b) {
  const int32_t c = CompareKeys(a, b, order.uiKeyLen);
  return order.fDescend ? c > 0 : c < 0;
}

// True when ulPage is on the path already: a page that leads back to
// itself or to a page above it.
bool OnPath(const NtxInfo& order, uint32_t ulPage) {
  for (uint32_t d = 1; d <= order.uiDepth; ++d) {
    if (order.aPath[d].ulPage == ulPage) return true;
  }
  return false;
}

// Whether the keys of child, the page below the path's top level, lie
// between the separators around the top level's position (equal keys may
// stand on both sides of a separator). A page reached through a damaged
// child pointer or holding damaged first or last keys fails, so that a
// search never goes on in the wrong subtree. The root has no bounds.
// parent is the top level's page when the caller has it at hand (read
// just before the child, so still in the cache's validity window), else
// null and the page is read again.
bool FitsUnderParent(NtxInfo* order, const uint8_t* parent, const uint8_t* child) {
  if (order->uiDepth == 0) return true;
  const uint32_t nc = KeyCount(child);
  if (nc == 0) return true;  // a redistribution may leave a page without a key
  const PageLevel& up = order->aPath[order->uiDepth];
  if (parent == nullptr) parent = ReadTreePage(*order, up.ulPage);
  if (parent == nullptr) return false;
  const uint32_t np = KeyCount(parent);
  const uint32_t k = up.usIndex < np ? up.usIndex : np;
  if (k > 0 && Before(*order, KeyBytes(child, 0), KeyBytes(parent, k - 1))) return false;
  return k == np || !Before(*order, KeyBytes(parent, k), KeyBytes(child, nc - 1));
}

// At a leaf whose position is past its last key: climbs to the first
// ancestor whose position is on a key and returns that key's record.
uint32_t ClimbToNextKey(NtxInfo* order) {
  PopFinishedLevels(order);
  if (order->uiDepth == 0) return 0;
  const PageLevel& top = order->aPath[order->uiDepth];
  const uint8_t* page = ReadTreePage(*order, top.ulPage);
  if (page == nullptr) return Fail(order);
  return TakeKnown(order, page, top.usIndex);
}

}  // namespace

uint32_t DtxDescend(WorkArea*, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen, uint32_t uiMode,
                    uint32_t ulPage) {
  // The page of the level above, once this descent has read it: the child
  // is checked against it without a second read.
  const uint8_t* parent = nullptr;
  for (;;) {
    if (OnPath(*order, ulPage)) return Damaged(order);
    const uint8_t* page = ReadTreePage(*order, ulPage);
    if (page == nullptr) return Fail(order);
    // Reading the parent again, when needed, keeps the child's frame (the
    // cache's validity window); so does the child's read for the parent.
    if (!FitsUnderParent(order, parent, page)) return Damaged(order);
    uint32_t n = KeyCount(page);
    uint32_t k = ChooseIndex(*order, page, uiMode, pKey, uiLen);
    bool equal = k < n && uiMode <= kDescendAfter && CompareKeys(KeyBytes(page, k), pKey, uiLen) == 0;
    // An equal key exists: every lower bound below it is an equal key, or
    // the climb leads back to it.
    if (uiMode == kDescendExact && equal) uiMode = kDescendSoft;
    if (!DtxPushLevel(order, ulPage, k, n)) return Damaged(order);  // deeper than a tree can be
    uint32_t child = Child(page, k);
    if (child != 0) {
      parent = page;
      ulPage = child;
      continue;
    }
    if (k < n) {
      if (uiMode == kDescendAfter || (uiMode == kDescendExact && !equal)) return 0;
      return TakeKnown(order, page, k);
    }
    return uiMode == kDescendSoft ? ClimbToNextKey(order) : 0;
  }
}

uint32_t DtxSearch(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                   uint32_t uiMode) {
  DtxClearPath(order);
  if (uiLen == 0 || uiLen > order->uiKeyLen) uiLen = order->uiKeyLen;
  return DtxDescend(area, order, pKey, uiLen, uiMode, order->ulRoot);
}
