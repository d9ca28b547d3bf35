// Inserting a key into an order's tree: the pending entry at the order's
// position, with page splits and a new root, and the page count of an
// insertion for a caller that wants to know before it changes anything
// whether the insertion can have its pages. Pages move only 16-bit offset
// words; the entry bytes of keys that stay never move.
//
// The pending entry is the one entry image that insertion, splits and
// rebalancing pass upward: the key to insert, or a separator on its way to
// a parent page. It travels as a value from call to call; nothing of a
// change is kept between calls.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "base/ntx_info.h"
#include "base/status.h"
#include "ntxfile/page.h"
#include "tree/tree_page.h"

struct PendingEntry {
  uint32_t ulChild;                // page of the keys that follow this one (0 at a leaf)
  uint32_t ulRecNo;                // record number
  uint8_t abKey[kKeyBufferSize];   // key bytes (the order's key length of them)
};

// Subcode of the write error raised when a page cannot be had for an insertion.
constexpr uint32_t kSubInsertWrite = 1216;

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


// Holds the pages of the path at the order's position (aPath[uiDepth])
// from the top level down to the first with room, as DtxInsertKey does, and
// counts the pages an insertion there would take: one per full page and
// one for a new root. Changes nothing. False when a page cannot be had.
[[nodiscard]] bool DtxPagesForInsertion(NtxInfo* order, HeldPages* pHeld, uint32_t* pNeeded);
