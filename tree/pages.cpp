// Taking pages for an order's tree and giving them back: the free list
// first, then the end of the file. The free-list link of a page is the
// child field of the entry its offset word 0 points at (ntxfile/page.h).
//
// A tree change takes every page it may need before it changes any page
// (DtxReservePages): free pages are only held and read, and the file is
// grown by the missing pages with direct writes. Growing the file first
// means that the later write-back of the changed pages never has to extend
// the file, so a full disk or a file size limit is met here, where nothing
// has changed yet. A caller can ask the same earlier, before anything of
// its change is written: how many pages the free list gives, and whether
// the file can grow (DtxProbeGrowth); the reservation still finds out for
// itself.
//
// A shared file grows by exactly the pages a change takes, and a probe
// cuts it back at once: other processes take the file's length for the end
// of its tree. An exclusive file grows ahead of its tree, by a step that
// widens with the file, and keeps the fresh pages past ulFileEnd for the
// changes that follow (fGrownAhead), so that most probes and reservations
// write nothing; DtxGiveBackUnusedPages cuts them off at flush and close,
// so that a closed file ends where its tree does, as if it had grown page
// by page. Pages between ulFileEnd and the file's length are only ever
// fresh pages written here, in the file and, for a reservation of an
// exclusive file, in the cache's frames with the same bytes (a page
// changes only once it is taken, and then ulFileEnd has passed it).
#include <algorithm>
#include <cstring>

#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "tree/pages.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "ntxfile/tree_state.h"

namespace {

// Page offsets are 32-bit: no page may start at or past 4 GiB.
constexpr uint64_t kFileLimit = uint64_t{1} << 32;

// An exclusive file grows ahead by one sixteenth of its pages, within these bounds.
constexpr uint32_t kMinStepPages = 16;
constexpr uint32_t kMaxStepPages = 512;
// Fresh pages written by one write.
constexpr uint32_t kWriteBlockPages = 16;

// Writes uiPages fresh pages from the order's end of file on. False when a
// write falls short (the file may then be longer by part of them).
bool WriteFreshPages(NtxInfo* order, uint32_t uiPages) {
  uint8_t block[kWriteBlockPages * kPageSize];
  const uint32_t blockPages = std::min(uiPages, kWriteBlockPages);
  for (uint32_t i = 0; i < blockPages; ++i) {
    FormatFreshPage(block + i * kPageSize, order->uiMaxKeys, order->uiItemSize);
  }
  const int64_t end = order->ulFileEnd;
  if (RtSeek(order->hFile, end, kSeekStart) != end) return false;
  for (uint32_t left = uiPages; left > 0;) {
    const uint32_t n = std::min(left, blockPages);
    if (RtWrite(order->hFile, block, n * kPageSize) != n * kPageSize) return false;
    left -= n;
  }
  return true;
}

// True when uiPages pages past the order's end of file stay below the
// 4 GiB limit of page offsets.
bool FitsLimit(const NtxInfo& order, uint32_t uiPages) {
  return IsTreePageOffset(order.ulFileEnd) && uint64_t{order.ulFileEnd} + uint64_t{uiPages} * kPageSize <= kFileLimit;
}

// Writes uiPages fresh pages at the order's end of file. False, with the
// file cut back to its old length, when the file cannot grow that much.
bool GrowFile(NtxInfo* order, uint32_t uiPages, int64_t* pOldLength) {
  if (!FitsLimit(*order, uiPages)) return false;
  const int64_t oldLength = RtSeek(order->hFile, 0, kSeekEnd);
  *pOldLength = oldLength;
  if (oldLength < 0) return false;
  if (WriteFreshPages(order, uiPages)) return true;
  // The growth's failure is the one reported; a cut that fails leaves fresh, unused pages.
  (void)RtTruncate(order->hFile, oldLength);
  return false;
}

// The pages an exclusive file grows by when it must grow by uiPages.
uint32_t StepPages(const NtxInfo& order, uint32_t uiPages) {
  const uint32_t step = std::clamp(DtxPagesOfFile(order) / 16, kMinStepPages, kMaxStepPages);
  const uint32_t pages = std::max(uiPages, step);
  return FitsLimit(order, pages) ? pages : uiPages;
}

// Makes an exclusive file hold uiPages fresh pages from its end of file
// on: nothing to write when an earlier growth left them there, else it
// grows by a step (by uiPages alone when the step cannot be had). False,
// with the file as long as it was, when it cannot grow by uiPages.
bool GrowAhead(NtxInfo* order, uint32_t uiPages) {
  if (!FitsLimit(*order, uiPages)) return false;
  const int64_t length = RtSeek(order->hFile, 0, kSeekEnd);
  if (length < 0) return false;
  const int64_t needed = int64_t{order->ulFileEnd} + int64_t{uiPages} * kPageSize;
  if (order->fGrownAhead && length >= needed) return true;
  const uint32_t step = StepPages(*order, uiPages);
  for (uint32_t pages : {step, uiPages}) {
    if (WriteFreshPages(order, pages)) {
      DtxSetGrownAhead(order, 1);
      return true;
    }
    // A cut that fails leaves fresh pages past the tree: cut off at the next flush or close.
    if (RtTruncate(order->hFile, length) == 0) DtxSetGrownAhead(order, 1);
    if (pages == uiPages) break;
  }
  return false;
}

// True when a free page at ulPage may be taken: a page offset inside the
// file that is neither the root nor a page the change holds already (a page
// of its path, or a free page taken before: a list that comes back).
bool FreePageUsable(const NtxInfo& order, const HeldPages& held, uint32_t ulPage) {
  return IsTreePageOffset(ulPage) && ulPage / kPageSize < DtxPagesOfFile(order) && ulPage != order.ulRoot &&
         !held.Holds(ulPage);
}

// Starts *pOut with up to uiCount free pages in list order. A free list
// that leads outside the file, onto a page of the tree the change holds,
// back to itself, or to a page whose link cannot be read marks the tree
// damaged and gives no more pages (false): handing out such a page would
// overwrite the tree. The order is not changed.
bool TakeFreePages(NtxInfo& order, uint32_t uiCount, HeldPages* pHeld, PageReservation* pOut) {
  *pOut = PageReservation{};
  pOut->ulFreeListAfter = order.ulFreeList;
  pOut->ulFileEndAfter = order.ulFileEnd;
  while (pOut->uiCount < uiCount && pOut->ulFreeListAfter != 0) {
    const uint32_t offset = pOut->ulFreeListAfter;
    uint8_t* page = FreePageUsable(order, *pHeld, offset) ? pHeld->RawPage(offset) : nullptr;
    if (page == nullptr || !EntryFitsPage(EntryOffset(page, 0), order.uiMaxKeys, order.uiItemSize)) {
      DtxNoteDamagedTree(order);
      return false;
    }
    pOut->aPages[pOut->uiCount] = ReservedPage{offset, page, true};
    ++pOut->uiCount;
    pOut->ulFreeListAfter = FreeLink(page);
  }
  return true;
}

}  // namespace

uint32_t DtxFreePagesAvailable(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld) {
  PageReservation scratch;
  (void)TakeFreePages(*order, uiCount, pHeld, &scratch);  // a damaged list is marked on the order
  return scratch.uiCount;
}

bool DtxProbeGrowth(NtxInfo* order, uint32_t uiPages) {
  if (!order->fShared) return GrowAhead(order, uiPages);
  int64_t oldLength = 0;
  if (!GrowFile(order, uiPages, &oldLength)) return false;
  return RtTruncate(order->hFile, oldLength) != 0;
}

bool DtxReservePages(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld, PageReservation* pOut) {
  if (!TakeFreePages(*order, uiCount, pHeld, pOut)) return false;
  const uint32_t fromEnd = uiCount - pOut->uiCount;
  if (fromEnd == 0) return true;
  const bool exclusive = !order->fShared;
  int64_t oldLength = 0;
  if (exclusive ? !GrowAhead(order, fromEnd) : !GrowFile(order, fromEnd, &oldLength)) return false;
  // A shared file's new pages are read back as GrowFile wrote them, not
  // made in the cache: a reservation that fails half-way must leave no
  // modified page behind that a later write-back would put past the file's
  // end again. An exclusive file's are made in the cache with the bytes
  // GrowAhead wrote: one left behind modified is written before the file
  // is cut back (DtxGiveBackUnusedPages), over bytes that are the same.
  for (uint32_t i = 0; i < fromEnd; ++i) {
    const uint32_t offset = order->ulFileEnd + i * kPageSize;
    uint8_t* page = exclusive ? pHeld->FreshPage(offset) : pHeld->RawPage(offset);
    if (page == nullptr) {
      // The growth's failure is the one reported; a cut that fails leaves
      // fresh, unused pages. An exclusive file keeps them until its flush.
      if (!exclusive) (void)RtTruncate(order->hFile, oldLength);
      return false;
    }
    pOut->aPages[pOut->uiCount] = ReservedPage{offset, page, false};
    ++pOut->uiCount;
  }
  pOut->ulFileEndAfter = static_cast<uint32_t>(order->ulFileEnd + uint64_t{fromEnd} * kPageSize);
  return true;
}

void DtxCommitReservation(NtxInfo* order, const PageReservation& reservation) {
  DtxSetFreeList(order, reservation.ulFreeListAfter);
  DtxSetFileEnd(order, reservation.ulFileEndAfter);
}

ReservedPage DtxTakeReserved(NtxInfo* order, PageReservation* pReservation) {
  ReservedPage page = pReservation->aPages[pReservation->uiTaken++];
  PageMarkDirty(order->hFile, page.ulOffset);
  return page;
}

void DtxFreePage(NtxInfo* order, uint8_t* page, uint32_t ulOffset) {
  SetFreeLink(page, order->ulFreeList);
  PageMarkDirty(order->hFile, ulOffset);
  DtxSetFreeList(order, ulOffset);
}

bool DtxGiveBackUnusedPages(NtxInfo* order) {
  if (!order->fGrownAhead) return true;
  // Fresh pages a failed reservation left modified in the cache are
  // written first, inside the file, so that no write-back after the cut
  // can lengthen it again.
  if (PageFlushFile(order->hFile, 1) == 0) {
    PageClearError(0);
    return false;
  }
  const int64_t length = RtSeek(order->hFile, 0, kSeekEnd);
  if (length < 0) return false;
  if (length > int64_t{order->ulFileEnd} && RtTruncate(order->hFile, order->ulFileEnd) == 0) return false;
  DtxSetGrownAhead(order, 0);
  return true;
}
