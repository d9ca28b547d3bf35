// The API's view of the runtime (runtime_facade.h): the table of an area
// and its relation parents, read from the table driver's state of the area.
#include "host/runtime_facade.h"

#include "host/table_driver/table_area.h"

namespace quoril::host {

DbfTable& TableOf(WorkArea* area) { return table::StateOf(area)->table; }

const DbfTable& TableOf(const WorkArea* area) { return table::StateOf(area)->table; }

size_t ParentCount(const WorkArea* area) { return table::StateOf(area)->incoming.size(); }

WorkArea* ParentOf(const WorkArea* area, size_t i) { return table::StateOf(area)->incoming[i]->lpaParent; }

}  // namespace quoril::host
