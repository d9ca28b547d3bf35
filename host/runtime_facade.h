// What the API asks of the runtime about work areas and their tables,
// beside the method table: an area made and released, the table open in it
// and the parents of its relations, so that the API never reaches into the
// table driver's private state of an area (host/table_driver/table_area.h).
// It passes the runtime's own records as they stand: the table (host/dbf/
// table.h: fields, code page, header, batches, repairs), the table file's
// layout constants (host/dbf/format.h, host/dbf/memo.h), the parent table
// driver's method records and codes (host/table_driver/methods.h), the area
// life cycle (host/runtime.h) and the aliases (host/areas.h).
// api/ includes the runtime through this header and the other host/facade_*
// headers only (cmake/layers.cmake). Owned by host/runtime_facade.cpp.
#pragma once

#include <cstddef>

#include "host/areas.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/runtime.h"
#include "host/table_driver/methods.h"

struct WorkArea;

namespace quoril::host {

// The table of a work area that NewWorkArea made (open, or closed before
// an open and after a close). REQUIRES: area is such a work area.
DbfTable& TableOf(WorkArea* area);
const DbfTable& TableOf(const WorkArea* area);

// The number of relations that lead to area (one per parent), and the
// parent of the i-th of them, in the order the relations were set; neither
// allocates, so that the check of every API call costs nothing when the area
// has no parent. REQUIRES: area is a work area that NewWorkArea made;
// i < ParentCount(area).
size_t ParentCount(const WorkArea* area);
WorkArea* ParentOf(const WorkArea* area, size_t i);

}  // namespace quoril::host
