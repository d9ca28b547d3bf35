// The insertion builds: an order that may lack records (unique,
// conditional, descending, scoped) starts from an empty root and takes its
// keys one record at a time through DtxUpdateOrder, which applies the FOR
// condition and uniqueness and splits pages as needed. The pages stay in the
// page cache, marked changed, for the caller's flush.
//
// The scoped scan honours the area's order condition: a WHILE block that
// ends the scan when false, a record limit, a single start record, a
// progress block every lEvery records that can stop the scan, and a scan
// that follows the controlling order (from the current record, or from its
// first key) instead of record order. It always leaves the area on
// lStartRec (the end position when that is 0).
#include <algorithm>

#include "abi/work_area.h"
#include "base/status.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "create/build_common.h"
#include "create/insertion_build.h"
#include "keys/key_cache.h"
#include "keys/update_order.h"
#include "navigate/refind.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/order_lock.h"
#include "tree/descend.h"
#include "tree/step.h"
#include "tree/tree_page.h"

namespace {

// The controlling order the scan follows: none without a focus, and never
// the order being built (a rebuild of the controlling order itself).
NtxInfo* FollowedOrder(const WorkArea* area, const NtxInfo* order) {
  const OrderList* list = AreaOrderList(area);
  if (list->uiFocus == 0 || list->uiFocus > list->uiCount) return nullptr;
  NtxInfo* followed = AreaOrder(area, list->uiFocus);
  return followed != order ? followed : nullptr;
}

// A WHILE or progress block on the current record: 1 true, 0 false, or -1
// when it failed or gave no logical.
int32_t TestBlock(WorkArea* area, const HostValue* pBlock) {
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, pBlock) != 0) return -1;
  if (area->valResult.uiType != kTypeLogical) return -1;
  return area->valResult.value.uData != 0 ? 1 : 0;
}

// Where the scan starts, and how many records it may visit (0 = no limit).
struct ScanStart {
  uint32_t ulRecord;
  uint32_t ulLimit;
};

ScanStart StartOf(WorkArea* area, NtxInfo* followed, const OrderCondInfo& cond) {
  ScanStart start{1, 0};
  if (cond.fScoped && cond.lStartRec > 0) start.ulRecord = static_cast<uint32_t>(cond.lStartRec);
  if (cond.fScoped && cond.fFromTop) {
    start.ulRecord = 1;
    if (followed != nullptr) {
      DtxClearPath(followed);
      start.ulRecord = DtxDescend(area, followed, nullptr, followed->uiKeyLen, kDescendFirst, followed->ulRoot);
    }
  }
  if (cond.lOneRecord > 0) {
    start.ulRecord = static_cast<uint32_t>(cond.lOneRecord);
    start.ulLimit = 1;
  }
  if (cond.lNextCount > 0) start.ulLimit = static_cast<uint32_t>(cond.lNextCount);
  return start;
}

// The damage the followed order's tree met, raised: a scan never ends
// early because a page of the followed index is damaged.
DtxStatus FollowedDamage(WorkArea* area, NtxInfo* followed) {
  return followed != nullptr ? DtxRaiseDamagedTree(area, followed) : DtxStatus{};
}

// The scan itself, from the start record to its end condition.
DtxStatus Scan(WorkArea* area, NtxInfo* order, NtxInfo* followed, const OrderCondInfo& cond) {
  const MethodPtr* parent = SuperTable(area);
  const ScanStart start = StartOf(area, followed, cond);
  if (Status status = FollowedDamage(area, followed); status != 0) return status;
  if (Status status = CallMethod<kSlotGoTo>(parent, area, start.ulRecord); status != 0) return status;
  if (!area->fPositioned) return 0;
  const bool fWhile = IsCodeType(cond.valWhile.uiType);
  const bool fProgress = IsCodeType(cond.valEval.uiType);
  // The followed order's position must be the start record's: a path on
  // another record (the area moved without the order) is found again too.
  if (followed != nullptr && (followed->uiDepth == 0 || followed->lKnownRec != area->ulRecNo)) {
    DtxClearPath(followed);
    // A record missing from an order that must hold it was raised; the
    // handler's 0 lets the scan go on from here.
    if (Status status = DtxRefind(area, followed, area->ulRecNo); status != 0) return status;
    if (Status status = FollowedDamage(area, followed); status != 0) return status;
  }
  uint32_t ulVisited = 0;
  int32_t lCounter = 1;
  for (;;) {
    if (fWhile) {
      const int32_t pass = TestBlock(area, &cond.valWhile);
      if (pass < 0) return DtxRaiseBuild(area, order, kGenDataType, kSubKeyFailed);
      if (pass == 0) return 0;
    }
    if (Status status = DtxUpdateOrder(area, order, area->ulRecNo, 1); status != 0) return status;
    if (fProgress) {
      if (lCounter < cond.lEvery) {
        ++lCounter;
      } else {
        const int32_t go = TestBlock(area, &cond.valEval);
        if (go < 0) return DtxRaiseBuild(area, order, kGenDataType, kSubKeyFailed);
        lCounter = 1;
        if (go == 0) return 0;
      }
    }
    ++ulVisited;
    const uint32_t next = followed != nullptr ? DtxStep(area, followed, 0, 1) : area->ulRecNo + 1;
    if (Status status = FollowedDamage(area, followed); status != 0) return status;
    if (Status status = CallMethod<kSlotGoTo>(parent, area, next); status != 0) return status;
    if ((start.ulLimit != 0 && ulVisited >= start.ulLimit) || !area->fPositioned) return 0;
  }
}

}  // namespace

DtxStatus DtxBuildPlain(WorkArea* area, NtxInfo* order) {
  const MethodPtr* parent = SuperTable(area);
  Status status = CallMethod<kSlotGoTo>(parent, area, 1u);
  while (status == 0 && area->fPositioned) {
    status = DtxUpdateOrder(area, order, area->ulRecNo, 1);
    if (status == 0) status = CallMethod<kSlotGoTo>(parent, area, area->ulRecNo + 1);
  }
  DtxClearPath(order);
  return status;
}

DtxStatus DtxBuildScoped(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond) {
  NtxInfo* followed = cond.fScoped ? FollowedOrder(area, order) : nullptr;
  // A shared order that is followed keeps its readers' view for the scan.
  const bool fLocked = followed != nullptr && followed->fShared;
  if (fLocked) {
    if (Status status = DtxReadLock(area, followed); status != 0) return status;
  }
  Status status = Scan(area, order, followed, cond);
  if (fLocked) {
    Status unlock = DtxReadUnlock(area, followed);
    if (status == 0) status = unlock;
  }
  DtxClearPath(order);
  if (status != 0) return status;
  const uint32_t back = static_cast<uint32_t>(std::max<int32_t>(cond.lStartRec, 0));
  return CallMethod<kSlotGoTo>(SuperTable(area), area, back);
}
