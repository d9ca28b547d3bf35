// The page count of an insertion, for a caller that wants to know before
// it changes anything whether the insertion can have its pages (the
// insertion itself is DtxInsertKey, tree/tree_change.h).
#pragma once

#include <cstdint>

struct NtxInfo;
class HeldPages;

// Holds the pages of the path at the order's position (aPath[uiDepth])
// from the top level down to the first with room, as DtxInsertKey does, and
// counts the pages an insertion there would take: one per full page and
// one for a new root. Changes nothing. False when a page cannot be had.
[[nodiscard]] bool DtxPagesForInsertion(NtxInfo* order, HeldPages* pHeld, uint32_t* pNeeded);
