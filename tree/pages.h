// An order's page supply: taking the pages a change needs (the free list
// first, then the end of the file), putting pages on the free list, and the
// questions that change nothing: how many pages the free list can give, and
// whether the file can grow.
#pragma once

#include <cstdint>

#include "base/ntx_info.h"
#include "tree/tree_page.h"

// One page a change has taken: where it is, its held frame, and whether it
// came from the free list (else from the end of the file).
struct ReservedPage {
  uint32_t ulOffset;
  uint8_t* pPage;
  bool fFromFreeList;
};

// The pages a change has taken, in the order it uses them, and the free
// list and end of file once all are used. A split cascade takes at most one
// page per level and one for a new root.
struct PageReservation {
  static constexpr uint32_t kMaxPages = kMaxDepth + 1;
  ReservedPage aPages[kMaxPages];
  uint32_t uiCount;
  uint32_t uiTaken;
  uint32_t ulFreeListAfter;
  uint32_t ulFileEndAfter;
};

// Takes uiCount pages (at most PageReservation::kMaxPages): the free list
// first, then new pages at the end of the file, which grows at once (an
// exclusive file by a step, or not at all when it has grown ahead). False
// when they cannot all be had; the order, its free list and the file are
// then as they were (but for fresh pages an exclusive file keeps past its
// tree). REQUIRES: pHeld lives until the pages are used.
[[nodiscard]] bool DtxReservePages(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld,
                                   PageReservation* pOut);
// Makes the order's free list and end of file those after the reservation:
// called once the change can no longer fail.
void DtxCommitReservation(NtxInfo* order, const PageReservation& reservation);
// The next reserved page, marked modified (fresh layout not applied).
ReservedPage DtxTakeReserved(NtxInfo* order, PageReservation* pReservation);
// Puts a page onto the order's free list.
void DtxFreePage(NtxInfo* order, uint8_t* page, uint32_t ulOffset);


// How many of uiCount pages the free list can give now, walked as
// DtxReservePages walks it (its pages held in pHeld). Changes nothing; a
// damaged free list is marked on the order (fTreeDamaged).
[[nodiscard]] uint32_t DtxFreePagesAvailable(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld);

// Whether the order's file can grow by uiPages pages. A shared file is
// grown as DtxReservePages would grow it and cut back to its old length at
// once; an exclusive file keeps the growth (by a step, fresh pages past
// ulFileEnd that the next reservations use) until DtxGiveBackUnusedPages.
// False when it cannot grow that much, or a shared file cannot be cut back.
[[nodiscard]] bool DtxProbeGrowth(NtxInfo* order, uint32_t uiPages);

// Cuts an exclusive file that grew ahead of its tree back to ulFileEnd, so
// that no unused page stays past the tree: called at flush and close. The
// file's modified pages are written first. True when the file ends at
// ulFileEnd (or never grew ahead); false when a page cannot be written,
// its length cannot be had or the cut fails (it is tried again next time).
[[nodiscard]] bool DtxGiveBackUnusedPages(NtxInfo* order);
