// The merge of sorted runs: cursors over a run in memory or in a run file,
// and the k-way merge that hands their records, ascending, to a sink.
//
// The merge keeps the cursors in a binary min-heap ordered by each cursor's
// current record (prefix first, bytes on equal prefixes), so each record
// costs about log2(k) comparisons of integers. A file cursor reads its run in
// blocks of the size it was given.
// Callers: host/sort only, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/sort/record_order.h"
#include "host/sort/run_file.h"
#include "host/sort/run_sort.h"

namespace quoril::host {

// One sorted source of records. Record() and Key() describe the current
// record after a Next() that returned true; the record stays valid until the
// next Next().
class RunCursor {
 public:
  virtual ~RunCursor() = default;
  // Moves to the first record, then to each next one; false at the end and on
  // a failure (then Failed() is true and RtOsError tells why).
  virtual bool Next() = 0;

  bool Failed() const { return fFailed_; }
  const uint8_t* Record() const { return pRecord_; }
  const KeyedIndex& Key() const { return key_; }

 protected:
  const uint8_t* pRecord_ = nullptr;
  KeyedIndex key_{};
  bool fFailed_ = false;
};

// The sorted run still in memory. REQUIRES: the layout and the run outlive
// the cursor.
class MemoryCursor : public RunCursor {
 public:
  MemoryCursor(const SortLayout& layout, SortedRun run) : layout_(layout), run_(run) {}
  bool Next() override;

 private:
  const SortLayout& layout_;
  SortedRun run_;
  size_t ulNext_ = 0;
};

// A run file, read from its start. Throws std::bad_alloc from the constructor.
// REQUIRES: the layout and the file outlive the cursor.
class FileCursor : public RunCursor {
 public:
  FileCursor(const SortLayout& layout, RunFile* pFile, size_t ulBlockBytes);
  bool Next() override;

 private:
  bool Refill();

  const SortLayout& layout_;
  RunFile* pFile_;
  std::vector<uint8_t> block_;
  uint64_t ulLeft_;      // records of the file not yet read into the block
  size_t ulInBlock_ = 0; // records in the block
  size_t ulNext_ = 0;    // next record of the block
  bool fRewound_ = false;
};

// Where merged records go. Take returns 0 to go on; anything else stops the
// merge with that status.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual int32_t Take(const uint8_t* pRecord) = 0;
};

// Hands every record of every cursor to the sink, ascending. Returns 0, the
// sink's status when it stopped, or kSortFailed when a cursor failed.
// Throws std::bad_alloc.
[[nodiscard]] int32_t MergeRuns(const SortLayout& layout, const std::vector<std::unique_ptr<RunCursor>>& cursors,
                                RecordSink* pSink);

}  // namespace quoril::host
