// One external sort (host/sort/sort_job.h).
#include "host/sort/sort_job.h"

#include <algorithm>
#include <bit>

#include "host/sort/merge.h"
#include "host/sort/parallel.h"
#include "host/sort/run_sort.h"

namespace quoril::host {

namespace {

constexpr uint32_t kMaxBlockShift = 16;            // at most 64 Ki records per buffer
constexpr uint32_t kMinHintShift = 10;             // a low expected count still gets 1 Ki
constexpr size_t kMaxBlockBytes = size_t{1} << 20; // and about 1 MiB
constexpr size_t kMaxMergeWays = 64;               // run files merged at once
constexpr size_t kMinMergeBlock = size_t{64} << 10;
constexpr size_t kMaxMergeBlock = size_t{4} << 20;
constexpr size_t kWriteBytes = size_t{1} << 20;    // bytes per write of a merged run

// The largest power of two not above ulLimit, as a shift; 0 for limits below 2.
uint32_t FloorShift(uint64_t ulLimit) {
  return ulLimit < 2 ? 0 : static_cast<uint32_t>(std::bit_width(ulLimit) - 1);
}

// Blocks of as many records as fit kMaxBlockBytes, half the budget and the
// expected count (rounded up to a power of two, at least 2^kMinHintShift).
uint32_t BlockShiftFor(uint32_t uiRecordLen, uint32_t ulRecordsHint, uint64_t ulBudget) {
  const uint64_t ulCost = uint64_t{uiRecordLen} + SortBytesPerRecord(uiRecordLen);
  uint32_t uiShift = kMaxBlockShift;
  uiShift = std::min(uiShift, FloorShift(kMaxBlockBytes / uiRecordLen));
  uiShift = std::min(uiShift, FloorShift(ulBudget / (2 * ulCost)));
  if (ulRecordsHint != 0) {  // 0: not known
    const auto uiHintShift = static_cast<uint32_t>(std::bit_width(uint64_t{ulRecordsHint} - 1));
    uiShift = std::min(uiShift, std::max(kMinHintShift, uiHintShift));
  }
  return uiShift;
}

// Hands merged records to the driver's callback.
class CallbackSink : public RecordSink {
 public:
  CallbackSink(SortOutputFn pfnOutput, WorkArea* pArea) : pfnOutput_(pfnOutput), pArea_(pArea) {}
  int32_t Take(const uint8_t* pRecord) override { return pfnOutput_(pArea_, pRecord); }

 private:
  SortOutputFn pfnOutput_;
  WorkArea* pArea_;
};

// Writes merged records to a run file in large writes.
class FileSink : public RecordSink {
 public:
  FileSink(RunFile* pFile, uint32_t uiRecordLen)
      : pFile_(pFile), uiLen_(uiRecordLen), buffer_(std::max<size_t>(1, kWriteBytes / uiRecordLen) * uiRecordLen) {}

  int32_t Take(const uint8_t* pRecord) override {
    std::copy(pRecord, pRecord + uiLen_, buffer_.data() + ulUsed_);
    ulUsed_ += uiLen_;
    ++ulRecords_;
    return ulUsed_ == buffer_.size() ? Flush() : 0;
  }

  int32_t Flush() {
    if (ulUsed_ != 0 && !pFile_->Append(buffer_.data(), static_cast<uint32_t>(ulUsed_))) {
      return kSortFailed;
    }
    ulUsed_ = 0;
    return 0;
  }

  uint64_t Records() const { return ulRecords_; }

 private:
  RunFile* pFile_;
  uint32_t uiLen_;
  std::vector<uint8_t> buffer_;
  size_t ulUsed_ = 0;
  uint64_t ulRecords_ = 0;
};

}  // namespace

SortJob::SortJob(const SortLayout& layout, uint32_t ulRecordsHint, SortJobConfig config)
    : layout_(layout),
      config_(std::move(config)),
      store_(layout.RecordLength(),
             BlockShiftFor(layout.RecordLength(), ulRecordsHint, config_.ulBudget)) {
  ulMaxRunBlocks_ = static_cast<size_t>(std::max<uint64_t>(1, config_.ulBudget / BlockCost()));
}

uint64_t SortJob::BlockCost() const {
  return store_.BlockBytes() +
         uint64_t{store_.BlockCapacity()} * SortBytesPerRecord(store_.RecordLength());
}

uint32_t SortJob::RunCount() const {
  return static_cast<uint32_t>(files_.size() + (store_.Count() != 0 ? 1 : 0));
}

bool SortJob::NextBuffer() {
  if (fBroken_ || fOutputDone_ || !layout_.Finish()) return false;
  if (pOut_ == nullptr) pOut_.reset(store_.TakeBlock());
  if (pOut_ == nullptr) return false;
  descriptor_ = SortBuffer{store_.BlockCapacity(), 0, pOut_.get()};
  return true;
}

bool SortJob::PutBuffer() {
  if (fBroken_ || fOutputDone_ || pOut_ == nullptr) return false;
  const uint32_t uiFilled = descriptor_.uiFilled;
  if (uiFilled > store_.BlockCapacity()) return false;
  descriptor_ = SortBuffer{};
  if (uiFilled == 0) {
    store_.GiveBack(pOut_.release());
    return true;
  }
  if (!store_.Append(pOut_.release(), uiFilled)) return false;
  if (store_.BlockCount() < ulMaxRunBlocks_ && !store_.Full()) return true;
  return SpillRun();
}

// Writes the run to a file and empties the store.
bool SortJob::SpillRun() {
  if (!WriteRunFile()) return false;
  store_.Recycle();
  return files_.size() < kMaxMergeWays || MergeFilesIntoOne();
}

// Sorts the run in memory and writes it to a new file.
bool SortJob::WriteRunFile() {
  const SortedRun run = SortRun(layout_, store_, &workspace_);
  auto file = std::make_unique<RunFile>();
  if (!file->Create(config_.folder, config_.ulTag)) return false;
  files_.push_back(std::move(file));
  return WriteSortedRun(run, layout_.RecordLength(), files_.back().get());
}

// Replaces every run file by one holding all their records. The memory of
// the run just written goes to the merge's read blocks meanwhile.
bool SortJob::MergeFilesIntoOne() {
  workspace_ = SortWorkspace{};
  store_.ReleaseFree();
  std::vector<std::unique_ptr<RunCursor>> cursors = FileCursors();
  auto merged = std::make_unique<RunFile>();
  if (!merged->Create(config_.folder, config_.ulTag)) return false;
  FileSink sink(merged.get(), layout_.RecordLength());
  if (MergeRuns(layout_, cursors, &sink) != 0 || sink.Flush() != 0) return false;
  merged->SetRecords(sink.Records());
  cursors.clear();
  files_.clear();
  files_.push_back(std::move(merged));
  return true;
}

// A cursor over each run file. Their read blocks share what the budget has
// left after the memory the sort holds.
std::vector<std::unique_ptr<RunCursor>> SortJob::FileCursors() {
  const uint64_t ulHeld = store_.HeldBytes() + workspace_.HeldBytes();
  const uint64_t ulLeft = config_.ulBudget > ulHeld ? config_.ulBudget - ulHeld : 0;
  const uint64_t ulShare = ulLeft / std::max<size_t>(1, files_.size());
  const auto ulBlockBytes =
      static_cast<size_t>(std::clamp<uint64_t>(ulShare, kMinMergeBlock, kMaxMergeBlock));
  std::vector<std::unique_ptr<RunCursor>> cursors;
  for (auto& file : files_) {
    cursors.push_back(std::make_unique<FileCursor>(layout_, file.get(), ulBlockBytes));
  }
  return cursors;
}

int32_t SortJob::Output(SortOutputFn pfnOutput, WorkArea* pArea) {
  if (fBroken_ || fOutputDone_ || pfnOutput == nullptr) return kSortFailed;
  fOutputDone_ = true;
  pOut_.reset();
  const SortedRun run = SortRun(layout_, store_, &workspace_);
  if (files_.empty()) return OutputInMemory(run, pfnOutput, pArea);
  workspace_.ReleaseScratch();
  store_.Recycle();
  store_.ReleaseFree();
  std::vector<std::unique_ptr<RunCursor>> cursors = FileCursors();
  if (run.ulCount != 0) cursors.push_back(std::make_unique<MemoryCursor>(layout_, run));
  CallbackSink sink(pfnOutput, pArea);
  const int32_t iStatus = MergeRuns(layout_, cursors, &sink);
  cursors.clear();
  files_.clear();
  workspace_ = SortWorkspace{};
  return iStatus;
}

// Every record is in the one sorted run: no merge is needed. The memory the
// sorted copy no longer needs (the unsorted blocks, the sort's scratch
// arrays) is given back on another thread meanwhile; the callback runs on
// the caller's thread.
int32_t SortJob::OutputInMemory(const SortedRun& run, SortOutputFn pfnOutput, WorkArea* pArea) {
  int32_t iStatus = 0;
  RunOnThreads(2, [&](uint32_t t) {
    if (t != 0) {
      workspace_.ReleaseScratch();
      store_.Recycle();
      store_.ReleaseFree();
      return;
    }
    const uint32_t uiLen = layout_.RecordLength();
    const uint8_t* pRecord = run.pRecords;
    for (size_t i = 0; i < run.ulCount && iStatus == 0; ++i, pRecord += uiLen) {
      iStatus = pfnOutput(pArea, pRecord);
    }
  });
  workspace_ = SortWorkspace{};
  return iStatus;
}

}  // namespace quoril::host
