// The driver's registry: the one process-wide state of the driver, because
// the method-table interface makes it so. Registration (RDDINIT) fills the
// two arrays indexed by work-area slot and counts its calls (see
// frame/registration.cpp for their life cycle); the lock try counters live
// here because the exported GetHPLockTries asks for them with no file or
// lock to find them by. Only the frame and this folder touch the arrays and
// the count directly; every other folder goes through SuperTable(),
// AreaOrderList() and DriverLockTries() of base/driver.h.
#pragma once

#include <cstdint>

#include "base/driver.h"

struct SlotArrays {
  MethodPtr* aSuperTables[kSlotCount];   // per slot: copy of the parent's methods, or null
  uint32_t aOrderListOffsets[kSlotCount]; // per slot: offset of the order list in an area
  uint32_t uiInitCount;                    // registrations not yet matched by an exit
  LockTries lockTries;                     // failed lock attempts of this process
};

SlotArrays& SlotState();
