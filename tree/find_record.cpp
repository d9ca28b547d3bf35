// DtxFindRecord: the entry of one record under its key (contract in
// tree/descend.h).
//
// Equal keys stay in insertion order, so a record's entry can be anywhere
// in the run of its key. When the order keeps ranks of its equal keys
// (tree/entry_ranks.h), one descent compares the ranks of the records
// under equal keys and ends on the entry, which is checked against the
// page: this record under this key. When the ranks cannot place the
// record, the run is walked and ranked anew; an order without ranks starts
// them after a walk of a long run.
//
// The run is walked in key order, a leaf at a time:
// per leaf one key comparison tells how far the run goes on that page, then
// a tight loop compares record numbers only. Each leaf is read once; the
// internal pages above it are held while the walk is below them, so that
// going up needs no read. The walk keeps its own small stack of pages and
// indices; the order's path is set once, when the entry is found. It ends
// at the end of the run (an entry missing there is not under this key) and
// after more pages than the file holds (a damaged file whose pages lead
// back to themselves).
#include <cstring>

#include "abi/host_services.h"
#include "ntxfile/cursor_state.h"
#include "tree/descend.h"
#include "tree/entry_ranks.h"
#include "tree/find_record.h"
#include "tree/path.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"

namespace {

// Pages a walk of a run enters before the order starts ranking its equal
// keys: a run longer than a few leaves is worth a map.
constexpr uint32_t kRunPagesForRanks = 4;

// What the descent through the ranks came to.
enum class RankedFind { kFound, kUnplaced, kUnreadable };

// Descends from the root to the entry of ulRecord under pKey (the whole
// key), placing it among the entries of its key by the ranks, with rank as
// the record's. kUnplaced when the ranks cannot place it (no rank, or an
// equal key met on the way has none) or no entry of the record is where
// they lead; kUnreadable when a page cannot be had. kFound sets the path
// and the key cache to the entry.
RankedFind DescendByRank(NtxInfo* order, const EntryRanks& ranks, const uint8_t* pKey, uint32_t ulRecord,
                         uint32_t rank) {
  if (rank == 0) return RankedFind::kUnplaced;
  DtxClearPath(order);
  for (uint32_t ulPage = order->ulRoot;;) {
    const uint8_t* page = ReadTreePage(*order, ulPage);
    if (page == nullptr) return RankedFind::kUnreadable;
    const uint32_t n = KeyCount(page);
    // The first entry at or after the record's place; the record's own
    // entry is met on the way when it is on this page.
    uint32_t lo = 0;
    uint32_t hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const int32_t c = RtKeyCompare(KeyBytes(page, mid), pKey, order->uiKeyLen);
      bool before = order->fDescend ? c > 0 : c < 0;
      if (c == 0) {
        const uint32_t other = RecNo(page, mid);
        if (other == ulRecord) {
          if (!DtxPushLevel(order, ulPage, mid, n)) return RankedFind::kUnplaced;
          (void)TakeKnown(order, page, mid);
          return RankedFind::kFound;
        }
        const uint32_t otherRank = ranks.Of(other);
        if (otherRank == 0) return RankedFind::kUnplaced;
        before = otherRank < rank;
      }
      if (before) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (!DtxPushLevel(order, ulPage, lo, n)) return RankedFind::kUnplaced;
    ulPage = Child(page, lo);
    if (ulPage == 0) return RankedFind::kUnplaced;
  }
}

// The walk's position: a level per page from the root, as in the path,
// with the held page of every internal level. A walk with ranks (the whole
// key compared) does not stop at the record's entry: it goes on to the end
// of the run and ranks every entry of it in order.
class RunWalk {
 public:
  RunWalk(NtxInfo* order, const uint8_t* pKey, uint32_t uiLen, uint32_t ulRecord, EntryRanks* pRanks)
      : order_(order), pKey_(pKey), uiLen_(uiLen), ulRecord_(ulRecord),
        ulPageBudget_(DtxPagesOfFile(*order)), ulPagesOfFile_(ulPageBudget_), ranks_(pRanks),
        ulRankLimit_(pRanks != nullptr ? DtxRankLimit(*order) : 0) {
    uiDepth_ = order->uiDepth;
    std::memcpy(&aLevel_[1], &order->aPath[1], sizeof(PageLevel) * uiDepth_);
  }
  ~RunWalk() {
    for (uint32_t d = 1; d <= kMaxDepth; ++d) {
      if (apHeld_[d] != nullptr) PageDrop(const_cast<uint8_t*>(apHeld_[d]));
    }
  }
  RunWalk(const RunWalk&) = delete;
  RunWalk& operator=(const RunWalk&) = delete;

  // Walks the run from the position, which is on a key of the run: the
  // record found, or 0.
  uint32_t Walk();
  // True when the walk ended on a page that could not be read: it did not
  // find out whether the record has an entry.
  bool Unreadable() const { return fUnreadable_; }
  // The pages the walk entered below its start.
  uint32_t PagesEntered() const { return ulPagesOfFile_ - ulPageBudget_; }
  // True when a walk with ranks ranked the whole run.
  bool Ranked() const { return fRanked_; }

 private:
  bool KeyEquals(const uint8_t* page, uint32_t k) const {
    return RtKeyCompare(KeyBytes(page, k), pKey_, uiLen_) == 0;
  }
  bool Spend() {
    if (ulPageBudget_ == 0) return false;
    --ulPageBudget_;
    return true;
  }
  uint32_t RunEnd(const uint8_t* page, uint32_t k, uint32_t n) const;
  bool Take(uint32_t ulEntryRecord);
  uint32_t Found(const uint8_t* page);
  uint32_t EndOfRun();
  const uint8_t* HoldLevel(uint32_t d);
  const uint8_t* Readable(const uint8_t* page) {
    if (page == nullptr) fUnreadable_ = true;
    return page;
  }
  void DropLevel(uint32_t d);
  const uint8_t* DescendFirst(uint32_t ulPage);
  const uint8_t* AfterInternalKey(const uint8_t* page);

  NtxInfo* order_;
  const uint8_t* pKey_;
  uint32_t uiLen_;
  uint32_t ulRecord_;
  uint32_t ulPageBudget_;  // pages the walk may still enter
  uint32_t ulPagesOfFile_;
  EntryRanks* ranks_;      // null: a plain walk, which stops at the record
  uint32_t ulRankLimit_;
  bool fRanked_ = false;
  bool fFound_ = false;    // a walk with ranks has passed the record's entry
  uint32_t uiFoundDepth_ = 0;
  PageLevel aFound_[kMaxDepth + 1] = {};
  bool fUnreadable_ = false;
  uint32_t uiDepth_ = 0;
  PageLevel aLevel_[kMaxDepth + 1] = {};
  const uint8_t* apHeld_[kMaxDepth + 1] = {};
};

// The end of the run on a page whose keys from k on start equal: the first
// index at or after k whose key differs, n when none does.
uint32_t RunWalk::RunEnd(const uint8_t* page, uint32_t k, uint32_t n) const {
  if (n == 0 || KeyEquals(page, n - 1)) return n;
  uint32_t lo = k;
  uint32_t hi = n - 1;  // key hi differs
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (KeyEquals(page, mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// An entry of the run at the walk's position: true when the walk stops on
// it (a plain walk, on the record's entry). A walk with ranks ranks it and
// keeps the position of the record's entry.
bool RunWalk::Take(uint32_t ulEntryRecord) {
  if (ranks_ == nullptr) return ulEntryRecord == ulRecord_;
  if (!ranks_->Next(ulEntryRecord, ulRankLimit_)) {
    // The ranks cannot be kept: on as a plain walk (the caller drops them).
    ranks_ = nullptr;
    if (fFound_) return false;  // already passed; the end of the run returns it
    return ulEntryRecord == ulRecord_;
  }
  if (ulEntryRecord == ulRecord_ && !fFound_) {
    fFound_ = true;
    uiFoundDepth_ = uiDepth_;
    std::memcpy(&aFound_[1], &aLevel_[1], sizeof(PageLevel) * uiDepth_);
  }
  return false;
}

// The run has ended (or the order): the record's entry when a walk with
// ranks passed it, else 0.
uint32_t RunWalk::EndOfRun() {
  fRanked_ = ranks_ != nullptr;
  if (!fFound_) return 0;
  DtxSetValidPath(order_, uiFoundDepth_, aFound_);
  // The entry's key is the whole search key (a walk that ranks compares it all).
  if (order_->lKnownRec != ulRecord_) {
    DtxSetKnown(order_, ulRecord_, pKey_, order_->uiKeyLen);
  }
  return ulRecord_;
}

// Sets the order's path to the walk's and the key cache to the entry.
uint32_t RunWalk::Found(const uint8_t* page) {
  DtxSetValidPath(order_, uiDepth_, aLevel_);
  return TakeKnown(order_, page, aLevel_[uiDepth_].usIndex);
}

const uint8_t* RunWalk::HoldLevel(uint32_t d) {
  DropLevel(d);
  apHeld_[d] = HoldTreePage(*order_, aLevel_[d].ulPage);
  return Readable(apHeld_[d]);
}

void RunWalk::DropLevel(uint32_t d) {
  if (apHeld_[d] != nullptr) PageDrop(const_cast<uint8_t*>(apHeld_[d]));
  apHeld_[d] = nullptr;
}

// Descends from ulPage, a child of the top level, to the first key of its
// subtree: the leaf, or null when a page cannot be had, the tree is too
// deep or the walk has entered more pages than the file holds.
const uint8_t* RunWalk::DescendFirst(uint32_t ulPage) {
  for (;;) {
    if (uiDepth_ >= kMaxDepth || !Spend()) {
      // Deeper than a tree can be, or more pages than the file holds.
      DtxNoteDamagedTree(*order_);
      fUnreadable_ = true;
      return nullptr;
    }
    PageLevel& level = aLevel_[++uiDepth_];
    level = PageLevel{ulPage, 0, 0};
    const uint8_t* page = Readable(ReadTreePage(*order_, ulPage));
    if (page == nullptr) return nullptr;
    level.usCount = static_cast<uint16_t>(KeyCount(page));
    uint32_t child = Child(page, 0);
    if (child == 0) return page;
    if ((page = HoldLevel(uiDepth_)) == nullptr) return nullptr;
    ulPage = child;
  }
}

// At an internal level on a key of the run that is not the record's: on
// to the first key of the subtree after it.
const uint8_t* RunWalk::AfterInternalKey(const uint8_t* page) {
  PageLevel& up = aLevel_[uiDepth_];
  uint32_t next = Child(page, up.usIndex + 1u);
  ++up.usIndex;
  return next != 0 ? DescendFirst(next) : nullptr;
}

uint32_t RunWalk::Walk() {
  for (uint32_t d = 1; d < uiDepth_; ++d) {
    if (HoldLevel(d) == nullptr) return 0;
  }
  const uint8_t* page = Readable(ReadTreePage(*order_, aLevel_[uiDepth_].ulPage));
  if (page == nullptr) return 0;
  if (Child(page, 0) != 0) {
    // The run starts on an internal key, which the search found not to be the record's.
    if (HoldLevel(uiDepth_) == nullptr) return 0;
    (void)Take(RecNo(apHeld_[uiDepth_], aLevel_[uiDepth_].usIndex));
    if ((page = AfterInternalKey(apHeld_[uiDepth_])) == nullptr) return 0;
  }
  for (;;) {
    PageLevel& leaf = aLevel_[uiDepth_];
    uint32_t n = KeyCount(page);
    uint32_t end = RunEnd(page, leaf.usIndex, n);
    for (uint32_t k = leaf.usIndex; k < end; ++k) {
      leaf.usIndex = static_cast<uint16_t>(k);
      if (Take(RecNo(page, k))) return Found(page);
    }
    if (end < n) return EndOfRun();  // the run ends on this leaf
    // Up to the first level whose position is on a key: the next in order.
    do {
      DropLevel(uiDepth_--);
    } while (uiDepth_ > 0 && aLevel_[uiDepth_].usIndex >= aLevel_[uiDepth_].usCount);
    if (uiDepth_ == 0) return EndOfRun();
    const PageLevel& up = aLevel_[uiDepth_];
    const uint8_t* upper = apHeld_[uiDepth_];
    if (up.usIndex >= KeyCount(upper) || !KeyEquals(upper, up.usIndex)) return EndOfRun();
    if (Take(RecNo(upper, up.usIndex))) return Found(upper);
    if ((page = AfterInternalKey(upper)) == nullptr) return 0;
  }
}

}  // namespace

uint32_t DtxFindEntry(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                      uint32_t ulRecord, bool* pfUnreadable) {
  *pfUnreadable = false;
  uint32_t r = DtxSearch(area, order, pKey, uiLen, kDescendExact);
  if (r == 0 && (PageError() || order->fTreeDamaged)) {
    // The descent met a page it could not read (its error is left set).
    PageClearError(0);
    *pfUnreadable = true;
    return 0;
  }
  if (r == 0 || r == ulRecord) return r;
  const uint32_t len = uiLen == 0 || uiLen > order->uiKeyLen ? order->uiKeyLen : uiLen;
  // Ranks place records among keys equal in all their bytes.
  EntryRanks* ranks = len == order->uiKeyLen ? DtxCurrentRanks(*order) : nullptr;
  if (ranks != nullptr) {
    // The search's path (the run's first entry) is where a walk starts.
    const uint32_t runDepth = order->uiDepth;
    PageLevel runPath[kMaxDepth + 1];
    std::memcpy(runPath, order->aPath, sizeof runPath);
    RankedFind ranked = DescendByRank(order, *ranks, pKey, ulRecord, ranks->Of(ulRecord));
    if (ranked == RankedFind::kUnplaced) {
      ranked = DescendByRank(order, *ranks, pKey, ulRecord, ranks->Earlier(ulRecord));
    }
    if (ranked == RankedFind::kFound) return ulRecord;
    if (ranked == RankedFind::kUnreadable) {
      DtxClearPath(order);
      PageClearError(0);
      *pfUnreadable = true;
      return 0;
    }
    DtxSetWholePath(order, runDepth, runPath);
  }
  RunWalk walk(order, pKey, len, ulRecord, ranks);
  uint32_t found = walk.Walk();
  if (found == 0) DtxClearPath(order);
  *pfUnreadable = found == 0 && walk.Unreadable();
  if (ranks != nullptr && !walk.Ranked()) {
    DtxDropRanks(*order);  // a run left half ranked would break the ranks' order
  } else if (ranks == nullptr && len == order->uiKeyLen && walk.PagesEntered() >= kRunPagesForRanks) {
    DtxStartRanks(*order);
  }
  return found;
}

uint32_t DtxFindRecord(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                       uint32_t ulRecord) {
  bool unreadable = false;
  return DtxFindEntry(area, order, pKey, uiLen, ulRecord, &unreadable);
}
