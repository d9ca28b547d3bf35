// Taking pages for an order's tree and giving them back: the free list
// first, then the end of the file. The free-list link of a page is the
// child field of the entry its offset word 0 points at (ntxfile/page.h).
//
// A tree change takes every page it may need before it changes any page
// (DtxReservePages): free pages are only held and read, and the file is
// grown by the missing pages with one direct write. Growing the file first
// means that the later write-back of the changed pages never has to extend
// the file, so a full disk or a file size limit is met here, where nothing
// has changed yet, and the file is cut back to its old length. A caller can
// ask the same earlier, before anything of its change is written: how many
// pages the free list gives, and whether the file can grow (grown and cut
// back at once, DtxProbeGrowth); the reservation still finds out for itself.
#include <cstring>

#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "tree/pages.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"

namespace {

// Page offsets are 32-bit: no page may start at or past 4 GiB.
constexpr uint64_t kFileLimit = uint64_t{1} << 32;

// Writes uiPages fresh pages at the order's end of file. False, with the
// file cut back to its old length, when the file cannot grow that much.
bool GrowFile(NtxInfo* order, uint32_t uiPages, int64_t* pOldLength) {
  const uint64_t end = order->ulFileEnd;
  if (!IsTreePageOffset(order->ulFileEnd) || end + uint64_t{uiPages} * kPageSize > kFileLimit) {
    return false;
  }
  const int64_t oldLength = RtSeek(order->hFile, 0, kSeekEnd);
  *pOldLength = oldLength;
  if (oldLength < 0) return false;
  uint8_t fresh[kPageSize];
  FormatFreshPage(fresh, order->uiMaxKeys, order->uiItemSize);
  bool written = RtSeek(order->hFile, static_cast<int64_t>(end), kSeekStart) == static_cast<int64_t>(end);
  for (uint32_t i = 0; i < uiPages && written; ++i) written = RtWrite(order->hFile, fresh, kPageSize) == kPageSize;
  if (written) return true;
  // The growth's failure is the one reported; a cut that fails leaves fresh, unused pages.
  (void)RtTruncate(order->hFile, oldLength);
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
  int64_t oldLength = 0;
  if (!GrowFile(order, uiPages, &oldLength)) return false;
  return RtTruncate(order->hFile, oldLength) != 0;
}

bool DtxReservePages(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld, PageReservation* pOut) {
  if (!TakeFreePages(*order, uiCount, pHeld, pOut)) return false;
  const uint32_t fromEnd = uiCount - pOut->uiCount;
  if (fromEnd == 0) return true;
  int64_t oldLength = 0;
  if (!GrowFile(order, fromEnd, &oldLength)) return false;
  // The new pages are read back as GrowFile wrote them, not made in the
  // cache: a reservation that fails half-way must leave no modified page
  // behind that a later write-back would put past the file's end again.
  for (uint32_t i = 0; i < fromEnd; ++i) {
    const uint32_t offset = order->ulFileEnd + i * kPageSize;
    uint8_t* page = pHeld->RawPage(offset);
    if (page == nullptr) {
      // The growth's failure is the one reported; a cut that fails leaves fresh, unused pages.
      (void)RtTruncate(order->hFile, oldLength);
      return false;
    }
    pOut->aPages[pOut->uiCount] = ReservedPage{offset, page, false};
    ++pOut->uiCount;
  }
  pOut->ulFileEndAfter = static_cast<uint32_t>(order->ulFileEnd + uint64_t{fromEnd} * kPageSize);
  return true;
}

void DtxCommitReservation(NtxInfo* order, const PageReservation& reservation) {
  order->ulFreeList = reservation.ulFreeListAfter;
  order->ulFileEnd = reservation.ulFileEndAfter;
}

ReservedPage DtxTakeReserved(NtxInfo* order, PageReservation* pReservation) {
  ReservedPage page = pReservation->aPages[pReservation->uiTaken++];
  PageMarkDirty(order->hFile, page.ulOffset);
  return page;
}

void DtxFreePage(NtxInfo* order, uint8_t* page, uint32_t ulOffset) {
  SetFreeLink(page, order->ulFreeList);
  PageMarkDirty(order->hFile, ulOffset);
  order->ulFreeList = ulOffset;
}
