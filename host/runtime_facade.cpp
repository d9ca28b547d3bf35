// The API's view of the runtime (runtime_facade.h): areas of the table
// driver, and the table of an area and its relation parents, read from the
// table driver's state of the area.
#include "host/runtime_facade.h"

#include "host/table_driver/table_area.h"

namespace quoril::host {

WorkArea* NewTableArea(bool withIndexes, int32_t* pStatus) {
  return NewWorkArea(table::TableDriverMethods(), withIndexes, pStatus);
}

int32_t ReleaseTableArea(WorkArea* area) { return ReleaseWorkArea(area); }

std::vector<std::string> FieldNamesOf(const WorkArea* area) {
  std::vector<std::string> names;
  for (const DbfField& field : TableOf(area).Fields()) names.push_back(field.name);
  return names;
}

uint8_t TableVersionOf(const WorkArea* area) { return TableOf(area).HeaderBytes()[0]; }

std::string MemoPathOf(const WorkArea* area) { return TableOf(area).MemoPath(); }

std::string TableFileOf(const std::string& path) { return WithTableExtension(path); }

uint32_t BeginTableBatch(WorkArea* area) { return TableOf(area).BeginBatch(); }

uint32_t EndTableBatch(WorkArea* area) { return TableOf(area).EndBatch(); }

const HostError& TableFailureOf(const WorkArea* area) { return TableOf(area).LastError(); }

DbfTable& TableOf(WorkArea* area) { return table::StateOf(area)->table; }

const DbfTable& TableOf(const WorkArea* area) { return table::StateOf(area)->table; }

std::vector<WorkArea*> ParentsOf(WorkArea* area) {
  std::vector<WorkArea*> parents;
  for (const auto* relation : table::StateOf(area)->incoming) parents.push_back(relation->lpaParent);
  return parents;
}

}  // namespace quoril::host
