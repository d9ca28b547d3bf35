// The order's path (its PageStack): small operations on its levels, shared
// by the descent, the steps and the tree changes; they change the path
// through its writer (ntxfile/cursor_state.h).
#pragma once

#include <cstdint>

#include "base/ntx_info.h"
#include "ntxfile/cursor_state.h"

// Pops the levels whose position is past their last key.
inline void PopFinishedLevels(NtxInfo* order) {
  while (order->uiDepth > 0 &&
         order->aPath[order->uiDepth].usIndex >= order->aPath[order->uiDepth].usCount) {
    DtxPopLevel(order);
  }
}

// Returns the record at index k of page and keeps the key cache in step;
// an entry of record 0 marks the tree damaged.
// REQUIRES: k < the page's key count.
uint32_t TakeKnown(NtxInfo* order, const uint8_t* page, uint32_t k);
