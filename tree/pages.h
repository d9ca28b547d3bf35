// Questions about an order's page supply that change nothing: how many
// pages its free list can give, and whether its file can grow (the
// taking itself is DtxReservePages, tree/tree_change.h).
#pragma once

#include <cstdint>

struct NtxInfo;
class HeldPages;

// How many of uiCount pages the free list can give now, walked as
// DtxReservePages walks it (its pages held in pHeld). Changes nothing; a
// damaged free list is marked on the order (fTreeDamaged).
[[nodiscard]] uint32_t DtxFreePagesAvailable(NtxInfo* order, uint32_t uiCount, HeldPages* pHeld);

// Whether the order's file can grow by uiPages pages: grows it as
// DtxReservePages would and cuts it back to its old length at once. False
// when it cannot grow that much or cannot be cut back.
[[nodiscard]] bool DtxProbeGrowth(NtxInfo* order, uint32_t uiPages);
