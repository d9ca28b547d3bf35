// BoundedSort: an external sort for the runtime's own C++ callers that need
// a memory budget of their own (the index check sorts the keys of several
// indexes at once, so each sort gets a share): records of one fixed length
// put one at a time, then delivered in ascending order to a function. It
// runs the same sort as the Sort* services (host/sort/sort_job.h): sorted
// runs spill to temporary files in the sort folder of the host settings,
// and its memory stays within the budget given (never more than the
// settings' budget), plus the merge's read blocks.
//
// Errors: Put and Output return false when a run cannot be written or read
// back, or memory runs out; the sort is finished then (its files removed)
// and every later call fails. A sink that throws ends the output; the
// exception reaches Output's caller after the sort has let go of its runs.
// Callers: api/index_keys.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quoril::host {

class SortJob;

// One column of the sort record: bytes compared unsigned (flags 0, or
// kSortColumnKeyBytes), or a little-endian record number (kSortColumnRecNo).
struct SortKeyColumn {
  uint32_t uiOffset;
  uint32_t uiLength;
  uint32_t uiFlags;
};

class BoundedSort {
 public:
  // Receives each sorted record; false stops the output.
  using Sink = std::function<bool(const uint8_t* pRecord)>;

  // A layout the sort refuses (see SortLayout) makes every call fail.
  // May throw std::bad_alloc.
  BoundedSort(uint32_t uiRecordLen, const std::vector<SortKeyColumn>& columns, uint64_t ulBudget,
              uint32_t ulRecordsHint);
  ~BoundedSort();
  BoundedSort(const BoundedSort&) = delete;
  BoundedSort& operator=(const BoundedSort&) = delete;

  // Copies one record (uiRecordLen bytes) into the sort.
  bool Put(const uint8_t* pRecord);
  // Delivers every record put, ascending, once. False when the sort failed
  // or the sink stopped it.
  bool Output(const Sink& sink);

 private:
  bool Fail();

  std::unique_ptr<SortJob> job_;
  uint32_t uiRecordLen_;
  uint32_t uiFilled_ = 0;
  bool fHasBuffer_ = false;
};

}  // namespace quoril::host
