// The whole-table operations of a quoril::Table: Pack, Zap and Sort, through
// the area's methods; the open indexes are rebuilt after Pack and Zap
// (api/index_rebuild.cpp).
#include <vector>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"

namespace quoril {

// The driver's Pack and Zap rewrite the table and rebuild the open orders;
// RebuildBeside closes the orders first, so that the driver rebuilds none
// in place, and rebuilds their files beside them afterwards.
void Table::Pack() try {
  RebuildBeside("Pack", [this] { Check(CallMethod<kSlotPack>(Area()->pMethods, Area()), "Pack"); }, {}, 0);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Pack");
}

void Table::Zap() try {
  RebuildBeside("Zap", [this] { Check(CallMethod<kSlotZap>(Area()->pMethods, Area()), "Zap"); }, {}, 0);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Zap");
}

void Table::Sort(const std::filesystem::path& target, const std::vector<SortKey>& keys) try {
  const std::string targetPath = target.string();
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
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Sort");
}

}  // namespace quoril
