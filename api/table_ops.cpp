// The whole-table operations of a quoril::Table: Pack, Zap and Sort, through
// the area's methods (the index driver rebuilds its indexes after Pack and
// Zap).
#include <vector>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/table_driver/methods.h"

namespace quoril {

void Table::Pack() {
  WorkArea* area = OpenArea("Pack");
  Check(CallMethod<kSlotPack>(area->pMethods, area), "Pack");
}

void Table::Zap() {
  WorkArea* area = OpenArea("Zap");
  Check(CallMethod<kSlotZap>(area->pMethods, area), "Zap");
}

void Table::Sort(const std::string& targetPath, const std::vector<SortKey>& keys) {
  WorkArea* area = OpenArea("Sort");
  std::vector<uint32_t> fields;
  std::vector<uint32_t> flags;
  for (const SortKey& key : keys) {
    fields.push_back(FieldNumber(key.field, "Sort"));
    flags.push_back((key.descending ? kSortDescending : 0) |
                    (key.caseInsensitive ? kSortCaseInsensitive : 0));
  }
  SortRequest request{targetPath.c_str(), static_cast<uint32_t>(keys.size()), fields.data(),
                      flags.data()};
  Check(CallMethod<kSlotSort>(area->pMethods, area, &request), "Sort");
}

}  // namespace quoril
