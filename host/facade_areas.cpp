// The API's calls on work areas and their tables (facade_areas.h), made on
// the area life cycle (host/runtime.h) and read from the table driver's
// state of an area (host/table_driver/table_area.h) and its table
// (host/dbf/table.h).
#include "host/facade_areas.h"

#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "host/runtime.h"
#include "host/table_driver/table_area.h"

namespace quoril::host {

namespace {

DbfTable& TableIn(const WorkArea* area) { return table::StateOf(area)->table; }

}  // namespace

WorkArea* NewTableArea(bool withIndexes, int32_t* pStatus) {
  return NewWorkArea(table::TableDriverMethods(), withIndexes, pStatus);
}

int32_t ReleaseTableArea(WorkArea* area) { return ReleaseWorkArea(area); }

std::vector<std::string> FieldNamesOf(const WorkArea* area) {
  std::vector<std::string> names;
  for (const DbfField& field : TableIn(area).Fields()) names.push_back(field.name);
  return names;
}

uint8_t TableVersionOf(const WorkArea* area) { return TableIn(area).HeaderBytes()[0]; }

std::string MemoPathOf(const WorkArea* area) { return TableIn(area).MemoPath(); }

std::string TableFileOf(const std::string& path) { return WithTableExtension(path); }

uint32_t BeginTableBatch(WorkArea* area) { return TableIn(area).BeginBatch(); }

uint32_t EndTableBatch(WorkArea* area) { return TableIn(area).EndBatch(); }

const HostError& TableFailureOf(const WorkArea* area) { return TableIn(area).LastError(); }

size_t ParentCount(const WorkArea* area) { return table::StateOf(area)->incoming.size(); }

WorkArea* ParentOf(const WorkArea* area, size_t i) { return table::StateOf(area)->incoming[i]->lpaParent; }

}  // namespace quoril::host
