// DtxOrderLock and DtxOrderUnlock (abi/exports.h): an order's lock held for
// the application between the driver's own operations, for a backup or a
// copy of the index file while other processes wait. The lock is the one the
// driver's operations take, so that they nest inside it instead of giving it
// up when they finish.
#include "abi/exports.h"
#include "base/driver.h"
#include "ntxfile/order_lock.h"

namespace {

// The open order at 1-based position uiOrder, or null.
NtxInfo* OpenOrder(WorkArea* area, uint32_t uiOrder) {
  const OrderList* list = AreaOrderList(area);
  return uiOrder >= 1 && uiOrder <= list->uiCount ? AreaOrder(area, uiOrder) : nullptr;
}

}  // namespace

extern "C" Status DtxOrderLock(WorkArea* area, uint32_t uiOrder, uint32_t fWrite) {
  NtxInfo* order = OpenOrder(area, uiOrder);
  if (order == nullptr) return -1;
  return fWrite ? DtxWriteLock(area, order) : DtxReadLock(area, order);
}

extern "C" Status DtxOrderUnlock(WorkArea* area, uint32_t uiOrder, uint32_t fWrite) {
  NtxInfo* order = OpenOrder(area, uiOrder);
  if (order == nullptr) return -1;
  return fWrite ? DtxWriteUnlock(area, order) : DtxReadUnlock(area, order);
}
