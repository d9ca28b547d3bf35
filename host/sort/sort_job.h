// One external sort from SortInit to SortEnd: the columns, the run being
// gathered in memory, the sorted runs already written to temporary files,
// and the buffer handed to the driver.
//
// Memory: a block costs its records plus what sorting them needs
// (SortBytesPerRecord each); the run in memory holds at most as many blocks
// as the budget pays for (at least one), and a run that reaches that is
// sorted and written to a file. Blocks and the sort's arrays are reused from
// run to run, so the sort's memory stays within the budget, plus the merge's
// read blocks (at least 64 KiB each) and small bookkeeping.
//
// Invariants:
//  (1) RunCount() = files + (1 when records wait in memory, else 0).
//  (2) At most kMaxMergeWays run files exist: reaching that many merges them
//      into one.
//  (3) After Output() the job holds no records and no files.
// Callers: host/sort/sort_service.cpp. Functions that return false or a
// nonzero status leave the job to be destroyed; every function may throw
// std::bad_alloc, after which the same holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/sort.h"
#include "host/sort/merge.h"
#include "host/sort/record_order.h"
#include "host/sort/record_store.h"
#include "host/sort/run_file.h"
#include "host/sort/run_sort.h"

namespace quoril::host {

struct SortJobConfig {
  uint64_t ulBudget;   // bytes of memory the sort may use
  std::string folder;  // where run files go
  uint64_t ulTag;      // names this sort's run files
};

class SortJob {
 public:
  // REQUIRES: layout.Init succeeded (columns may follow).
  SortJob(const SortLayout& layout, uint32_t ulRecordsHint, SortJobConfig config);

  SortLayout& Layout() { return layout_; }
  SortBuffer* Descriptor() { return &descriptor_; }
  uint32_t RunCount() const;

  // A column was refused: the next call fails.
  void MarkBroken() { fBroken_ = true; }
  bool Broken() const { return fBroken_; }

  // Fills the descriptor with an empty buffer.
  bool NextBuffer();
  // Takes the descriptor's records; may write a run.
  bool PutBuffer();
  // Delivers every record to pfnOutput (0 = all went); see SortOutput.
  int32_t Output(SortOutputFn pfnOutput, WorkArea* pArea);

 private:
  uint64_t BlockCost() const;
  int32_t OutputInMemory(const SortedRun& run, SortOutputFn pfnOutput, WorkArea* pArea);
  bool SpillRun();
  bool WriteRunFile();
  bool MergeFilesIntoOne();
  std::vector<std::unique_ptr<RunCursor>> FileCursors();

  SortLayout layout_;
  SortJobConfig config_;
  RecordStore store_;
  SortWorkspace workspace_;                     // arrays of the in-memory sort, kept between runs
  size_t ulMaxRunBlocks_;                       // blocks the run may hold
  SortBuffer descriptor_{};
  std::unique_ptr<uint8_t[]> pOut_;             // block handed out, if any
  std::vector<std::unique_ptr<RunFile>> files_; // sorted runs on disk
  bool fBroken_ = false;
  bool fOutputDone_ = false;
};

}  // namespace quoril::host
