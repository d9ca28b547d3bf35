// Choosing the controlling order of an area (method slot 61, DtxOrderListFocus
// of abi/exports.h): the subcodes it raises.
#pragma once

#include <cstdint>

constexpr uint32_t kSubBadFocus = 1150;     // general code 36: a position above the count, or no designation
constexpr uint32_t kSubOrderNotFound = 1152;  // general code 36: no order open, or no order of that name
