// The held record blocks of an exclusive table; see record_blocks.h.
#include "host/dbf/record_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quoril::host {

// Held blocks are dropped first because their numbers and byte offsets follow the old record size.
void RecordBlocks::Reset(uint32_t recordSize) {
  Forget();
  uiRecordSize_ = recordSize;
  // The inner max avoids dividing by zero; the outer one gives a record larger than kBlockBytes a
  // block of its own. Records of 200 bytes go 327 to a block.
  uiPerBlock_ = std::max<uint32_t>(1, kBlockBytes / std::max<uint32_t>(1, recordSize));
}

void RecordBlocks::SetLimit(uint64_t bytes) {
  Forget();
  ulLimit_ = bytes == 0 ? kHeldBytesLimit : bytes;
}

const uint8_t* RecordBlocks::FindBlock(uint32_t recNo) const {
  if (recNo == 0) return nullptr;
  const uint32_t number = (recNo - 1) / uiPerBlock_;
  if (pLast_ == nullptr || uiLastNumber_ != number) {
    const auto it = blocks_.find(number);
    if (it == blocks_.end()) return nullptr;
    // Map elements keep their address when others are added, so this pointer stays good until its
    // block is erased; Room and Forget clear it before erasing.
    pLast_ = &it->second;
    uiLastNumber_ = number;
  }
  const uint32_t within = (recNo - 1) % uiPerBlock_;
  if (within >= pLast_->uiRecords) return nullptr;
  return pLast_->bytes.get() + uint64_t{within} * uiRecordSize_;
}

uint8_t* RecordBlocks::Room(uint32_t first) {
  const uint32_t number = (first - 1) / uiPerBlock_;
  const uint64_t blockBytes = BlockBytes();
  auto it = blocks_.find(number);
  if (it == blocks_.end()) {
    // The memory of a forgotten block is taken for the new one: a scan
    // over a table larger than the limit touches no fresh memory.
    std::unique_ptr<uint8_t[]> reused;
    // Stops once order_ is empty, so a limit smaller than one block still lets one be held.
    while (!order_.empty() && ulHeldBytes_ + blockBytes > ulLimit_) {
      pLast_ = nullptr;
      if (const auto old = blocks_.find(order_.front()); old != blocks_.end()) {
        reused = std::move(old->second.bytes);
        blocks_.erase(old);
        ulHeldBytes_ -= blockBytes;
      }
      order_.pop_front();
    }
    Block block;
    // Reuse works because blocks all have one size between two Resets.
    block.bytes = reused != nullptr ? std::move(reused) : std::make_unique_for_overwrite<uint8_t[]>(blockBytes);
    it = blocks_.emplace(number, std::move(block)).first;
    jumps_.erase(number);
    order_.push_back(number);
    ulHeldBytes_ += blockBytes;
  }
  // Also empties a block already held, so a failed read leaves no half-overwritten record to be
  // served.
  it->second.uiRecords = 0;
  return it->second.bytes.get();
}

bool RecordBlocks::JumpPaysForBlock(uint32_t recNo) {
  if (jumps_.size() >= kMostCountedBlocks) jumps_.clear();
  try {
    // A new entry starts at 0, so the 64th counted jump is the first to return true.
    return ++jumps_[(recNo - 1) / uiPerBlock_] >= kJumpsBeforeHolding;
  } catch (const std::bad_alloc&) {
    return false;  // uncounted, the record is read alone
  }
}

void RecordBlocks::Filled(uint32_t first, uint32_t records) {
  const auto it = blocks_.find((first - 1) / uiPerBlock_);
  if (it != blocks_.end()) it->second.uiRecords = std::min(records, uiPerBlock_);
}

void RecordBlocks::Update(uint32_t recNo, const uint8_t* bytes) {
  const auto it = blocks_.find((recNo - 1) / uiPerBlock_);
  if (it == blocks_.end()) return;
  const uint32_t within = (recNo - 1) % uiPerBlock_;
  Block& block = it->second;
  // With 10 records held, within 9 overwrites, 10 extends the block and 11 is ignored.
  if (within > block.uiRecords) return;  // a gap: the block stays as the file was read
  std::memcpy(block.bytes.get() + uint64_t{within} * uiRecordSize_, bytes, uiRecordSize_);
  if (within == block.uiRecords) ++block.uiRecords;
}

void RecordBlocks::Forget() {
  pLast_ = nullptr;
  blocks_.clear();
  order_.clear();
  jumps_.clear();
  ulHeldBytes_ = 0;
}

}  // namespace quoril::host
