// The index calls of a table: opening index files as orders, and holding an
// order's lock for the application (a backup, a copy) while other programs
// that share the file wait.
#include <filesystem>
#include <system_error>

#include "api/internal.h"
#include "api/quoril.h"
#include "frame/driver.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "host/error_policy.h"
#include "ntxfile/order_lock.h"

namespace quoril {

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

uint32_t Table::IndexCount() const { return AreaOrderList(OpenArea("IndexCount"))->uiCount; }

bool Table::LockIndex(uint32_t n, bool write) {
  WorkArea* area = OpenArea("LockIndex");
  if (n < 1 || n > AreaOrderList(area)->uiCount) {
    throw Error(kGenArgument, 0, 0, path_, "LockIndex", "no index " + std::to_string(n));
  }
  NtxInfo* order = AreaOrder(area, n);
  Status status = write ? DtxWriteLock(area, order) : DtxReadLock(area, order);
  if (status == 0) return true;
  (void)TakeErrors();
  return false;
}

void Table::UnlockIndex(uint32_t n, bool write) {
  WorkArea* area = OpenArea("UnlockIndex");
  if (n < 1 || n > AreaOrderList(area)->uiCount) return;
  NtxInfo* order = AreaOrder(area, n);
  Check(write ? DtxWriteUnlock(area, order) : DtxReadUnlock(area, order), "UnlockIndex");
}

}  // namespace quoril
