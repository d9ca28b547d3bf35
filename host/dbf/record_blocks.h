// RecordBlocks: the records an exclusive table has read, held in memory in
// blocks of whole records, so that a record read once is served again
// without a system call (a scan, and the jumps that moves in key order
// make). No process but the table's own can change an exclusive table's
// file, so a held record stays what the file holds as long as the table
// updates the copy with every record it writes (Update) and forgets every
// block a cut of the file covers (Forget).
//
// Block b holds records b * PerBlock() + 1 .. (b + 1) * PerBlock(), or the
// first whole records of them that the file had when it was read (the last
// block of the file is short; an append right after it extends it).
//
// Invariants:
//  (1) a held block's bytes are exactly those of its records in the file;
//  (2) at most Limit() bytes are held (kHeldBytesLimit unless the table
//      asks for less): holding a block past it forgets the block held
//      longest (first in, first out) and reuses its memory. Once Full(), the
//      table holds a new block only for a scan (record_io.cpp); a record
//      met by a jump is then read alone and not held. On a table larger
//      than the limit, a jump holds its block only once JumpPaysForBlock.
// Pure memory: the table does every read. Used by record_io.cpp only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quoril::host {

class RecordBlocks {
 public:
  static constexpr uint32_t kBlockBytes = 64 * 1024;        // bytes asked per read
  static constexpr uint64_t kHeldBytesLimit = uint64_t{96} << 20;  // most bytes held per table

  // Forgets everything and lays out blocks for records of recordSize bytes.
  void Reset(uint32_t recordSize);
  // Forgets everything; at most bytes are held from now on (but always one
  // block; kHeldBytesLimit when bytes is 0).
  void SetLimit(uint64_t bytes);
  uint64_t Limit() const { return ulLimit_; }
  // Jumps to a block not held that are read record by record before the
  // block is read whole: on a table larger than the limit a block read
  // for a jump pays only when later jumps meet it, and its read (the copy,
  // the fresh memory it fills) costs about as much as this many record
  // reads.
  static constexpr uint32_t kJumpsBeforeHolding = 64;
  // Blocks whose jumps are counted at most; past it the counts start over.
  static constexpr size_t kMostCountedBlocks = 65536;
  // Counts a jump to record recNo, whose block is not held; true when the
  // block has now had kJumpsBeforeHolding of them. Never throws.
  bool JumpPaysForBlock(uint32_t recNo);
  // True when holding one more block would forget a held one (one block
  // is always held, whatever the limit).
  bool Full() const { return ulHeldBytes_ != 0 && ulHeldBytes_ + BlockBytes() > ulLimit_; }
  uint32_t PerBlock() const { return uiPerBlock_; }
  // The first record of the block that holds recNo.
  uint32_t FirstOfBlock(uint32_t recNo) const { return (recNo - 1) / uiPerBlock_ * uiPerBlock_ + 1; }
  // The held bytes of record recNo, or null.
  const uint8_t* Find(uint32_t recNo) const {
    const uint32_t number = (recNo - 1) / uiPerBlock_;
    if (recNo == 0 || pLast_ == nullptr || uiLastNumber_ != number) return FindBlock(recNo);
    const uint32_t within = (recNo - 1) % uiPerBlock_;
    return within < pLast_->uiRecords ? pLast_->bytes.get() + uint64_t{within} * uiRecordSize_ : nullptr;
  }
  // Room for the block starting at record first, PerBlock() records, to be
  // read into; the block holds no record until Filled. May throw
  // std::bad_alloc.
  uint8_t* Room(uint32_t first);
  // The block at first holds its first records records (at most PerBlock()).
  void Filled(uint32_t first, uint32_t records);
  // Record recNo as written to the file: the held copy takes the bytes, and
  // a record right after a short held block extends it.
  void Update(uint32_t recNo, const uint8_t* bytes);
  // Forgets every held block.
  void Forget();

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;  // PerBlock() records of room
    uint32_t uiRecords = 0;            // whole records held
  };
  const uint8_t* FindBlock(uint32_t recNo) const;
  uint64_t BlockBytes() const { return uint64_t{uiPerBlock_} * uiRecordSize_; }
  uint32_t uiRecordSize_ = 0;
  uint32_t uiPerBlock_ = 1;
  uint64_t ulHeldBytes_ = 0;
  uint64_t ulLimit_ = kHeldBytesLimit;
  std::unordered_map<uint32_t, Block> blocks_;  // by block number
  // The block Find met last (a scan meets one block many times), or null.
  mutable const Block* pLast_ = nullptr;
  mutable uint32_t uiLastNumber_ = 0;
  std::deque<uint32_t> order_;                  // block numbers, oldest first
  std::unordered_map<uint32_t, uint32_t> jumps_;  // by block number, blocks not held: JumpPaysForBlock's count
};

}  // namespace quoril::host
