// Stepping the order's position one key, and counting keys backward a leaf
// at a time (contract in tree/step.h).
#include <cstring>

#include "ntxfile/cursor_state.h"
#include "tree/descend.h"
#include "tree/step.h"
#include "tree/path.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"

namespace {

const uint8_t* TopPage(NtxInfo* order) {
  const uint8_t* page = ReadTreePage(*order, order->aPath[order->uiDepth].ulPage);
  if (page == nullptr) DtxClearPath(order);
  return page;
}

// The child at index k, 0 for an index past the page's last entry.
uint32_t ChildAt(const uint8_t* page, uint32_t k) { return k <= KeyCount(page) ? Child(page, k) : 0; }

uint32_t StepForward(WorkArea* area, NtxInfo* order) {
  const uint8_t* page = TopPage(order);
  if (page == nullptr) return 0;
  const uint32_t d = order->uiDepth;
  uint32_t k = order->aPath[d].usIndex + 1u;
  uint32_t n = KeyCount(page);
  if (k > n) k = n;  // never past the rightmost entry
  DtxSetLevelIndex(order, d, k);
  uint32_t child = ChildAt(page, k);
  if (child != 0) return DtxDescend(area, order, nullptr, 0, kDescendFirst, child);
  if (k < n) return TakeKnown(order, page, k);
  DtxSetLevelIndex(order, d, order->aPath[d].usCount);  // this leaf is done
  PopFinishedLevels(order);
  if (order->uiDepth == 0) return 0;
  page = TopPage(order);
  if (page == nullptr) return 0;
  return TakeKnown(order, page, order->aPath[order->uiDepth].usIndex);
}

// Pops the levels whose position is on their first entry, then moves the
// new top one entry back. False when the start of the order was passed.
bool PopToPreviousKey(NtxInfo* order) {
  while (order->uiDepth > 0 && order->aPath[order->uiDepth].usIndex == 0) DtxPopLevel(order);
  if (order->uiDepth == 0) return false;
  DtxSetLevelIndex(order, order->uiDepth, order->aPath[order->uiDepth].usIndex - 1u);
  return true;
}

uint32_t StepBackward(WorkArea* area, NtxInfo* order) {
  const uint8_t* page = TopPage(order);
  if (page == nullptr) return 0;
  const uint32_t d = order->uiDepth;
  uint32_t n = KeyCount(page);
  uint32_t k = order->aPath[d].usIndex > n ? n : order->aPath[d].usIndex;
  uint32_t child = ChildAt(page, k);
  if (child != 0) return DtxDescend(area, order, nullptr, 0, kDescendLast, child);
  if (k > 0) {
    DtxSetLevelIndex(order, d, k - 1);
    return TakeKnown(order, page, k - 1);
  }
  if (!PopToPreviousKey(order)) return 0;
  page = TopPage(order);
  if (page == nullptr) return 0;
  return TakeKnown(order, page, order->aPath[order->uiDepth].usIndex);
}

}  // namespace

uint32_t DtxStep(WorkArea* area, NtxInfo* order, uint32_t, int32_t iDirection) {
  if (order->uiDepth == 0) return 0;
  return iDirection > 0 ? StepForward(area, order) : StepBackward(area, order);
}

uint32_t DtxCountBack(WorkArea* area, NtxInfo* order, uint32_t* pCount, uint32_t) {
  if (order->uiDepth == 0) return 0;
  const uint8_t* page = TopPage(order);
  if (page == nullptr) return 0;
  const uint32_t d = order->uiDepth;
  uint32_t n = KeyCount(page);
  uint32_t k = order->aPath[d].usIndex > n ? n : order->aPath[d].usIndex;
  uint32_t child = ChildAt(page, k);
  if (child != 0) {
    if (DtxDescend(area, order, nullptr, 0, kDescendLast, child) == 0 && order->uiDepth == 0) {
      return 0;
    }
    const uint32_t leaf = order->uiDepth;
    *pCount += order->aPath[leaf].usIndex + 1u;
    DtxSetLevelIndex(order, leaf, 0);
    return 1;
  }
  if (k > 0) {
    *pCount += k;
    DtxSetLevelIndex(order, d, 0);
    return 1;
  }
  if (!PopToPreviousKey(order)) return 0;
  *pCount += 1;
  return 1;
}
