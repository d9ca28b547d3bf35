// The two driver-wide arrays indexed by work-area slot (see registration.cpp
// for their life cycle). Only the frame touches them directly; every other
// subsystem goes through SuperTable() and AreaOrderList() of frame/driver.h.
#pragma once

#include <cstdint>

#include "frame/driver.h"

struct SlotArrays {
  MethodPtr* aSuperTables[kSlotCount];  // per slot: copy of the parent's methods, or null
  uintptr_t aOrderLists[kSlotCount];    // per slot: order-list offset, then its address
};

SlotArrays& SlotState();
