// Finding a record's position again (contract in navigate/refind.h).
#include "navigate/refind.h"
#include "base/status.h"

#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/key_cache.h"
#include "ntxfile/cursor_state.h"
#include "tree/descend.h"
#include "tree/find_record.h"
#include "tree/step.h"
#include "tree/tree_page.h"

namespace {

// Scans the order from its first key for the entry of ulRecord. The file
// cannot hold more keys than its pages can: a scan that steps further has
// met pages that lead back to themselves and marks the tree damaged.
uint32_t ScanFromFirst(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  DtxClearPath(order);
  uint64_t steps = uint64_t{DtxPagesOfFile(*order)} * (order->uiMaxKeys + 1);
  uint32_t r = DtxDescend(area, order, nullptr, 0, kDescendFirst, order->ulRoot);
  while (r != 0 && r != ulRecord && steps-- > 0) r = DtxStep(area, order, 0, 1);
  if (r != 0 && r != ulRecord) DtxNoteDamagedTree(*order);
  return r == ulRecord ? r : 0;
}

}  // namespace

DtxStatus DtxRefind(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  if (order->uiDepth != 0) return 0;
  (void)DtxKnowKey(area, order, ulRecord);  // raised already; the scan still finds the record
  if (DtxFindRecord(area, order, order->abKnownKey, order->uiKeyLen, ulRecord) == ulRecord) return 0;
  // The key may not lead to the record (it changed, or was never built the
  // same way): look for the record itself.
  if (ScanFromFirst(area, order, ulRecord) == ulRecord) return 0;
  DtxClearPath(order);
  // A damaged tree hides the record: the caller raises the damage itself.
  if (MayLackRecords(*order) || order->fTreeDamaged) return 0;
  ErrorInfo error{};
  error.uiGenCode = kGenCorruption;
  error.uiSubCode = kSubRecordMissing;
  error.uiFlags = 1;
  error.uiRetryFlags = 1;
  return DtxRaise(area, error, 0);
}
