// The driver's base layer: the state every driver folder shares (the
// parent's methods of each slot, the area's order list, the pending error)
// and the one way of raising an error. Registration (frame/) fills the slot
// arrays; everything else reads them through these accessors.
//
// The host calls the driver from one thread at a time; none of this state
// has a lock.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "base/order_list.h"

// The parent's methods for the area's slot (the slot's copy taken at
// registration). REQUIRES: the slot is registered.
const MethodPtr* SuperTable(const WorkArea* area);

// The area's order list: the extension at the offset registration handed
// out for the area's slot. REQUIRES: the slot is registered.
OrderList* AreaOrderList(const WorkArea* area);

// The order at 1-based position n of the area's list. REQUIRES: 1 <= n <= uiCount.
NtxInfo* AreaOrder(const WorkArea* area, uint32_t n);

// The pending error description: failing code fills it, DtxRaise sends it.
ErrorInfo& PendingError();

// Sends a copy of the pending error (severity 2) to the area's error method
// with the given argument (1 for lock errors, else 0), clears the pending
// record, and returns the error method's answer: 1 asks for a retry.
[[nodiscard]] Status DtxRaise(WorkArea* area, uint32_t uiArg);
