// What the API asks of the runtime about the table of an area as a whole:
// the table itself as an opaque handle, which the runtime's record views
// over a table's blocks take (host/facade_check.h). The table and index
// checks and the table's repair, which read the table themselves, include
// host/dbf/table.h beside this header (they are exempt from the façade
// rule, cmake/layers.cmake); every other file of api/ asks about a table
// through host/facade_areas.h.
// api/ includes the runtime through this header and the other host/facade_*
// headers only (cmake/layers.cmake). Owned by host/runtime_facade.cpp.
#pragma once

struct WorkArea;

namespace quoril::host {

class DbfTable;

// The table of a work area that NewTableArea made (open, or closed before
// an open and after a close). REQUIRES: area is such a work area.
DbfTable& TableOf(WorkArea* area);
const DbfTable& TableOf(const WorkArea* area);

}  // namespace quoril::host
