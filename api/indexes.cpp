// The index calls of a table: opening and closing index files as orders, and holding an
// order's lock for the application (a backup, a copy) while other programs
// that share the file wait. Everything goes through the area's method table
// or the driver's exported functions (abi/exports.h). Index numbers are the
// driver's (api/orders.cpp).
#include <filesystem>
#include <system_error>

#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "host/error_policy.h"

namespace quoril {

void Table::OpenIndex(const std::string& path) {
  WorkArea* area = OpenArea("OpenIndex");
  // The order keeps the path it was opened under: a full one names the
  // file wherever the program goes, in reports and error messages.
  std::error_code ignored;
  const std::string full = std::filesystem::absolute(path, ignored).string();
  ::OrderInfo info{};
  info.symBagName = RtSymbol(full.c_str());
  Check(CallMethod<kSlotOrderListAdd>(area->pMethods, area, &info, full.c_str()), "OpenIndex");
  indexes_.push_back(full);
  if (focus_ == 0) focus_ = 1;
}

uint32_t Table::IndexCount() const {
  WorkArea* area = OpenArea("IndexCount");
  const HostValue count = detail::AskOrder(area, detail::kQueryCount, HostValue{0, kTypeNone}, "IndexCount");
  return static_cast<uint32_t>(count.uData);
}

void Table::CloseIndexes() {
  WorkArea* area = OpenArea("CloseIndexes");
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, "CloseIndexes",
                "the indexes cannot close while LockIndex holds an index's lock");
  }
  ::OrderInfo none{};
  Check(CallMethod<kSlotOrderListDelete>(area->pMethods, area, &none), "CloseIndexes");
  indexes_.clear();
  focus_ = 0;
}

bool Table::LockIndex(uint32_t n, bool write) {
  WorkArea* area = OpenArea("LockIndex");
  if (n < 1 || n > indexes_.size()) {
    throw Error(kGenArgument, 0, 0, path_, "LockIndex", "no index " + std::to_string(n));
  }
  if (DtxOrderLock(area, n, write ? 1 : 0) == 0) {
    ++heldIndexLocks_;
    return true;
  }
  (void)TakeErrors();
  return false;
}

void Table::UnlockIndex(uint32_t n, bool write) {
  WorkArea* area = OpenArea("UnlockIndex");
  if (n < 1 || n > indexes_.size()) return;
  Check(DtxOrderUnlock(area, n, write ? 1 : 0), "UnlockIndex");
  if (heldIndexLocks_ > 0) --heldIndexLocks_;
}

}  // namespace quoril
