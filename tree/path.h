// The order's path (its PageStack): small operations on its levels, shared
// by the descent, the steps and the tree changes.
#pragma once

#include <cstdint>

#include "base/ntx_info.h"

// Pushes (page, index, count) as the next level; false when the path is
// full (a tree deeper than kMaxDepth is damaged).
inline bool PushLevel(NtxInfo* order, uint32_t ulPage, uint32_t k, uint32_t n) {
  if (order->uiDepth >= kMaxDepth) return false;
  PageLevel& level = order->aPath[++order->uiDepth];
  level.ulPage = ulPage;
  level.usIndex = static_cast<uint16_t>(k);
  level.usCount = static_cast<uint16_t>(n);
  return true;
}

// Pops the levels whose position is past their last key.
inline void PopFinishedLevels(NtxInfo* order) {
  while (order->uiDepth > 0 &&
         order->aPath[order->uiDepth].usIndex >= order->aPath[order->uiDepth].usCount) {
    --order->uiDepth;
  }
}

// Returns the record at index k of page and keeps the key cache in step;
// an entry of record 0 marks the tree damaged.
// REQUIRES: k < the page's key count.
uint32_t TakeKnown(NtxInfo* order, const uint8_t* page, uint32_t k);
