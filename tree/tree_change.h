// Changing an order's tree: inserting the pending entry at the order's
// position (with page splits and a new root), and deleting the key at the
// position (with rebalancing). Pages move only 16-bit offset words; the
// entry bytes of keys that stay never move.
//
// The pending entry is the one entry image that insertion, splits and
// rebalancing pass upward: the key to insert, or a separator on its way to
// a parent page. It travels as a value from call to call; nothing of a
// change is kept between calls.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"
#include "base/ntx_info.h"
#include "ntxfile/page.h"
#include "tree/tree_page.h"

struct PendingEntry {
  uint32_t ulChild;                // page of the keys that follow this one (0 at a leaf)
  uint32_t ulRecNo;                // record number
  uint8_t abKey[kKeyBufferSize];   // key bytes (the order's key length of them)
};

// Subcode of the write error raised when a page cannot be had for an insertion.
constexpr uint32_t kSubInsertWrite = 1216;
// Child field of an entry whose child moved elsewhere during rebalancing.
constexpr uint32_t kMovedChild = 0xFFFFFFFFu;

// Inserts entry before the position aPath[uiDepth] (uiDepth 0: makes a
// new root above the old one), splitting full pages upward. Every page the
// insertion changes or takes is had before the first one changes: when one
// cannot be had, nothing changes and a write error is raised (24/1216,
// "__AddKey"). Returns 0 or the raised status. The path is not valid
// afterwards; callers clear uiDepth.
DtxStatus DtxInsertKey(WorkArea* area, NtxInfo* order, const PendingEntry& entry);

// Inserts entry before table position i of a page of n keys that has
// room (n < uiMaxKeys): the key goes in before the entry at i; when it came
// up from a split of that entry's child, the old child keeps the lower keys
// and entry's child sits between the new key and the entry at i.
// REQUIRES: the page passed the check for change; the caller marks it modified.
void DtxInsertIntoRoom(NtxInfo* order, uint8_t* page, uint32_t i, uint32_t n, const PendingEntry& entry);

// Removes the key at the position aPath[uiDepth] (an internal key is
// replaced by its predecessor first, so that the removal happens in a leaf)
// and rebalances. Every page the removal and the rebalancing touch is had
// before the first one changes: when one cannot be had, nothing changes and
// a write error is raised (24/1216, "__DelKey"). Returns 0 or the raised
// status. The path is not valid afterwards; callers clear uiDepth.
DtxStatus DtxDeleteKey(WorkArea* area, NtxInfo* order);

// Holds in pHeld every page that DtxDeleteKey at the position would touch
// (the key's page, the predecessor's leaf and the pages above it under an
// internal key, the pages its rebalancing needs), changing none of them
// and leaving the position as it was: a change that inserts first and
// deletes afterwards takes them before it changes anything. False when one
// cannot be had.
[[nodiscard]] bool DtxHoldForDelete(WorkArea* area, NtxInfo* order, HeldPages* pHeld);

// Restores the minimum fill of the page at level uiDepth by merging with or
// borrowing from a sibling, upward as long as merges leave parents underfull.
// Like DtxDeleteKey, all or nothing; returns 0 or the raised status.
DtxStatus DtxRebalance(WorkArea* area, NtxInfo* order);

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
// first, then new pages at the end of the file, which grows at once. False
// when they cannot all be had; the order, its free list and the file are
// then as they were. REQUIRES: pHeld lives until the pages are used.
[[nodiscard]] bool DtxReservePages(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld,
                                   PageReservation* pOut);
// Makes the order's free list and end of file those after the reservation:
// called once the change can no longer fail.
void DtxCommitReservation(NtxInfo* order, const PageReservation& reservation);
// The next reserved page, marked modified (fresh layout not applied).
ReservedPage DtxTakeReserved(NtxInfo* order, PageReservation* pReservation);
// Puts a page onto the order's free list.
void DtxFreePage(NtxInfo* order, uint8_t* page, uint32_t ulOffset);

// Walks the whole order in key order: true when some entry carries
// ulRecord, with its 1-based position in *pulPosition. The walk reads no
// page twice in a row and stops after more pages than the file holds: a
// damaged file (a page that is its own child) ends it with false.
bool DtxScanRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t* pulPosition);

// Raises the failure of a tree change that cannot have its pages: the
// corruption error when the pages it met are damaged (DtxRaiseDamagedTree),
// else the write error (24/1216) with the operation's name.
DtxStatus DtxRaiseTreeWrite(WorkArea* area, NtxInfo* order, const char* szOperation);

// Whether the order's geometry lets a full page split and an underfull one
// be rebalanced: at least two keys per page and a half page of at least
// one. Files from other programs may have other geometry; they can be read,
// not changed.
inline bool DtxGeometryCanSplit(const NtxInfo& order) {
  return order.uiMaxKeys >= kMinMaxKeys && order.uiHalfKeys >= 1;
}

// The error of a change to an order whose geometry cannot split: raised
// (the index file named) before anything of the change is written.
constexpr uint32_t kGenUnsupported = 42;
constexpr uint32_t kSubGeometryCannotSplit = 1154;
DtxStatus DtxRaiseGeometry(WorkArea* area, NtxInfo* order);
