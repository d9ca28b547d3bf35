// Counting keys between two positions of a tree (contract in
// navigate/range_count.h).
//
// Where the two paths part, on page P with the first position under or on
// entry a and the last under or on entry b, the keys between are: the keys
// at or after the first position inside child a (when the first path goes
// on below P), the keys of P from entry a to b, the whole subtrees of the
// children between a and b, and the keys up to the last position inside
// child b (when the last path goes on below P). A part of a subtree along a
// path is counted the same way level by level: the keys of the page on one
// side of the path's entry and the whole subtrees on that side.
//
// A whole subtree is the sum of its pages' key counts. Its inner pages are
// held while their children are counted, so that the separators each child
// is checked against stay in place however many pages the count reads.
#include "navigate/range_count.h"

#include <algorithm>
#include <cstring>

#include "abi/host_services.h"
#include "ntxfile/page.h"
#include "tree/tree_page.h"

namespace {

// Stands for "up to the page's last entry" in a range of entries.
constexpr uint32_t kToEnd = UINT32_MAX;

// A half-open range [uiFrom, uiTo) of table positions of a page.
struct Entries {
  uint32_t uiFrom;
  uint32_t uiTo;
};

class RangeCounter {
 public:
  explicit RangeCounter(NtxInfo& order) : order_(order), ulPagesLeft_(DtxPagesOfFile(order)) {}

  bool Failed() const { return fFailed_; }

  // Marks the tree damaged and the count failed; returns 0.
  uint64_t Fail() {
    DtxNoteDamagedTree(order_);
    fFailed_ = true;
    return 0;
  }

  // The keys at or after position p inside the subtree of its level l.
  uint64_t From(const TreePosition& p, uint32_t l) {
    const PageLevel& level = p.aLevels[l];
    const uint32_t k = level.usIndex;
    const uint64_t below = l < p.uiDepth ? From(p, l + 1) : 0;
    return below + Part(level.ulPage, Entries{k, kToEnd}, Entries{k + 1, kToEnd});
  }

  // The keys before position p and its own key inside the subtree of its
  // level l.
  uint64_t UpTo(const TreePosition& p, uint32_t l) {
    const PageLevel& level = p.aLevels[l];
    const uint32_t k = level.usIndex;
    if (l == p.uiDepth) return Part(level.ulPage, Entries{0, k + 1}, Entries{0, k + 1});
    return Part(level.ulPage, Entries{0, k}, Entries{0, k}) + UpTo(p, l + 1);
  }

  // The keys at table positions `keys` of the page at ulPage and the whole
  // subtrees of its children at positions `children`.
  uint64_t Part(uint32_t ulPage, Entries keys, Entries children) {
    if (fFailed_) return 0;
    const uint8_t* page = ReadTreePage(order_, ulPage);
    if (page == nullptr) return Fail();
    const uint32_t n = KeyCount(page);
    keys.uiTo = std::min(keys.uiTo, n);
    children.uiTo = std::min(children.uiTo, n + 1);
    if (keys.uiFrom > n || children.uiFrom > n + 1) return Fail();  // a path that is not on this page
    const uint64_t count = keys.uiTo > keys.uiFrom ? keys.uiTo - keys.uiFrom : 0;
    if (children.uiTo <= children.uiFrom || Child(page, 0) == 0) return count;
    return count + Children(ulPage, children);
  }

  // The keys of the whole subtree at ulPage, whose keys must lie between
  // the separators pLower and pUpper (null: no bound on that side).
  uint64_t Subtree(uint32_t ulPage, const uint8_t* pLower, const uint8_t* pUpper) {
    if (fFailed_) return 0;
    if (ulPagesLeft_ == 0 || OnChain(ulPage)) return Fail();  // the tree leads back to itself
    --ulPagesLeft_;
    const uint8_t* page = ReadTreePage(order_, ulPage);
    if (page == nullptr) return Fail();
    const uint32_t n = KeyCount(page);
    if (n > 0 && !FitsBetween(page, n, pLower, pUpper)) return Fail();
    if (Child(page, 0) == 0) return n;
    return n + Children(ulPage, Entries{0, n + 1});
  }

 private:
  // The whole subtrees of the inner page at ulPage at positions `children`
  // (inside the page), the page held meanwhile.
  uint64_t Children(uint32_t ulPage, Entries children) {
    if (uiChain_ == kMaxDepth) return Fail();  // deeper than a tree can be
    const uint8_t* page = HoldTreePage(order_, ulPage);
    if (page == nullptr) return Fail();
    aulChain_[uiChain_++] = ulPage;
    const uint32_t n = KeyCount(page);
    uint64_t count = 0;
    for (uint32_t j = children.uiFrom; j < children.uiTo && !fFailed_; ++j) {
      count += Subtree(Child(page, j), j > 0 ? KeyBytes(page, j - 1) : nullptr, j < n ? KeyBytes(page, j) : nullptr);
    }
    --uiChain_;
    PageDrop(const_cast<uint8_t*>(page));
    return count;
  }

  bool OnChain(uint32_t ulPage) const {
    return std::find(aulChain_, aulChain_ + uiChain_, ulPage) != aulChain_ + uiChain_;
  }

  // True when key a sorts strictly before key b in the order's direction.
  bool Before(const uint8_t* a, const uint8_t* b) const {
    const int32_t c = RtKeyCompare(a, b, order_.uiKeyLen);
    return order_.fDescend ? c > 0 : c < 0;
  }

  // Whether the page's keys lie between the separators around it (equal
  // keys may stand on both sides of a separator).
  bool FitsBetween(const uint8_t* page, uint32_t n, const uint8_t* pLower, const uint8_t* pUpper) const {
    if (pLower != nullptr && Before(KeyBytes(page, 0), pLower)) return false;
    return pUpper == nullptr || !Before(pUpper, KeyBytes(page, n - 1));
  }

  NtxInfo& order_;
  uint64_t ulPagesLeft_;               // whole-subtree pages a sound file can still give
  uint32_t aulChain_[kMaxDepth + 1];   // the inner pages whose children are being counted
  uint32_t uiChain_ = 0;
  bool fFailed_ = false;
};

bool Result(const RangeCounter& counter, uint64_t ulCount, uint32_t* pulCount) {
  *pulCount = counter.Failed() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(ulCount, UINT32_MAX));
  return !counter.Failed();
}

}  // namespace

TreePosition PositionOf(const NtxInfo& order) {
  TreePosition p;
  p.uiDepth = std::min(order.uiDepth, kMaxDepth);
  std::memcpy(p.aLevels, order.aPath, sizeof(PageLevel) * (p.uiDepth + 1));
  return p;
}

bool DtxCountBetween(NtxInfo& order, const TreePosition& first, const TreePosition& last, uint32_t* pulCount) {
  RangeCounter counter(order);
  if (first.uiDepth == 0 || last.uiDepth == 0) return Result(counter, 0, pulCount);
  // The level where the two paths part: the same page, different entries
  // (or one of the paths ends there).
  uint32_t d = 1;
  while (d < first.uiDepth && d < last.uiDepth && first.aLevels[d].ulPage == last.aLevels[d].ulPage &&
         first.aLevels[d].usIndex == last.aLevels[d].usIndex) {
    ++d;
  }
  const PageLevel& a = first.aLevels[d];
  const PageLevel& b = last.aLevels[d];
  if (a.ulPage != b.ulPage) {
    return Result(counter, counter.Fail(), pulCount);  // the paths do not start on one tree
  }
  const bool firstGoesOn = first.uiDepth > d;
  const bool lastGoesOn = last.uiDepth > d;
  // The last position before the first one: under entry a while the first
  // is entry a itself, or at a lower entry.
  if (b.usIndex < a.usIndex || (b.usIndex == a.usIndex && lastGoesOn && !firstGoesOn)) {
    return Result(counter, 0, pulCount);
  }
  const uint32_t end = b.usIndex + (lastGoesOn ? 0u : 1u);
  uint64_t count = counter.Part(a.ulPage, Entries{a.usIndex, end}, Entries{a.usIndex + 1u, end});
  if (firstGoesOn) count += counter.From(first, d + 1);
  if (lastGoesOn) count += counter.UpTo(last, d + 1);
  return Result(counter, count, pulCount);
}

bool DtxCountTree(NtxInfo& order, uint32_t* pulCount) {
  RangeCounter counter(order);
  const uint64_t count = counter.Subtree(order.ulRoot, nullptr, nullptr);
  return Result(counter, count, pulCount);
}
