// The cursor of an order (NtxCursor, base/ntx_info.h) and its one writer.
// The cursor changes in many places: the descent and the steps (tree/)
// build and move the path, the tree changes (tree/, keys/) save and put
// back a path, the key layers (keys/) keep a record's key as the known
// key, the moves (navigate/) and the builds (create/) drop the position,
// the order information (orders/) keeps the number it answered, and the
// lock policy (ntxfile/order_lock.cpp) drops the position when another
// process changed the file. All of them change it through these
// functions, which lie below every one of them; they are small and inline,
// since the descent and the steps call them at every level.
//
// Each function sets the fields it names and nothing else. The key
// buffers are handed out by name to the functions that fill them (a
// record's key, a seek key); every other write goes through a setter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/ntx_info.h"

// The path: uiDepth levels aPath[1..uiDepth]; 0 = no position.
inline void DtxClearPath(NtxInfo* order) { order->uiDepth = 0; }
inline void DtxSetDepth(NtxInfo* order, uint32_t uiDepth) { order->uiDepth = uiDepth; }
// Pushes (page, index, count) as the next level; false when the path is
// full (a tree deeper than kMaxDepth is damaged).
inline bool DtxPushLevel(NtxInfo* order, uint32_t ulPage, uint32_t k, uint32_t n) {
  if (order->uiDepth >= kMaxDepth) return false;
  PageLevel& level = order->aPath[++order->uiDepth];
  level.ulPage = ulPage;
  level.usIndex = static_cast<uint16_t>(k);
  level.usCount = static_cast<uint16_t>(n);
  return true;
}
// Drops the deepest level.
inline void DtxPopLevel(NtxInfo* order) { --order->uiDepth; }
// The key index and the key count of level d.
inline void DtxSetLevelIndex(NtxInfo* order, uint32_t d, uint32_t k) {
  order->aPath[d].usIndex = static_cast<uint16_t>(k);
}
inline void DtxSetLevelCount(NtxInfo* order, uint32_t d, uint32_t n) {
  order->aPath[d].usCount = static_cast<uint16_t>(n);
}
inline void DtxSetLevel(NtxInfo* order, uint32_t d, const PageLevel& level) { order->aPath[d] = level; }
// A saved path put back with its depth. The copies differ in the levels
// they carry: every entry of the array, entries 0..uiDepth, or the valid
// levels 1..uiDepth.
inline void DtxSetWholePath(NtxInfo* order, uint32_t uiDepth, const PageLevel (&path)[kMaxDepth + 1]) {
  order->uiDepth = uiDepth;
  std::memcpy(order->aPath, path, sizeof order->aPath);
}
inline void DtxSetPathToDepth(NtxInfo* order, uint32_t uiDepth, const PageLevel* path) {
  order->uiDepth = uiDepth;
  std::memcpy(order->aPath, path, (uiDepth + 1) * sizeof(PageLevel));
}
inline void DtxSetValidPath(NtxInfo* order, uint32_t uiDepth, const PageLevel* path) {
  order->uiDepth = uiDepth;
  std::memcpy(&order->aPath[1], &path[1], sizeof(PageLevel) * uiDepth);
}

// The known key: lKnownRec's key in abKnownKey.
// Copies n bytes of pKey (which may lie in another of the order's buffers)
// and names ulRecord as their record.
inline void DtxSetKnown(NtxInfo* order, uint32_t ulRecord, const uint8_t* pKey, size_t n) {
  std::memmove(order->abKnownKey, pKey, n);
  order->lKnownRec = ulRecord;
}
// Names ulRecord as the record of the key now in the known key buffer.
inline void DtxSetKnownRec(NtxInfo* order, uint32_t ulRecord) { order->lKnownRec = ulRecord; }
// No record's key is known.
inline void DtxForgetKnown(NtxInfo* order) { order->lKnownRec = 0; }
// The known key buffer, to be filled while no record is known
// (DtxForgetKnown first, DtxSetKnownRec after).
inline uint8_t* DtxKnownKeyToFill(NtxInfo* order) { return order->abKnownKey; }

// The work key: a seek key or a record's new key, filled by its makers.
inline uint8_t* DtxWorkKeyToFill(NtxInfo* order) { return order->abWorkKey; }
inline void DtxSetWorkKey(NtxInfo* order, const uint8_t* pKey, size_t n) { std::memmove(order->abWorkKey, pKey, n); }
inline void DtxSetWorkKeyByte(NtxInfo* order, uint32_t i, uint8_t b) { order->abWorkKey[i] = b; }

// The FOR result known for lPassKnownRec's buffer.
inline void DtxSetKnownPass(NtxInfo* order, uint32_t ulRecord, uint32_t fPass) {
  order->lPassKnownRec = ulRecord;
  order->fKnownPass = fPass;
}
inline void DtxForgetKnownPass(NtxInfo* order) { order->lPassKnownRec = 0; }

// 1 while a move of this order passes the records the host hides.
inline void DtxSetPassingHidden(NtxInfo* order, uint32_t fPassingHidden) { order->fPassingHidden = fPassingHidden; }
// The number the last current-key query answered by address.
inline void DtxSetKeyValue(NtxInfo* order, double dKeyValue) { order->dKeyValue = dKeyValue; }
