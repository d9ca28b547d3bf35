// Deleting the key at an order's position, with rebalancing: all or
// nothing, every page it touches had before the first one changes.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "base/status.h"
#include "tree/tree_page.h"

struct NtxInfo;

// Child field of an entry whose child moved elsewhere during rebalancing.
constexpr uint32_t kMovedChild = 0xFFFFFFFFu;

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

// Whether DtxDeleteKey at the position could have every page it touches
// (each checked for a change), holding none of them afterwards: the leaf
// alone when it keeps its half page, else as DtxHoldForDelete finds them.
// Changes nothing and leaves the position as it was. False when one cannot
// be had.
[[nodiscard]] bool DtxCanDelete(WorkArea* area, NtxInfo* order);

// True when DtxDeleteKey at the position would change the key's leaf alone
// (a leaf that keeps its half page, or the root), the leaf checked for a
// change; it then reads no other page. Changes nothing. False otherwise,
// and when the page cannot be had (the tree is then marked damaged).
[[nodiscard]] bool DtxRemovalChangesLeafOnly(NtxInfo* order);

// Restores the minimum fill of the page at level uiDepth by merging with or
// borrowing from a sibling, upward as long as merges leave parents underfull.
// Like DtxDeleteKey, all or nothing; returns 0 or the raised status.
DtxStatus DtxRebalance(WorkArea* area, NtxInfo* order);
