// The records of the run being gathered: the blocks the driver filled, in the
// order it put them, and the blocks kept for reuse.
//
// A record's index is (block number << BlockShift()) | slot, so a block that
// was put partly filled leaves unused numbers behind it; Count() counts the
// records only.
//
// Invariants:
//  (1) Every block holds BlockCapacity() records of the store's record length,
//      and BlockCapacity() is a power of two.
//  (2) At most kMaxBlocks blocks are in the run, so an index fits 32 bits.
//  (3) A block is either in the run, in the free list, or handed out by
//      TakeBlock and not yet put back; the store owns it in the first two cases.
// Callers: host/sort only; one thread changes a store, any may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quoril::host {

class RecordStore {
 public:
  // Blocks hold 2^uiShift records of uiRecordLen bytes.
  RecordStore(uint32_t uiRecordLen, uint32_t uiShift);

  uint32_t RecordLength() const { return uiRecordLen_; }
  uint32_t BlockShift() const { return uiShift_; }
  uint32_t BlockCapacity() const { return uint32_t{1} << uiShift_; }
  size_t BlockBytes() const { return size_t{uiRecordLen_} << uiShift_; }

  // An empty block: one from the free list, or a new one (null when memory
  // runs out). The caller owns it until Append or GiveBack.
  uint8_t* TakeBlock();
  void GiveBack(uint8_t* pBlock);

  // Adds a block with uiFilled records (1 to BlockCapacity()) to the run; the
  // store owns it from now on. Returns false when the run holds kMaxBlocks
  // blocks already (the block is then taken back into the free list).
  bool Append(uint8_t* pBlock, uint32_t uiFilled);

  size_t BlockCount() const { return aBlocks_.size(); }
  uint32_t Filled(size_t uiBlock) const { return aFilled_[uiBlock]; }
  const uint8_t* Block(size_t uiBlock) const { return aBlocks_[uiBlock].get(); }
  size_t Count() const { return ulCount_; }
  bool Full() const { return aBlocks_.size() >= kMaxBlocks; }

  const uint8_t* Record(uint32_t uiIndex) const {
    return aBlocks_[uiIndex >> uiShift_].get() + size_t{uiIndex & uiMask_} * uiRecordLen_;
  }

  // Moves every block of the run to the free list; the run is empty after.
  void Recycle();

  // Frees the blocks of the free list.
  void ReleaseFree() { aFree_.clear(); }

  // Blocks in the run and in the free list, in bytes.
  size_t HeldBytes() const { return (aBlocks_.size() + aFree_.size()) * BlockBytes(); }

 private:
  static constexpr size_t kMaxBlocks = 0xFFFF;

  uint32_t uiRecordLen_;
  uint32_t uiShift_;
  uint32_t uiMask_;
  std::vector<std::unique_ptr<uint8_t[]>> aBlocks_;  // the run, in put order
  std::vector<uint32_t> aFilled_;                    // records in each block of the run
  std::vector<std::unique_ptr<uint8_t[]>> aFree_;    // empty blocks for reuse
  size_t ulCount_ = 0;                               // records in the run
};

}  // namespace quoril::host
