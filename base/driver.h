// The driver's base layer: the accessors of the state every driver folder
// shares (the parent's methods of each slot, the area's order list, the
// lock try counters), defined with the registry in base/slot_state.cpp,
// and through base/raise.h the one way of raising an error. Registration
// (frame/) fills the slot arrays; everything else reads them through these
// accessors.
//
// The host calls the driver from one thread at a time; none of this state
// has a lock.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "base/order_list.h"
#include "base/raise.h"

// The parent's methods for the area's slot (the slot's copy taken at
// registration). REQUIRES: the slot is registered.
const MethodPtr* SuperTable(const WorkArea* area);

// The area's order list: the extension at the offset registration handed
// out for the area's slot. REQUIRES: the slot is registered.
OrderList* AreaOrderList(const WorkArea* area);

// The order at 1-based position n of the area's list. REQUIRES: 1 <= n <= uiCount.
NtxInfo* AreaOrder(const WorkArea* area, uint32_t n);

// The failed attempts of the many-readers lock protocol in this process,
// on any file (GetHPLockTries answers them); a new reader slot resets both.
struct LockTries {
  uint32_t ulRead;
  uint32_t ulWrite;
};
LockTries& DriverLockTries();

