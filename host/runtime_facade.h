// What the API asks of the runtime about work areas and their tables: the
// narrow calls of host/facade_areas.h, and, passed through as they stand
// for the files of api/ that still read the table itself, the table of an
// area (host/dbf/table.h: DbfTable through TableOf, its field records and
// failure codes), the table file's layout (host/dbf/format.h: field values
// as stored), the aliases (host/areas.h) and the area life cycle
// (host/runtime.h). A file that needs none of these includes
// host/facade_areas.h instead.
// api/ includes the runtime through this header and the other host/facade_*
// headers only (cmake/layers.cmake). Owned by host/runtime_facade.cpp.
#pragma once

#include "host/areas.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "host/facade_areas.h"
#include "host/runtime.h"

struct WorkArea;

namespace quoril::host {

// The table of a work area that NewTableArea made (open, or closed before
// an open and after a close). REQUIRES: area is such a work area.
DbfTable& TableOf(WorkArea* area);
const DbfTable& TableOf(const WorkArea* area);

}  // namespace quoril::host
