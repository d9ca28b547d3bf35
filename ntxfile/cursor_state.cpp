// The one writer of an order's cursor (see ntxfile/cursor_state.h).
#include "ntxfile/cursor_state.h"

#include <cstring>

// Stores the parts of an order's cursor: the path with its depth, the known key, the work key and
// the known FOR result. The functions take no lock and, apart from the push, check no range, so
// the caller passes valid levels and key lengths. Clearing the path resets only the depth; old
// entries stay in aPath but no longer count.
void DtxClearPath(NtxInfo* order) { order->uiDepth = 0; }

void DtxSetDepth(NtxInfo* order, uint32_t uiDepth) { order->uiDepth = uiDepth; }

// The depth is raised before it is used as index, so the first push from depth 0 fills aPath[1]. A
// full path is left unchanged.
bool DtxPushLevel(NtxInfo* order, uint32_t ulPage, uint32_t k, uint32_t n) {
  if (order->uiDepth >= kMaxDepth) return false;
  PageLevel& level = order->aPath[++order->uiDepth];
  level.ulPage = ulPage;
  level.usIndex = static_cast<uint16_t>(k);
  level.usCount = static_cast<uint16_t>(n);
  return true;
}

// Needs a depth of at least 1.
void DtxPopLevel(NtxInfo* order) { --order->uiDepth; }

void DtxSetLevelIndex(NtxInfo* order, uint32_t d, uint32_t k) {
  order->aPath[d].usIndex = static_cast<uint16_t>(k);
}

void DtxSetLevelCount(NtxInfo* order, uint32_t d, uint32_t n) {
  order->aPath[d].usCount = static_cast<uint16_t>(n);
}

void DtxSetLevel(NtxInfo* order, uint32_t d, const PageLevel& level) { order->aPath[d] = level; }

void DtxSetWholePath(NtxInfo* order, uint32_t uiDepth, const PageLevel (&path)[kMaxDepth + 1]) {
  order->uiDepth = uiDepth;
  std::memcpy(order->aPath, path, sizeof order->aPath);
}

void DtxSetPathToDepth(NtxInfo* order, uint32_t uiDepth, const PageLevel* path) {
  order->uiDepth = uiDepth;
  // The + 1 takes in entry 0: depth 3 copies four entries.
  std::memcpy(order->aPath, path, (uiDepth + 1) * sizeof(PageLevel));
}

void DtxSetValidPath(NtxInfo* order, uint32_t uiDepth, const PageLevel* path) {
  order->uiDepth = uiDepth;
  // Depth 3 copies entries 1 to 3; entry 0 keeps its value.
  std::memcpy(&order->aPath[1], &path[1], sizeof(PageLevel) * uiDepth);
}

void DtxSetKnown(NtxInfo* order, uint32_t ulRecord, const uint8_t* pKey, size_t n) {
  std::memmove(order->abKnownKey, pKey, n);
  order->lKnownRec = ulRecord;
}

void DtxSetKnownRec(NtxInfo* order, uint32_t ulRecord) { order->lKnownRec = ulRecord; }

// The key bytes stay in the buffer; record 0 marks them as nobody's.
void DtxForgetKnown(NtxInfo* order) { order->lKnownRec = 0; }

uint8_t* DtxKnownKeyToFill(NtxInfo* order) { return order->abKnownKey; }

uint8_t* DtxWorkKeyToFill(NtxInfo* order) { return order->abWorkKey; }

void DtxSetWorkKey(NtxInfo* order, const uint8_t* pKey, size_t n) { std::memmove(order->abWorkKey, pKey, n); }

void DtxSetWorkKeyByte(NtxInfo* order, uint32_t i, uint8_t b) { order->abWorkKey[i] = b; }

void DtxSetKnownPass(NtxInfo* order, uint32_t ulRecord, uint32_t fPass) {
  order->lPassKnownRec = ulRecord;
  order->fKnownPass = fPass;
}

void DtxForgetKnownPass(NtxInfo* order) { order->lPassKnownRec = 0; }

void DtxSetPassingHidden(NtxInfo* order, uint32_t fPassingHidden) { order->fPassingHidden = fPassingHidden; }

void DtxSetKeyValue(NtxInfo* order, double dKeyValue) { order->dKeyValue = dKeyValue; }
