// The two driver-wide arrays indexed by work-area slot (see
// frame/registration.cpp for their life cycle). Only the frame and this
// folder touch them directly; every other folder goes through SuperTable()
// and AreaOrderList() of base/driver.h.
#pragma once

#include <cstdint>

#include "base/driver.h"

struct SlotArrays {
  MethodPtr* aSuperTables[kSlotCount];   // per slot: copy of the parent's methods, or null
  uint32_t aOrderListOffsets[kSlotCount]; // per slot: offset of the order list in an area
};

SlotArrays& SlotState();
