// Checked page reads for the tree code, the page memo and held pages (see
// tree/tree_page.h).
#include "tree/tree_page.h"
#include "base/status.h"

#include "abi/host_services.h"
#include "base/driver.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/page.h"
#include "ntxfile/page_memo.h"
#include "ntxfile/tree_state.h"
#include "base/ntx_info.h"

namespace {

// The processor's cache line, the unit of the page's prefetch.
constexpr uint32_t kCacheLineSize = 64;

CheckedPage EntryOf(const NtxInfo& order, uint32_t ulPage) {
  return CheckedPage{order.hFile, ulPage, order.uiMaxKeys, order.uiItemSize};
}

// The keys of a page whose words 0..n are in the page: each not before the
// one before it in the order's direction (equal keys are allowed, as in a
// non-unique order), and the children of entries 0..n all 0 or all set.
// A search in a page whose keys are out of order would pass keys by, and
// a page that is half leaf, half inner page leads a walk off the tree.
bool KeysAndChildrenInOrder(const NtxInfo& order, const uint8_t* page) {
  const uint32_t n = KeyCount(page);
  const bool inner = Child(page, 0) != 0;
  for (uint32_t k = 1; k <= n; ++k) {
    if ((Child(page, k) != 0) != inner) return false;
    if (k == n) break;
    const int32_t c = RtKeyCompare(KeyBytes(page, k - 1), KeyBytes(page, k), order.uiKeyLen);
    if (order.fDescend ? c < 0 : c > 0) return false;
  }
  return true;
}

// What reading needs: words 0..n (PageFitsGeometry), the free slot n + 1
// that the entry list of a leaf may end on, and the keys in order.
bool SoundForReading(const NtxInfo& order, const uint8_t* page) {
  if (!PageFitsGeometry(page, order.uiMaxKeys, order.uiItemSize, nullptr)) return false;
  uint32_t n = KeyCount(page);
  if (n < order.uiMaxKeys && !EntryFitsPage(EntryOffset(page, n + 1), order.uiMaxKeys, order.uiItemSize)) {
    return false;
  }
  return KeysAndChildrenInOrder(order, page);
}

// What a change needs: every offset word, not only those in use, puts its
// entry inside the page. An insertion takes word n + 1, a merge takes words
// above n of the left page, and a split hands words of one page to
// another, so a word outside the page would let a change write outside it.
// (Every writer fills all the words of a fresh page and only permutes them.)
bool SoundForChange(const NtxInfo& order, const uint8_t* page) {
  if (!PageFitsGeometry(page, order.uiMaxKeys, order.uiItemSize, nullptr)) return false;
  for (uint32_t k = KeyCount(page) + 1; k <= order.uiMaxKeys; ++k) {
    if (!EntryFitsPage(EntryOffset(page, k), order.uiMaxKeys, order.uiItemSize)) return false;
  }
  return KeysAndChildrenInOrder(order, page);
}

enum class Use { kReading, kChange };

// A page that cannot be had or fails its check: the tree is damaged.
template <class Page>
Page* Refused(NtxInfo& order) {
  DtxNoteDamagedTree(order);
  return nullptr;
}

// A page found sound for change is remembered: the driver's own changes
// keep every word of such a page sound, so it needs no check until it
// leaves its frame. A page that is sound only for reading (damaged words
// above its entries) is checked again on each read and refused for change.
template <class Page>
Page* Checked(NtxInfo& order, uint32_t ulPage, Page* page, Use use) {
  if (PageError()) return Refused<Page>(order);
  if (PageCheckedBefore(order, EntryOf(order, ulPage))) return page;
  if (SoundForChange(order, page)) {
    RememberCheckedPage(&order, EntryOf(order, ulPage));
    return page;
  }
  return use == Use::kReading && SoundForReading(order, page) ? page : Refused<Page>(order);
}

}  // namespace

void DtxNoteDamagedTree(NtxInfo& order) { DtxSetTreeDamaged(&order, 1); }

DtxStatus DtxRaiseDamagedTree(WorkArea* area, NtxInfo* order) {
  if (!order->fTreeDamaged) return 0;
  DtxSetTreeDamaged(order, 0);
  DtxClearPath(order);
  PageClearError(0);
  if (order->fDeferDamage) return 0;  // every later move meets the page again
  ErrorInfo error{};
  error.uiGenCode = kGenCorruption;
  error.uiSubCode = kSubDamagedTree;
  error.szFileName = RtSymbolName(order->symFullPath);
  Status status = DtxRaise(area, error, 0);
  return status != 0 ? status : -1;
}

bool IsTreePageOffset(uint32_t ulPage) { return ulPage != 0 && ulPage % kPageSize == 0; }

namespace {

// A page the tree may already hold: a page offset before the order's end of
// file (an end of 0 is a file that has reached 4 GiB). The pages an
// exclusive file grew by ahead of its tree lie past that end, and so may a
// page the cache read ahead from there: a child pointer to one is damage.
bool InTree(const NtxInfo& order, uint32_t ulPage) {
  return IsTreePageOffset(ulPage) && (order.ulFileEnd == 0 || ulPage < order.ulFileEnd);
}

}  // namespace

uint32_t DtxPagesOfFile(const NtxInfo& order) {
  // An end of 0 is a file that has reached 4 GiB.
  return order.ulFileEnd == 0 ? static_cast<uint32_t>((uint64_t{1} << 32) / kPageSize) : order.ulFileEnd / kPageSize;
}

const uint8_t* ReadTreePage(NtxInfo& order, uint32_t ulPage) {
  if (!InTree(order, ulPage)) return Refused<const uint8_t>(order);
  const uint8_t* page = PageRead(order.hFile, ulPage, kPageSize);
  // A search reads entries all over the page, each at an offset it finds
  // on the page: asked for at once, their cache lines arrive together
  // instead of one after the other.
  for (uint32_t line = 0; line < kPageSize; line += kCacheLineSize) __builtin_prefetch(page + line);
  return Checked(order, ulPage, page, Use::kReading);
}

uint8_t* WriteTreePage(NtxInfo& order, uint32_t ulPage) {
  if (!InTree(order, ulPage)) return Refused<uint8_t>(order);
  return Checked(order, ulPage, PageWrite(order.hFile, ulPage, kPageSize), Use::kChange);
}

uint8_t* ReadTreePageForChange(NtxInfo& order, uint32_t ulPage) {
  if (!InTree(order, ulPage)) return Refused<uint8_t>(order);
  return Checked(order, ulPage, PageRead(order.hFile, ulPage, kPageSize), Use::kChange);
}

const uint8_t* HoldTreePage(NtxInfo& order, uint32_t ulPage) {
  if (!InTree(order, ulPage)) return Refused<const uint8_t>(order);
  uint8_t* page = PageHold(order.hFile, ulPage, kPageSize);
  if (PageError()) {
    PageClearError(0);
    return Refused<const uint8_t>(order);
  }
  if (Checked(order, ulPage, page, Use::kReading) != nullptr) return page;
  PageDrop(page);
  return nullptr;
}

HeldPages::~HeldPages() {
  for (uint32_t i = 0; i < uiCount_; ++i) PageDrop(apPages_[i]);
}

uint8_t* HeldPages::Find(uint32_t ulPage) const {
  for (uint32_t i = 0; i < uiCount_; ++i) {
    if (aulOffsets_[i] == ulPage) return apPages_[i];
  }
  return nullptr;
}

uint8_t* HeldPages::Keep(uint32_t ulPage, uint8_t* page) {
  if (PageError()) {
    PageClearError(0);
    return Refused<uint8_t>(order_);
  }
  if (uiCount_ == kMaxHeldPages) {
    // No change of a sound tree holds as many pages.
    PageDrop(page);
    return Refused<uint8_t>(order_);
  }
  aulOffsets_[uiCount_] = ulPage;
  apPages_[uiCount_++] = page;
  return page;
}

uint8_t* HeldPages::TreePage(uint32_t ulPage) {
  if (uint8_t* held = Find(ulPage)) return held;  // also a page this change has just taken
  if (!InTree(order_, ulPage)) return Refused<uint8_t>(order_);
  uint8_t* page = Keep(ulPage, PageHold(order_.hFile, ulPage, kPageSize));
  if (page == nullptr) return nullptr;
  if (Checked(order_, ulPage, page, Use::kChange) != nullptr) return page;
  aulOffsets_[uiCount_ - 1] = 0;  // held until the end, never handed out again
  return nullptr;
}

uint8_t* HeldPages::RawPage(uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return Refused<uint8_t>(order_);
  ForgetCheckedPage(&order_, ulPage);  // its bytes are about to be rewritten whole
  return Keep(ulPage, PageHold(order_.hFile, ulPage, kPageSize));
}

uint8_t* HeldPages::FreshPage(uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return Refused<uint8_t>(order_);
  uint8_t* page = PageNew(order_.hFile, ulPage, kPageSize);  // its mark cleared with its bytes
  if (PageError()) {
    PageClearError(0);
    return Refused<uint8_t>(order_);
  }
  FormatFreshPage(page, order_.uiMaxKeys, order_.uiItemSize);
  return Keep(ulPage, PageHold(order_.hFile, ulPage, kPageSize));
}
