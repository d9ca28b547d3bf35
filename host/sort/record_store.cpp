// The blocks of the run being gathered (host/sort/record_store.h).
#include "host/sort/record_store.h"

#include <new>

namespace quoril::host {

// Keeps the run's record blocks and a free list, so that emptied blocks serve again before new
// ones are allocated. TakeBlock hands a block out, Append or GiveBack returns it, and Recycle
// empties the run. With a shift of 4 the mask is 15, and index 0x23 means block 2, slot 3.
RecordStore::RecordStore(uint32_t uiRecordLen, uint32_t uiShift)
    : uiRecordLen_(uiRecordLen), uiShift_(uiShift), uiMask_((uint32_t{1} << uiShift) - 1) {}

uint8_t* RecordStore::TakeBlock() {
  if (!aFree_.empty()) {
    uint8_t* pBlock = aFree_.back().release();
    aFree_.pop_back();
    return pBlock;
  }
  return new (std::nothrow) uint8_t[BlockBytes()];
}

// REQUIRES: pBlock came from TakeBlock of this store.
void RecordStore::GiveBack(uint8_t* pBlock) {
  std::unique_ptr<uint8_t[]> owned(pBlock);
  aFree_.push_back(std::move(owned));
}

bool RecordStore::Append(uint8_t* pBlock, uint32_t uiFilled) {
  std::unique_ptr<uint8_t[]> owned(pBlock);
  if (Full()) {
    aFree_.push_back(std::move(owned));
    return false;
  }
  // Reserved first, so that the count's push cannot throw after the block has joined the run.
  aFilled_.reserve(aBlocks_.size() + 1);
  aBlocks_.push_back(std::move(owned));
  aFilled_.push_back(uiFilled);
  ulCount_ += uiFilled;
  return true;
}

void RecordStore::Recycle() {
  aFree_.reserve(aFree_.size() + aBlocks_.size());
  for (auto& block : aBlocks_) aFree_.push_back(std::move(block));
  aBlocks_.clear();
  aFilled_.clear();
  ulCount_ = 0;
}

}  // namespace quoril::host
