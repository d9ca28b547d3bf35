// Order and record information: the queries a host asks about an area's
// open orders (their names, expressions, flags, key layout, lock
// parameters, current key value, key number and count, scopes), and the
// record-information and evaluation overrides that put the orders into the
// parent's answers. Orders are designated as orders/designation.h says.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"
#include "orders/order_info_codes.h"

struct NtxInfo;

// The record-information code answered in key order.
constexpr uint32_t kRecInfoKeyPosition = 4;
