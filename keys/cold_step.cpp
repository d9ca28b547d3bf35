// The cold step shared by the order-list methods, the moves and GoCold
// (contract in keys/cold_step.h).
//
// The order of one change's writes is chosen so that a lock that cannot be
// had changes nothing, and so that what a process killed half-way leaves
// behind is the smallest:
//   - before the record is written: every lock is taken, every key
//     computed, every page the change reads checked and every index file
//     that an insertion must grow found able to grow (a shared one grown
//     and cut back, an exclusive one grown ahead of its tree until its
//     flush or close); a kill here leaves the files as they were, or an
//     index file longer by fresh pages past its tree (the operating system
//     releases the locks);
//   - the record (an append: its bytes, then the header's count): a kill
//     before the count leaves bytes past the counted records, which the
//     next append overwrites; after it, a record that no index holds yet;
//   - the orders one after another, each shared one published (pages, then
//     the header prefix with its change counter) and released: a kill
//     between two orders leaves the first ones holding the change and the
//     others not; a kill inside one publish leaves that index with some of
//     its pages and an old change counter.
// An exclusive table and its exclusive orders reach the files at flush and
// close (the table's count, the orders' headers; pages the cache had to
// write back earlier): a kill before that leaves appended records past the
// table's count and orders that may hold some of the changes since.
// Every such index is rebuilt from its table; what a kill leaves in a
// shared table needs no repair of the table.
#include "keys/cold_step.h"
#include "base/status.h"

#include <algorithm>
#include <cstdint>

#include "abi/host_services.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "base/order_list.h"
#include "keys/update_order.h"

namespace {

// Where an order's write lock comes in the order every process takes them.
struct LockRank {
  bool fKnown;          // the file's identity could be had
  uint64_t ulDevice;
  uint64_t ulFileNumber;
  uint32_t n;           // the order's number in the area's list
};

bool ComesFirst(const LockRank& a, const LockRank& b) {
  if (a.fKnown != b.fKnown) return a.fKnown;
  if (!a.fKnown) return false;  // kept in list order (stable sort)
  if (a.ulDevice != b.ulDevice) return a.ulDevice < b.ulDevice;
  return a.ulFileNumber < b.ulFileNumber;
}

// The stages of every open order's update for one change.
class ColdChange {
 public:
  explicit ColdChange(WorkArea* area) : area_(area), uiCount_(AreaOrderList(area)->uiCount) {}

  // Every lock, then every new key and whether its index file can grow as
  // far as its insertion needs (DtxProbeGrowth); nothing is written.
  // Returns 0 or the first failure (raised); the locks taken stay held for
  // Release.
  //
  // The write locks are taken by file identity (device, then file number),
  // an order every process agrees on whatever order its area lists the
  // files in: two processes changing the same indexes never each hold one
  // while waiting for the other's. Orders whose identity cannot be had, and
  // those that take no lock (not shared), come last in list order.
  DtxStatus Prepare() {
    LockRank ranks[kMaxOrders];
    RankLocks(ranks);
    for (uint32_t i = 0; i < uiCount_; ++i) {
      const uint32_t n = ranks[i].n;
      if (Status status = DtxLockForUpdate(area_, Order(n), &aUpdates_[n - 1]); status != 0) return status;
    }
    for (uint32_t n = 1; n <= uiCount_; ++n) {
      OrderUpdate* update = &aUpdates_[n - 1];
      if (Status status = DtxComputeNewKey(area_, Order(n), update); status != 0) return status;
      Status pages = DtxCheckTreeForChange(area_, Order(n), area_->ulRecNo, area_->fNewRecord, update);
      if (pages != 0) return pages;
      Status room = DtxCheckRoomForKey(area_, Order(n), area_->fNewRecord, update);
      if (room != 0) return room;
    }
    return 0;
  }

  // Gives the locks back after a change that reached no order.
  void Release() {
    // The failure that stopped the change is the one reported.
    for (uint32_t n = 1; n <= uiCount_; ++n) (void)DtxReleaseUnchanged(area_, Order(n), aUpdates_[n - 1]);
  }

  // Every order's tree change and publication once the record is written.
  // Each order's failure was raised by it; the others go on. Returns 0, or
  // the first failing status.
  DtxStatus Apply(uint32_t ulRecord, uint32_t fNew) {
    Status first = 0;
    for (uint32_t n = 1; n <= uiCount_; ++n) {
      NtxInfo* order = Order(n);
      Status status = DtxChangeForRecord(area_, order, ulRecord, fNew, aUpdates_[n - 1]);
      if (order->fShared) status = DtxPublishUpdate(area_, order, aUpdates_[n - 1], status);
      if (first == 0) first = status;
    }
    return first;
  }

 private:
  NtxInfo* Order(uint32_t n) const { return AreaOrder(area_, n); }

  // The area's orders in the order Prepare locks them (list order when
  // none of them is shared: none takes a lock).
  void RankLocks(LockRank* pRanks) const {
    bool anyKnown = false;
    for (uint32_t n = 1; n <= uiCount_; ++n) {
      LockRank& rank = pRanks[n - 1];
      rank = LockRank{false, 0, 0, n};
      const NtxInfo* order = Order(n);
      rank.fKnown = order->fShared && RtFileIdentity(order->hFile, &rank.ulDevice, &rank.ulFileNumber) != 0;
      anyKnown = anyKnown || rank.fKnown;
    }
    if (anyKnown) std::stable_sort(pRanks, pRanks + uiCount_, ComesFirst);
  }

  WorkArea* area_;
  uint32_t uiCount_;
  OrderUpdate aUpdates_[kMaxOrders];
};

DtxStatus ParentGoCold(WorkArea* area) { return CallMethod<kSlotGoCold>(SuperTable(area), area); }

// Refuses a change that could not have its locks, its keys or the room for
// them: the area no longer announces it, and the parent's GoCold then drops
// it instead of writing it, so that no later move or close writes a record
// that its orders do not hold.
DtxStatus Refuse(WorkArea* area, Status failure) {
  area->fHotBuffer = 0;
  area->fNewRecord = 0;
  (void)ParentGoCold(area);  // the refusal is the status reported; the parent only drops the buffer
  return failure;
}

}  // namespace

DtxStatus DtxColdStep(WorkArea* area) {
  if (!area->fHotBuffer || AreaOrderList(area)->uiCount == 0) return ParentGoCold(area);
  ColdChange change(area);
  if (Status status = change.Prepare(); status != 0) {
    change.Release();
    return Refuse(area, status);
  }
  // The parent's GoCold clears both; the orders need them afterwards.
  const uint32_t record = area->ulRecNo;
  const uint32_t fNew = area->fNewRecord;
  if (Status status = ParentGoCold(area); status != 0) {
    change.Release();
    return status;
  }
  if (change.Apply(record, fNew) == 0) return 0;
  RtOrderUpdateFailed(1, 1, 8);
  return -1;
}
