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

// The check of a page about to change: words 0..n as for reading, and the
// free slot n + 1 that an insertion takes.
bool SoundForChange(const NtxInfo& order, const uint8_t* page) {
  if (!PageFitsGeometry(page, order.uiMaxKeys, order.uiItemSize, nullptr)) return false;
  uint32_t n = KeyCount(page);
  return n >= order.uiMaxKeys || EntryFitsPage(EntryOffset(page, n + 1), order.uiMaxKeys, order.uiItemSize);
}

// A page checked once for change is remembered: the driver's own changes
// keep every word of a page sound, so it needs no check until it leaves
// its frame.
template <class Page>
Page* Checked(const NtxInfo& order, uint32_t ulPage, Page* page) {
  if (PageError()) return nullptr;
  if (PageCheckedBefore(EntryOf(order, ulPage, page))) return page;
  if (!SoundForChange(order, page)) return nullptr;
  RememberCheckedPage(EntryOf(order, ulPage, page));
  return page;
}

}  // namespace

bool IsTreePageOffset(uint32_t ulPage) { return ulPage != 0 && ulPage % kPageSize == 0; }

uint32_t DtxPagesOfFile(const NtxInfo& order) {
  // An end of 0 is a file that has reached 4 GiB.
  return order.ulFileEnd == 0 ? static_cast<uint32_t>((uint64_t{1} << 32) / kPageSize) : order.ulFileEnd / kPageSize;
}

const uint8_t* ReadTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  return Checked(order, ulPage, static_cast<const uint8_t*>(PageRead(order.hFile, ulPage, kPageSize)));
}

uint8_t* WriteTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  return Checked(order, ulPage, PageWrite(order.hFile, ulPage, kPageSize));
}

const uint8_t* HoldTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  uint8_t* page = PageHold(order.hFile, ulPage, kPageSize);
  if (PageError()) {
    PageClearError(0);
    return nullptr;
  }
  if (Checked(order, ulPage, page) != nullptr) return page;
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
  if (Checked(order_, ulPage, page) != nullptr) return page;
  aulOffsets_[uiCount_ - 1] = 0;  // held until the end, never handed out again
  return nullptr;
}

uint8_t* HeldPages::RawPage(uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  ForgetCheckedPage(ulPage);  // its bytes are about to be rewritten whole
  return Keep(ulPage, PageHold(order_.hFile, ulPage, kPageSize));
}
