// The API's view of the runtime (runtime_facade.h): the table of an area,
// read from the table driver's state of the area, and the platform's
// durable rename.
#include "host/runtime_facade.h"

#include "host/platform.h"
#include "host/table_driver/table_area.h"

namespace quoril::host {

DbfTable& TableOf(WorkArea* area) { return table::StateOf(area)->table; }

const DbfTable& TableOf(const WorkArea* area) { return table::StateOf(area)->table; }

std::vector<WorkArea*> ParentsOf(WorkArea* area) {
  std::vector<WorkArea*> parents;
  for (const auto* relation : table::StateOf(area)->incoming) parents.push_back(relation->lpaParent);
  return parents;
}

bool RenameDurably(const std::string& from, const std::string& to) { return OsRenameDurably(from, to); }

}  // namespace quoril::host
