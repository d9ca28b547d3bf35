// What the API reads of the runtime beside the method table: the table
// open in a work area, so that the API never reaches into the table driver's
// private state of an area (host/table_driver/table_area.h). Owned by
// host/runtime_facade.cpp.
#pragma once

#include "host/dbf/table.h"

struct WorkArea;

namespace quoril::host {

// The table of a work area that NewWorkArea made (open, or closed before
// an open and after a close). REQUIRES: area is such a work area.
DbfTable& TableOf(WorkArea* area);
const DbfTable& TableOf(const WorkArea* area);

}  // namespace quoril::host
