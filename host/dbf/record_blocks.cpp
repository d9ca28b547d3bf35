// The held record blocks of an exclusive table; see record_blocks.h.
#include "host/dbf/record_blocks.h"

#include <algorithm>
#include <cstring>

void RecordBlocks::Reset(uint32_t recordSize) {
  Forget();
  uiRecordSize_ = recordSize;
  uiPerBlock_ = std::max<uint32_t>(1, kBlockBytes / std::max<uint32_t>(1, recordSize));
}

const uint8_t* RecordBlocks::Find(uint32_t recNo) const {
  if (recNo == 0) return nullptr;
  const auto it = blocks_.find((recNo - 1) / uiPerBlock_);
  if (it == blocks_.end()) return nullptr;
  const uint32_t within = (recNo - 1) % uiPerBlock_;
  if (within >= it->second.uiRecords) return nullptr;
  return it->second.bytes.get() + uint64_t{within} * uiRecordSize_;
}

void RecordBlocks::Hold(uint32_t first, const uint8_t* bytes, uint32_t records) {
  const uint32_t number = (first - 1) / uiPerBlock_;
  const uint64_t blockBytes = uint64_t{uiPerBlock_} * uiRecordSize_;
  auto it = blocks_.find(number);
  if (it == blocks_.end()) {
    while (!order_.empty() && ulHeldBytes_ + blockBytes > kHeldBytesLimit) {
      if (blocks_.erase(order_.front()) != 0) ulHeldBytes_ -= blockBytes;
      order_.pop_front();
    }
    Block block;
    block.bytes = std::make_unique<uint8_t[]>(blockBytes);
    it = blocks_.emplace(number, std::move(block)).first;
    order_.push_back(number);
    ulHeldBytes_ += blockBytes;
  }
  const uint32_t n = std::min(records, uiPerBlock_);
  std::memcpy(it->second.bytes.get(), bytes, uint64_t{n} * uiRecordSize_);
  it->second.uiRecords = n;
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
  blocks_.clear();
  order_.clear();
  ulHeldBytes_ = 0;
}
