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

// Restores the minimum fill of the page at level uiDepth by merging with or
// borrowing from a sibling, upward as long as merges leave parents underfull.
// Like DtxDeleteKey, all or nothing; returns 0 or the raised status.
DtxStatus DtxRebalance(WorkArea* area, NtxInfo* order);
