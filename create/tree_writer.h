// The bottom-up tree writer of the sorted build: from the number of keys it
// plans a balanced tree in advance, then takes the keys in ascending order
// (DtxPlaceKey, the sort's output callback) and writes every page exactly
// once, in the order pages are completed, from file offset 1024 on; the root
// is the last page written. Pages never pass through the page cache.
//
// The plan. F = maximum keys + 1. A tree of n levels (level 0 the leaves)
// has n the smallest number with F^n > N. Level k has span F^k. A subtree of
// s keys at a level of span S puts s / S keys in its own page and shares the
// other s - s / S keys among its s / S + 1 children as evenly as possible,
// the first (remainder) children getting one key more. So for key length 10
// (50 keys a page): N = 51 gives two leaves of 25 under a root of 1, N = 100
// a leaf of 50 and a leaf of 49.
//
// One build at a time in the process: the state is module-wide, because the
// sort's callback (DtxPlaceKey of abi/exports.h) has nothing but the work
// area to find it by.
//
// Invariants while the tree is open:
//  (1) level k's position never exceeds its quota; a level whose position
//      has reached its quota is complete and is closed by the next entry.
//  (2) pages are numbered in writing order from 1; page n lives at offset
//      n * 1024, so the file grows without holes.
//  (3) after a failed write nothing more reaches the file or the buffer.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

constexpr uint32_t kMaxBuildLevels = 16;    // levels the build holds
constexpr uint32_t kOutputBudgetPages = 60; // pages shared by the sort's merge and the write-behind buffer
constexpr uint32_t kMinWriteBehindPages = 4;

// The levels a tree of ulKeys keys with uiMaxKeys keys a page needs (at
// least 1), or kMaxBuildLevels + 1 when it needs more than the build holds.
uint32_t DtxTreeLevels(uint32_t ulKeys, uint32_t uiMaxKeys);

// REQUIRES: 1 <= ulKeys; DtxTreeLevels(ulKeys, order's uiMaxKeys) <= kMaxBuildLevels;
// no tree open. Opens the tree for the order: plan, entry image, write-behind
// buffer sized from the sort's run count. *puiOutputShare receives the
// memory share to hand to SortOutput. Returns 0, or -1 when memory runs out
// (nothing is then open).
DtxStatus DtxOpenTree(NtxInfo* order, uint32_t ulKeys, uint32_t uiRunCount,
                      uint32_t* puiOutputShare);

// Closes every level (the root last), writes what the write-behind buffer
// holds and sets the order's root and free list. Returns 0, or the answer to
// the raised write error (24/1200), also for a write that failed while the
// keys were placed, or to 11/1210 when fewer keys came than planned; the
// root is then left as it was.
DtxStatus DtxCloseTree(WorkArea* area, NtxInfo* order);

// Frees what DtxOpenTree took. Safe when no tree is open.
void DtxDropTree();

