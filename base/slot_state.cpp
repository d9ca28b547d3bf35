// Accessors of the per-slot arrays: the parent's methods and the area's
// order list.
#include "base/slot_state.h"

SlotArrays& SlotState() {
  static SlotArrays arrays;
  return arrays;
}

const MethodPtr* SuperTable(const WorkArea* area) { return SlotState().aSuperTables[area->uiSlot]; }

// The offset stays as registration stored it; the address is computed for
// each area, so any number of areas of the slot (and any number of New
// calls) find their own list.
OrderList* AreaOrderList(const WorkArea* area) {
  return reinterpret_cast<OrderList*>(reinterpret_cast<uintptr_t>(area) +
                                      SlotState().aOrderListOffsets[area->uiSlot]);
}

LockTries& DriverLockTries() { return SlotState().lockTries; }

NtxInfo* AreaOrder(const WorkArea* area, uint32_t n) { return AreaOrderList(area)->apOrders[n - 1]; }
