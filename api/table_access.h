// The library's own reach into a quoril::Table, which the installed header
// keeps to itself: the table's work area (for the checks and repairs of
// api/, and for the driver-level tests and tools), and the value item of a
// seek or scope value. Applications do not include this header; it is not
// installed.
#pragma once

#include <string>
#include <string_view>

#include "abi/values.h"
#include "abi/work_area.h"
#include "api/quoril.h"

namespace quoril::detail {

struct TableAccess {
  static WorkArea* Area(const Table& table) { return table.area_; }
  // The value item of a seek or scope value for the controlling order, its
  // text (converted as Put converts it) in *pStorage (api/key_order.cpp).
  static ValueItem KeyItem(const Table& table, const Value& value, std::string_view operation,
                           std::string* pStorage);
};

// The work area of the table: null once it is closed.
inline WorkArea* AreaOf(const Table& table) { return TableAccess::Area(table); }

}  // namespace quoril::detail
