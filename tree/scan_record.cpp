// DtxScanRecord: a walk of the whole tree in key order looking for one
// record's entry, for the error that tells "missing" from "under another
// key". The walk is bounded by the file: it enters at most as many pages
// as the file holds, so a damaged file whose pages lead back to themselves
// ends it as damaged.
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"
#include "tree/scan_record.h"

namespace {

struct ScanWalk {
  NtxInfo& order;
  uint32_t ulRecord;
  uint32_t ulPosition;
  uint32_t ulPageBudget;
  bool fDamaged;
};

const uint8_t* Read(ScanWalk* w, uint32_t ulPage) {
  const uint8_t* page = ReadTreePage(w->order, ulPage);
  if (page == nullptr) w->fDamaged = true;
  return page;
}

bool Walk(ScanWalk* w, uint32_t ulPage, uint32_t uiLevel) {
  if (uiLevel > kMaxDepth) {
    w->fDamaged = true;
    return false;
  }
  if (w->ulPageBudget == 0) {
    w->fDamaged = true;
    return false;
  }
  --w->ulPageBudget;
  const uint8_t* page = Read(w, ulPage);
  if (page == nullptr) return false;
  uint32_t n = KeyCount(page);
  for (uint32_t i = 0; i <= n && !w->fDamaged; ++i) {
    uint32_t child = Child(page, i);
    if (child != 0) {
      if (Walk(w, child, uiLevel + 1)) return true;
      // Read again: the walk below may have moved other pages through the cache.
      if ((page = Read(w, ulPage)) == nullptr) return false;
    }
    uint32_t rec = i < n ? RecNo(page, i) : 0;
    if (i == n) break;
    ++w->ulPosition;
    if (rec == w->ulRecord) return true;
  }
  return false;
}

}  // namespace

bool DtxScanRecord(WorkArea*, NtxInfo* order, uint32_t ulRecord, uint32_t* pulPosition) {
  ScanWalk w{*order, ulRecord, 0, DtxPagesOfFile(*order), false};
  bool found = Walk(&w, order->ulRoot, 1);
  if (w.fDamaged) DtxNoteDamagedTree(*order);
  *pulPosition = w.ulPosition;
  return found;
}
