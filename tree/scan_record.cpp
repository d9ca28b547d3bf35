// DtxScanRecord: a walk of the whole tree in key order looking for one
// record's entry, for the error that tells "missing" from "under another
// key". Recursion is bounded by the path depth, so a damaged file with a
// cycle cannot run away.
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"
#include "tree/tree_change.h"

namespace {

bool Walk(const NtxInfo& order, uint32_t ulPage, uint32_t uiLevel, uint32_t ulRecord,
          uint32_t* pulPosition) {
  if (uiLevel > kMaxDepth) return false;
  const uint8_t* page = ReadTreePage(order, ulPage);
  if (page == nullptr) return false;
  uint32_t n = KeyCount(page);
  for (uint32_t i = 0; i <= n; ++i) {
    // Re-read: the walk below may have moved other pages through the cache.
    page = ReadTreePage(order, ulPage);
    if (page == nullptr) return false;
    uint32_t child = Child(page, i);
    uint32_t rec = i < n ? RecNo(page, i) : 0;
    if (child != 0 && Walk(order, child, uiLevel + 1, ulRecord, pulPosition)) return true;
    if (i == n) break;
    ++*pulPosition;
    if (rec == ulRecord) return true;
  }
  return false;
}

}  // namespace

bool DtxScanRecord(WorkArea*, NtxInfo* order, uint32_t ulRecord, uint32_t* pulPosition) {
  *pulPosition = 0;
  return Walk(*order, order->ulRoot, 1, ulRecord, pulPosition);
}
