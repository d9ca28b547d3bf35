// The cursor of one order: descending the tree to a key, keeping the path
// of the descent as the order's position, and stepping that position.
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
// Finds the entry of ulRecord under the key: an exact search, then forward
// steps until the record or the end of the order. Returns ulRecord or 0.
uint32_t DtxFindRecord(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                       uint32_t ulRecord);
// DtxFindRecord that also tells why it found nothing: *pfUnreadable is set
// when the search met a page it could not use (the record may have an
// entry all the same; the page cache's error is cleared; the tree is marked
// damaged), and cleared when the record has no entry under the key.
uint32_t DtxFindEntry(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                      uint32_t ulRecord, bool* pfUnreadable);
// One key forward (iDirection +1) or backward (-1); 0 and an empty path when
// the step leaves the order. Callers pass uiResume 0.
uint32_t DtxStep(WorkArea* area, NtxInfo* order, uint32_t uiResume, int32_t iDirection);
// Moves the position backward a leaf at a time, adding the keys passed to
// *pCount; 1 when it moved, 0 when nothing is before the position. Started
// with *pCount = 1 and called until it returns 0, it yields the 1-based
// position of the starting key.
uint32_t DtxCountBack(WorkArea* area, NtxInfo* order, uint32_t* pCount, uint32_t uiResume);
