// The held record blocks of an exclusive table; see record_blocks.h.
#include "host/dbf/record_blocks.h"

#include <algorithm>
#include <cstring>

namespace quoril::host {

void RecordBlocks::Reset(uint32_t recordSize) {
  Forget();
  uiRecordSize_ = recordSize;
  uiPerBlock_ = std::max<uint32_t>(1, kBlockBytes / std::max<uint32_t>(1, recordSize));
}

const uint8_t* RecordBlocks::FindBlock(uint32_t recNo) const {
  if (recNo == 0) return nullptr;
  const uint32_t number = (recNo - 1) / uiPerBlock_;
  if (pLast_ == nullptr || uiLastNumber_ != number) {
    const auto it = blocks_.find(number);
    if (it == blocks_.end()) return nullptr;
    pLast_ = &it->second;
    uiLastNumber_ = number;
  }
  const uint32_t within = (recNo - 1) % uiPerBlock_;
  if (within >= pLast_->uiRecords) return nullptr;
  return pLast_->bytes.get() + uint64_t{within} * uiRecordSize_;
}

uint8_t* RecordBlocks::Room(uint32_t first) {
  const uint32_t number = (first - 1) / uiPerBlock_;
  const uint64_t blockBytes = uint64_t{uiPerBlock_} * uiRecordSize_;
  auto it = blocks_.find(number);
  if (it == blocks_.end()) {
    while (!order_.empty() && ulHeldBytes_ + blockBytes > kHeldBytesLimit) {
      pLast_ = nullptr;
      if (blocks_.erase(order_.front()) != 0) ulHeldBytes_ -= blockBytes;
      order_.pop_front();
    }
    Block block;
    block.bytes = std::make_unique_for_overwrite<uint8_t[]>(blockBytes);
    it = blocks_.emplace(number, std::move(block)).first;
    order_.push_back(number);
    ulHeldBytes_ += blockBytes;
  }
  it->second.uiRecords = 0;
  return it->second.bytes.get();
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
  if (within > block.uiRecords) return;  // a gap: the block stays as the file was read
  std::memcpy(block.bytes.get() + uint64_t{within} * uiRecordSize_, bytes, uiRecordSize_);
  if (within == block.uiRecords) ++block.uiRecords;
}

void RecordBlocks::ForgetFrom(uint32_t recNo) {
  const uint32_t from = recNo == 0 ? 0 : (recNo - 1) / uiPerBlock_;
  const uint64_t blockBytes = uint64_t{uiPerBlock_} * uiRecordSize_;
  pLast_ = nullptr;
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    if (it->first >= from) {
      it = blocks_.erase(it);
      ulHeldBytes_ -= blockBytes;
    } else {
      ++it;
    }
  }
  std::erase_if(order_, [from](uint32_t number) { return number >= from; });
}

void RecordBlocks::Forget() {
  pLast_ = nullptr;
  blocks_.clear();
  order_.clear();
  ulHeldBytes_ = 0;
}

}  // namespace quoril::host
