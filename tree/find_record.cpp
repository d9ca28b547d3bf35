// DtxFindRecord: the entry of one record under its key (contract in
// tree/descend.h).
//
// Equal keys stay in insertion order, so a record's entry can be anywhere
// in the run of its key. The run is walked in key order, a leaf at a time:
// per leaf one key comparison tells how far the run goes on that page, then
// a tight loop compares record numbers only. The walk keeps its own small
// stack of pages and indices; the order's path is set once, when the entry
// is found. The walk ends at the end of the run (an entry missing there is
// not under this key) and after more pages than the file holds (a damaged
// file whose pages lead back to themselves).
#include <cstring>

#include "abi/host_services.h"
#include "tree/descend.h"
#include "tree/path.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"

namespace {

// The walk's position: a level per page from the root, as in the path.
struct RunWalk {
  NtxInfo* order;
  const uint8_t* pKey;
  uint32_t uiLen;
  uint32_t ulRecord;
  uint32_t uiDepth;
  PageLevel aLevel[kMaxDepth + 1];
  uint32_t ulPageBudget;  // pages the walk may still read
};

bool KeyEquals(const RunWalk& w, const uint8_t* page, uint32_t k) {
  return RtKeyCompare(KeyBytes(page, k), w.pKey, w.uiLen) == 0;
}

const uint8_t* ReadLevel(RunWalk* w, uint32_t d) {
  if (w->ulPageBudget == 0) return nullptr;
  --w->ulPageBudget;
  return ReadTreePage(*w->order, w->aLevel[d].ulPage);
}

// The end of the run on a page whose keys from k on start equal: the first
// index at or after k whose key differs, n when all do not.
uint32_t RunEnd(const RunWalk& w, const uint8_t* page, uint32_t k, uint32_t n) {
  if (n == 0 || KeyEquals(w, page, n - 1)) return n;
  uint32_t lo = k;
  uint32_t hi = n - 1;  // key hi differs
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (KeyEquals(w, page, mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Finds ulRecord at or after index k of a page's keys [k, end): its index or end.
uint32_t ScanRecords(const uint8_t* page, uint32_t k, uint32_t end, uint32_t ulRecord) {
  for (; k < end; ++k) {
    if (RecNo(page, k) == ulRecord) return k;
  }
  return end;
}

// Sets the order's path to the walk's and the key cache to the entry.
uint32_t Found(RunWalk* w, const uint8_t* page) {
  NtxInfo* order = w->order;
  order->uiDepth = w->uiDepth;
  std::memcpy(&order->aPath[1], &w->aLevel[1], sizeof(PageLevel) * w->uiDepth);
  return TakeKnown(order, page, w->aLevel[w->uiDepth].usIndex);
}

// Descends from child ulPage of the top level to the first key of its
// subtree. False when a page cannot be read or the tree is too deep.
bool DescendFirst(RunWalk* w, uint32_t ulPage) {
  for (;;) {
    if (w->uiDepth >= kMaxDepth) return false;
    PageLevel& level = w->aLevel[++w->uiDepth];
    level.ulPage = ulPage;
    level.usIndex = 0;
    const uint8_t* page = ReadLevel(w, w->uiDepth);
    if (page == nullptr) return false;
    level.usCount = static_cast<uint16_t>(KeyCount(page));
    ulPage = Child(page, 0);
    if (ulPage == 0) return true;
  }
}

// At an internal level on a key that is in the run and not the record's:
// on to the first key of the subtree after it.
bool AfterInternalKey(RunWalk* w, const uint8_t* page) {
  PageLevel& up = w->aLevel[w->uiDepth];
  uint32_t next = Child(page, up.usIndex + 1u);
  ++up.usIndex;
  return next != 0 && DescendFirst(w, next);
}

// Walks the run from the walk's position, which is on a key of the run.
uint32_t WalkRun(RunWalk* w) {
  const uint8_t* page = ReadLevel(w, w->uiDepth);
  if (page == nullptr) return 0;
  if (Child(page, 0) != 0 && !AfterInternalKey(w, page)) return 0;
  for (;;) {
    PageLevel& leaf = w->aLevel[w->uiDepth];
    page = ReadLevel(w, w->uiDepth);
    if (page == nullptr) return 0;
    uint32_t n = KeyCount(page);
    uint32_t end = RunEnd(*w, page, leaf.usIndex, n);
    uint32_t k = ScanRecords(page, leaf.usIndex, end, w->ulRecord);
    if (k < end) {
      leaf.usIndex = static_cast<uint16_t>(k);
      return Found(w, page);
    }
    if (end < n) return 0;  // the run ends on this leaf
    // Up to the first level whose position is on a key: the next in order.
    do {
      --w->uiDepth;
    } while (w->uiDepth > 0 && w->aLevel[w->uiDepth].usIndex >= w->aLevel[w->uiDepth].usCount);
    if (w->uiDepth == 0) return 0;
    const PageLevel& up = w->aLevel[w->uiDepth];
    page = ReadLevel(w, w->uiDepth);
    if (page == nullptr || up.usIndex >= KeyCount(page) || !KeyEquals(*w, page, up.usIndex)) return 0;
    if (RecNo(page, up.usIndex) == w->ulRecord) return Found(w, page);
    if (!AfterInternalKey(w, page)) return 0;
  }
}

}  // namespace

uint32_t DtxFindRecord(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                       uint32_t ulRecord) {
  uint32_t r = DtxSearch(area, order, pKey, uiLen, kDescendExact);
  if (r == ulRecord || r == 0) return r == ulRecord ? r : 0;
  RunWalk w{};
  w.order = order;
  w.pKey = pKey;
  w.uiLen = uiLen == 0 || uiLen > order->uiKeyLen ? order->uiKeyLen : uiLen;
  w.ulRecord = ulRecord;
  w.uiDepth = order->uiDepth;
  std::memcpy(&w.aLevel[1], &order->aPath[1], sizeof(PageLevel) * order->uiDepth);
  // Each page is read once per child it leads to, and once more.
  w.ulPageBudget = 2 * DtxPagesOfFile(*order) + kMaxDepth;
  uint32_t found = WalkRun(&w);
  if (found == 0) order->uiDepth = 0;
  return found;
}
