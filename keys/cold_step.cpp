// The cold step shared by the order-list methods, the moves and GoCold.
//
// All or nothing where a lock is the cause: the write lock of every shared
// order is taken (or waited for, within the lock timeout) before any order
// changes, so that a change that cannot have a lock changes no index. Each
// update then nests inside the lock taken here.
#include "keys/cold_step.h"

#include "base/driver.h"
#include "base/ntx_info.h"
#include "abi/host_services.h"
#include "keys/update_order.h"
#include "ntxfile/order_lock.h"

namespace {

// An order whose lock the cold step takes first: shared, and not read-locked
// by the application (its update gives the read locks up itself).
bool LockedFirst(const NtxInfo& order) { return order.fShared && order.uiReadLocks == 0; }

// Takes the write lock of orders 1.. in turn; *puiLocked counts those
// taken. Returns 0 or the first lock failure (raised by the lock).
Status LockOrders(WorkArea* area, uint32_t* puiLocked) {
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n, ++*puiLocked) {
    NtxInfo* order = AreaOrder(area, n);
    if (!LockedFirst(*order)) continue;
    if (Status status = DtxWriteLock(area, order); status != 0) return status;
  }
  return 0;
}

// Gives back the locks LockOrders took on the first uiLocked orders.
Status UnlockOrders(WorkArea* area, uint32_t uiLocked) {
  Status status = 0;
  for (uint32_t n = 1; n <= uiLocked; ++n) {
    NtxInfo* order = AreaOrder(area, n);
    if (!LockedFirst(*order)) continue;
    Status released = DtxWriteUnlockAfterPublish(area, order);
    if (status == 0) status = released;
  }
  return status;
}

Status UpdateOrders(WorkArea* area) {
  uint32_t locked = 0;
  Status status = LockOrders(area, &locked);
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount && status == 0; ++n) {
    status = DtxUpdateOrder(area, AreaOrder(area, n), area->ulRecNo, area->fNewRecord);
  }
  Status released = UnlockOrders(area, locked);
  return status != 0 ? status : released;
}

}  // namespace

Status DtxColdStep(WorkArea* area) {
  if (area->fHotBuffer && AreaOrderList(area)->uiCount != 0 && UpdateOrders(area) != 0) {
    RtOrderUpdateFailed(1, 1, 8);
    return -1;
  }
  return CallMethod<kSlotGoCold>(SuperTable(area), area);
}
