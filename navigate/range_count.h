// Counting the keys of an order between two positions of its tree, with
// the tree's own structure: a descent to each end is all the search there
// is, and every page between the two ends is read once for its key count
// (interior pages hold keys too). The cost grows with the number of keys
// between the ends, not with where they stand in the order.
//
// A position is a copy of an order's path (its PageStack) standing on a
// key. The count reads the pages through the checked reads of the tree
// code; a page that cannot be had, a child whose keys lie outside the
// separators around it, a page that leads back to itself and a walk that
// reads more pages than the file holds mark the tree damaged
// (tree/tree_page.h) and make the count fail: the caller raises it.
#pragma once

#include <cstdint>

#include "base/ntx_info.h"

// A copy of an order's path while it stands on a key.
struct TreePosition {
  PageLevel aLevels[kMaxDepth + 1];  // levels 1 to uiDepth (entry 0 unused)
  uint32_t uiDepth = 0;
};

// The order's current path.
TreePosition PositionOf(const NtxInfo& order);

// Stores in *pulCount the number of keys from first to last, both
// included (0 when last comes before first). False when the count met a
// damaged tree (marked; *pulCount is then 0).
// REQUIRES: both positions stand on keys of the order's current tree.
bool DtxCountBetween(NtxInfo& order, const TreePosition& first, const TreePosition& last, uint32_t* pulCount);

// Stores in *pulCount the number of keys of the whole tree. False as above.
bool DtxCountTree(NtxInfo& order, uint32_t* pulCount);
