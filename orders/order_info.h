// The order-information queries (method slot 66, DtxOrderInfo of
// abi/exports.h) and the rules that turn an order designation into an
// order number.
//
// A designation is a host value: a number (tags 1, 3, 12) is the 1-based
// order number, 0 meaning the controlling order; a string (tags 7, 17) is an
// order name, compared as a symbol with each order's name from the last
// opened order back to the first, so that the later of two equal names
// wins; every other tag designates the controlling order.
#pragma once

#include <cstdint>

#include "abi/exports.h"
#include "abi/values.h"

// Query codes answered by the driver.
constexpr uint32_t kOrderInfoCount = 44;  // open orders, or whether a designation names one

// The order number a designation gives, without a range check; 0 when the
// area has no open order or a name is not found.
uint32_t DtxOrderNumber(WorkArea* area, uintptr_t uData, uint32_t uiType);
// The number of the last order whose name is sym; 0 when none is.
uint32_t DtxOrderByName(WorkArea* area, HostSymbol sym);
