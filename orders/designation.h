// Order designations: a host value that names an open order of the area.
// A number gives a 1-based order number (0 the controlling order), a string
// an order name, anything else the controlling order. Names are compared as
// symbols, from the last order opened back to the first, so that of two
// equal names the later wins.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"

struct NtxInfo;

// The order number a designation gives, without a range check: a number
// as it is (0 meaning the controlling order), a name's order (0 when no
// order has it), the controlling order's number for anything else; 0 when
// the area has no open order.
uint32_t DtxOrderNumber(WorkArea* area, uintptr_t uData, uint32_t uiType);
// The number of the last order named sym, 0 when none is.
uint32_t DtxOrderByName(WorkArea* area, HostSymbol sym);
// Resolves a designation to an open order: 1 with *ppOrder (and its number
// in *puiNumber when not null) set, 0 when the number is above the count or
// no controlling order stands in for it (a name not found falls back to it).
uint32_t DtxFindOrder(WorkArea* area, uintptr_t uData, uint32_t uiType, NtxInfo** ppOrder,
                      uint32_t* puiNumber = nullptr);
