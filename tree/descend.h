// The cursor of one order: descending the tree to a key and keeping the
// path of the descent as the order's position (stepping it is
// tree/step.h, finding one record's entry tree/find_record.h).
//
// Invariant (of every operation here): whenever a record number r other
// than 0 is returned, the position is on the entry whose record number is r,
// lKnownRec == r and abKnownKey holds that entry's key bytes. The key bytes
// are copied only when the entry's record differs from lKnownRec.
//
// A page that cannot be read (or fails the page check), a child whose keys
// lie outside the separators around it, a page that leads back onto the
// path and a path deeper than a tree can be end the operation with result
// 0 and an empty path (uiDepth 0), and mark the tree damaged
// (tree/tree_page.h): the method that called raises it, so that result 0
// then never stands for the end of the order or a missing key.
// None of these touch the work area: positioning it is the caller's job.
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// Descent modes: where the position goes on each page, and what the leaf
// returns.
enum DescendMode : uint32_t {
  kDescendExact = 0,  // lower bound; the record when its key equals the search key
  kDescendSoft = 1,   // lower bound; the record of the first key not below, climbing when needed
  kDescendAfter = 2,  // upper bound; always 0, the path after the last equal key
  kDescendLast = 3,   // the last key of the subtree
  kDescendFirst = 4,  // the first key of the subtree
};

// Descends from page ulPage, pushing levels above uiDepth (the caller sets
// uiDepth: 0 for a search from the root). key and uiLen are ignored in modes
// Last and First. Returns the record number found or 0.
uint32_t DtxDescend(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                    uint32_t uiMode, uint32_t ulPage);
// A search from the root; a length of 0 or above the key length compares
// the whole key.
uint32_t DtxSearch(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                   uint32_t uiMode);
