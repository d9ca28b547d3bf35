// What the API asks of the runtime beside the method table and the file
// layer's helpers (host/files.h): the table open in a work area and the
// parents of its relations, so that the
// API never reaches into the table driver's private state of an area
// (host/table_driver/table_area.h), and the durable rename, so that it never
// reaches the operating-system layer (host/platform.h). Owned by
// host/runtime_facade.cpp.
#pragma once

#include <string>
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

// Renames from to to, replacing to, and makes the rename durable before it
// returns. False with errno set (OsErrorFromErrno of host/os_errors.h maps it).
bool RenameDurably(const std::string& from, const std::string& to);

}  // namespace quoril::host
