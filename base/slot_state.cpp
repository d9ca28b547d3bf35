// Accessors of the per-slot arrays: the parent's methods and the area's
// order list.
#include "base/slot_state.h"

SlotArrays& SlotState() {
  static SlotArrays arrays;
  return arrays;
}

const MethodPtr* SuperTable(const WorkArea* area) { return SlotState().aSuperTables[area->uiSlot]; }

OrderList* AreaOrderList(const WorkArea* area) {
  return reinterpret_cast<OrderList*>(SlotState().aOrderLists[area->uiSlot]);
}

NtxInfo* AreaOrder(const WorkArea* area, uint32_t n) { return AreaOrderList(area)->apOrders[n - 1]; }
