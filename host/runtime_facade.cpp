// The API's handle of the table of an area (runtime_facade.h), read from
// the table driver's state of the area.
#include "host/runtime_facade.h"

#include "host/table_driver/table_area.h"

namespace quoril::host {

DbfTable& TableOf(WorkArea* area) { return table::StateOf(area)->table; }

const DbfTable& TableOf(const WorkArea* area) { return table::StateOf(area)->table; }

}  // namespace quoril::host
