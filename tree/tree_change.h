// Changing an order's tree: inserting the pending entry at the order's
// position (with page splits and a new root), and deleting the key at the
// position (with rebalancing). Pages move only 16-bit offset words; the
// entry bytes of keys that stay never move.
//
// The pending entry is the one entry image that insertion, splits and
// rebalancing pass upward: the key to insert, or a separator on its way to
// a parent page.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "base/ntx_info.h"

struct PendingEntry {
  uint32_t ulChild;                // page of the keys that follow this one (0 at a leaf)
  uint32_t ulRecNo;                // record number
  uint8_t abKey[kKeyBufferSize];   // key bytes (the order's key length of them)
};

PendingEntry& Pending();

// Subcode of the write error raised when a page cannot be had for an insertion.
constexpr uint32_t kSubInsertWrite = 1216;
// Child field of an entry whose child moved elsewhere during rebalancing.
constexpr uint32_t kMovedChild = 0xFFFFFFFFu;

// Inserts Pending() before the position aPath[uiDepth] (uiDepth 0: makes a
// new root above the old one). Returns 0 after a plain insertion, -1 after a
// split, a new root, or a failure (a page that cannot be had for writing is
// raised as 24/1216; the key is then missing). The path is not valid
// afterwards; callers clear uiDepth.
int32_t DtxInsertKey(WorkArea* area, NtxInfo* order);

// Removes the key at the position aPath[uiDepth] (an internal key is
// replaced by its predecessor first, so that the removal happens in a leaf)
// and rebalances. The path is not valid afterwards; callers clear uiDepth.
void DtxDeleteKey(WorkArea* area, NtxInfo* order);

// Restores the minimum fill of the page at level uiDepth by merging with or
// borrowing from a sibling, upward as long as merges leave parents underfull.
void DtxRebalance(WorkArea* area, NtxInfo* order);

// Takes a page for the order: the first free page, else a new page at the
// end of the file. Returns the frame (fresh layout not applied) and stores
// its offset, or null when no page can be had.
uint8_t* DtxTakePage(NtxInfo* order, uint32_t* pulOffset);
// Puts a page onto the order's free list.
void DtxFreePage(NtxInfo* order, uint8_t* page, uint32_t ulOffset);

// Walks the whole order in key order: true when some entry carries
// ulRecord, with its 1-based position in *pulPosition.
bool DtxScanRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t* pulPosition);
