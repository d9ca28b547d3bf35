// The index calls of a table: opening index files as orders, and holding an
// order's lock for the application (a backup, a copy) while other programs
// that share the file wait. Everything goes through the area's method table
// or the driver's exported functions (abi/exports.h).
#include <filesystem>
#include <system_error>

#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "host/error_policy.h"

namespace quoril {
namespace {

// Order-information query: the number of open orders (no designation).
constexpr uint32_t kOrderInfoCount = 44;

}  // namespace

void Table::OpenIndex(const std::string& path) {
  WorkArea* area = OpenArea("OpenIndex");
  // The order keeps the path it was opened under: a full one names the
  // file wherever the program goes, in reports and error messages.
  std::error_code ignored;
  const std::string full = std::filesystem::absolute(path, ignored).string();
  OrderInfo info{};
  info.symBagName = RtSymbol(full.c_str());
  Check(CallMethod<kSlotOrderListAdd>(area->pMethods, area, &info, full.c_str()), "OpenIndex");
}

uint32_t Table::IndexCount() const {
  WorkArea* area = OpenArea("IndexCount");
  OrderInfo info{};
  Check(CallMethod<kSlotOrderInfo>(area->pMethods, area, kOrderInfoCount, &info), "IndexCount");
  return static_cast<uint32_t>(info.valResult.uData);
}

bool Table::LockIndex(uint32_t n, bool write) {
  WorkArea* area = OpenArea("LockIndex");
  if (n < 1 || n > IndexCount()) {
    throw Error(kGenArgument, 0, 0, path_, "LockIndex", "no index " + std::to_string(n));
  }
  if (DtxOrderLock(area, n, write ? 1 : 0) == 0) return true;
  (void)TakeErrors();
  return false;
}

void Table::UnlockIndex(uint32_t n, bool write) {
  WorkArea* area = OpenArea("UnlockIndex");
  if (n < 1 || n > IndexCount()) return;
  Check(DtxOrderUnlock(area, n, write ? 1 : 0), "UnlockIndex");
}

}  // namespace quoril
