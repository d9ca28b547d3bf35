// The library's own reach into a quoril::Table, which the installed header
// keeps to itself: the table's work area (for the checks and repairs of
// api/, and for the driver-level tests and tools), and the value item of a
// seek or scope value. The installed header names the work area only as an
// opaque AreaHandle; AreaRef is that handle as the work area it stands for.
// Applications do not include this header; it is not installed.
#pragma once

#include <string>
#include <string_view>

#include "abi/values.h"
#include "abi/work_area.h"
#include "api/quoril.h"

namespace quoril::detail {

// A table's work area under the public header's opaque name: an AreaHandle
// pointer is the WorkArea pointer itself, cast (never dereferenced as an
// AreaHandle, which has no definition).
struct AreaRef {
  AreaRef(WorkArea* a) : area(a) {}  // implicit: a work area is an AreaRef
  explicit AreaRef(AreaHandle* handle) : area(reinterpret_cast<WorkArea*>(handle)) {}
  AreaHandle* Handle() const { return reinterpret_cast<AreaHandle*>(area); }
  operator WorkArea*() const { return area; }
  WorkArea* operator->() const { return area; }
  WorkArea* area;
};

struct TableAccess {
  static WorkArea* Area(const Table& table) { return AreaRef(table.area_); }
  // The value item of a seek or scope value for the controlling order, its
  // text (converted as Put converts it) in *pStorage (api/key_order.cpp).
  static ValueItem KeyItem(const Table& table, const Value& value, std::string_view operation,
                           std::string* pStorage);
};

// The work area of the table: null once it is closed.
inline WorkArea* AreaOf(const Table& table) { return TableAccess::Area(table); }

}  // namespace quoril::detail
