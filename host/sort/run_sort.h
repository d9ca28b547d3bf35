// The in-memory sort of one run: a sorted copy of the run's records, back to
// back.
//
// The sort orders (12-byte prefix, index) pairs (KeyedIndex, record_order.h),
// which compare as integers, and reads the records themselves only to order
// pairs whose prefixes are equal; then it copies the records in that order.
// The run is split by a sample sort: splitter prefixes drawn from the run
// divide the pairs into buckets, one pass scatters them, and the threads
// sort and copy whole buckets, largest first. Equal prefixes always land in
// the same bucket. A small run is one bucket on the caller's thread, through
// the same code.
// Callers: host/sort only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/sort/record_order.h"
#include "host/sort/record_store.h"

namespace quoril::host {

// The arrays the sort of a run uses, kept from one run to the next so that
// the sort's memory stays what its largest run needs. Sizes per record: the
// primary array max(16, record length) bytes (the pairs, then the sorted
// records), the scattered pairs 16, the bucket numbers 1.
class SortWorkspace {
 public:
  // Makes room for ulCount records; keeps arrays that are big enough. Throws
  // std::bad_alloc.
  void Reserve(size_t ulCount, uint32_t uiRecordLen);

  // Frees the scattered pairs and bucket numbers, keeping the sorted records.
  void ReleaseScratch();

  size_t HeldBytes() const { return ulPrimaryBytes_ + ulScratchCount_ * (sizeof(KeyedIndex) + 1); }

  KeyedIndex* Pairs() { return reinterpret_cast<KeyedIndex*>(primary_.get()); }
  uint8_t* Records() { return primary_.get(); }
  KeyedIndex* Scattered() { return scattered_.get(); }
  uint8_t* BucketOf() { return bucketOf_.get(); }

 private:
  std::unique_ptr<uint8_t[]> primary_;
  std::unique_ptr<KeyedIndex[]> scattered_;
  std::unique_ptr<uint8_t[]> bucketOf_;
  size_t ulPrimaryBytes_ = 0;
  size_t ulScratchCount_ = 0;  // records the scattered pairs and bucket numbers hold
};

// A run's records in ascending order, back to back, in the workspace it was
// sorted in (valid until that workspace sorts again or goes); records that
// compare equal come in no particular order.
struct SortedRun {
  const uint8_t* pRecords = nullptr;
  size_t ulCount = 0;
};

// Bytes the sort needs for each record beyond the record itself.
constexpr size_t SortBytesPerRecord(uint32_t uiRecordLen) {
  return (uiRecordLen > sizeof(KeyedIndex) ? uiRecordLen : sizeof(KeyedIndex)) +
         sizeof(KeyedIndex) + 1;
}

// Sorts the store's records into the workspace. Throws std::bad_alloc.
// REQUIRES: the layout is finished and has the store's record length.
SortedRun SortRun(const SortLayout& layout, const RecordStore& store, SortWorkspace* pWorkspace);

}  // namespace quoril::host
