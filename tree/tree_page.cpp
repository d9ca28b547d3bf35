// Checked page reads for the tree code, the page memo and held pages (see
// tree/tree_page.h).
#include "tree/tree_page.h"

#include "abi/host_services.h"
#include "ntxfile/page.h"
#include "ntxfile/page_memo.h"
#include "base/ntx_info.h"

namespace {

CheckedPage EntryOf(const NtxInfo& order, uint32_t ulPage, const uint8_t* page) {
  return CheckedPage{page, order.hFile, ulPage, order.uiMaxKeys, order.uiItemSize};
}

// What reading needs: words 0..n (PageFitsGeometry), and the free slot
// n + 1 that the entry list of a leaf may end on.
bool SoundForReading(const NtxInfo& order, const uint8_t* page) {
  if (!PageFitsGeometry(page, order.uiMaxKeys, order.uiItemSize, nullptr)) return false;
  uint32_t n = KeyCount(page);
  return n >= order.uiMaxKeys || EntryFitsPage(EntryOffset(page, n + 1), order.uiMaxKeys, order.uiItemSize);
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
  return true;
}

enum class Use { kReading, kChange };

// A page found sound for change is remembered: the driver's own changes
// keep every word of such a page sound, so it needs no check until it
// leaves its frame. A page that is sound only for reading (damaged words
// above its entries) is checked again on each read and refused for change.
template <class Page>
Page* Checked(const NtxInfo& order, uint32_t ulPage, Page* page, Use use) {
  if (PageError()) return nullptr;
  if (PageCheckedBefore(EntryOf(order, ulPage, page))) return page;
  if (SoundForChange(order, page)) {
    RememberCheckedPage(EntryOf(order, ulPage, page));
    return page;
  }
  return use == Use::kReading && SoundForReading(order, page) ? page : nullptr;
}

}  // namespace

bool IsTreePageOffset(uint32_t ulPage) { return ulPage != 0 && ulPage % kPageSize == 0; }

uint32_t DtxPagesOfFile(const NtxInfo& order) {
  // An end of 0 is a file that has reached 4 GiB.
  return order.ulFileEnd == 0 ? static_cast<uint32_t>((uint64_t{1} << 32) / kPageSize) : order.ulFileEnd / kPageSize;
}

const uint8_t* ReadTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  return Checked(order, ulPage, static_cast<const uint8_t*>(PageRead(order.hFile, ulPage, kPageSize)),
                 Use::kReading);
}

uint8_t* WriteTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  return Checked(order, ulPage, PageWrite(order.hFile, ulPage, kPageSize), Use::kChange);
}

const uint8_t* HoldTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  uint8_t* page = PageHold(order.hFile, ulPage, kPageSize);
  if (PageError()) {
    PageClearError(0);
    return nullptr;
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
    return nullptr;
  }
  if (uiCount_ == kMaxHeldPages) {
    PageDrop(page);
    return nullptr;
  }
  aulOffsets_[uiCount_] = ulPage;
  apPages_[uiCount_++] = page;
  return page;
}

uint8_t* HeldPages::TreePage(uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  if (uint8_t* held = Find(ulPage)) return held;
  uint8_t* page = Keep(ulPage, PageHold(order_.hFile, ulPage, kPageSize));
  if (page == nullptr) return nullptr;
  if (Checked(order_, ulPage, page, Use::kChange) != nullptr) return page;
  aulOffsets_[uiCount_ - 1] = 0;  // held until the end, never handed out again
  return nullptr;
}

uint8_t* HeldPages::RawPage(uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  ForgetCheckedPage(ulPage);  // its bytes are about to be rewritten whole
  return Keep(ulPage, PageHold(order_.hFile, ulPage, kPageSize));
}
