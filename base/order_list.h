// The per-area order list: the driver's extension in every work area of a
// slot it is registered for. The host hands out work areas zero-filled, so a
// new area starts with no orders and no focus.
//
// Invariants:
//  (1) uiFocus is 0 or between 1 and uiCount; uiCount 0 implies uiFocus 0.
//  (2) apOrders[0 .. uiCount-1] are open orders; the rest are null.
//  (3) The first order added to an empty list becomes the controlling order.
// The records belong to the list: opening and creating an order add them,
// closing the list takes them apart.
#pragma once

#include <cstddef>
#include <cstdint>

struct NtxInfo;

constexpr uint32_t kMaxOrders = 16;

struct OrderList {
  uint32_t uiFocus;               // 1-based position of the controlling order; 0 = the table's own order
  uint32_t uiCount;               // open orders, 0 to kMaxOrders
  NtxInfo* apOrders[kMaxOrders];  // the open orders in the order they were added
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(OrderList) == 72);
static_assert(offsetof(OrderList, apOrders) == 8);
#endif
