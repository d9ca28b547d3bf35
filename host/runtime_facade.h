// What the API asks of the runtime beside the method table and the file
// layer's helpers (host/files.h, host/platform.h): the table open in a work
// area and the parents of its relations, so that the API never reaches into
// the table driver's private state of an area (host/table_driver/table_area.h).
// Owned by host/runtime_facade.cpp.
#pragma once

#include <vector>

#include "host/dbf/table.h"

struct WorkArea;

namespace quoril::host {

// The table of a work area that NewWorkArea made (open, or closed before
// an open and after a close). REQUIRES: area is such a work area.
DbfTable& TableOf(WorkArea* area);
const DbfTable& TableOf(const WorkArea* area);

// The work areas whose relations lead to area (its parents), in the order
// the relations were set. REQUIRES: area is a work area that NewWorkArea made.
std::vector<WorkArea*> ParentsOf(WorkArea* area);


}  // namespace quoril::host
