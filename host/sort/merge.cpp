// The merge of sorted runs (host/sort/merge.h).
#include "host/sort/merge.h"

#include <algorithm>

#include "abi/sort.h"

namespace quoril::host {

// Merges sorted runs by repeatedly taking the smallest current record among the cursors. MergeRuns
// moves each cursor to its first record, keeps those that have one in a min-heap, then loops: the
// top's record goes to the sink, that cursor advances, and the heap is put right. A memory cursor
// walks its run in place, a file cursor refills a block; both store the record's prefix key for
// the heap's comparisons. Since a false Next means end or failure, Failed is asked after each one.
bool MemoryCursor::Next() {
  if (ulNext_ == run_.ulCount) return false;
  pRecord_ = run_.pRecords + ulNext_++ * layout_.RecordLength();
  key_ = layout_.Key(pRecord_, 0);
  return true;
}

FileCursor::FileCursor(const SortLayout& layout, RunFile* pFile, size_t ulBlockBytes)
    : layout_(layout), pFile_(pFile), ulLeft_(pFile->Records()) {
  // Whole records only, and at least one: 1000 bytes with 300-byte records gives a block of 3,
  // while 100 bytes still gives 1.
  const size_t ulRecords = std::max<size_t>(1, ulBlockBytes / layout.RecordLength());
  block_.resize(ulRecords * layout.RecordLength());
}

bool FileCursor::Refill() {
  if (!fRewound_) {
    fRewound_ = true;
    if (!pFile_->Rewind()) return false;
  }
  const size_t ulCapacity = block_.size() / layout_.RecordLength();
  // The last block may be short: 10 records with room for 4 are read as 4, 4 and 2.
  ulInBlock_ = static_cast<size_t>(std::min<uint64_t>(ulLeft_, ulCapacity));
  ulNext_ = 0;
  ulLeft_ -= ulInBlock_;
  return pFile_->Read(block_.data(), static_cast<uint32_t>(ulInBlock_ * layout_.RecordLength()));
}

bool FileCursor::Next() {
  // Both counters start at 0, so the first call loads the first block, and an empty file ends
  // without being read.
  if (ulNext_ == ulInBlock_) {
    if (ulLeft_ == 0) return false;
    if (!Refill()) {
      fFailed_ = true;
      return false;
    }
  }
  pRecord_ = block_.data() + ulNext_++ * layout_.RecordLength();
  key_ = layout_.Key(pRecord_, 0);
  return true;
}

namespace {

// A min-heap of the cursors that have a current record.
class CursorHeap {
 public:
  explicit CursorHeap(const SortLayout& layout) : layout_(layout) {}

  void Reserve(size_t ulCount) { heap_.reserve(ulCount); }
  bool Empty() const { return heap_.empty(); }
  RunCursor* Top() const { return heap_.front(); }

  // REQUIRES: pCursor has a current record; room was reserved.
  void Push(RunCursor* pCursor) {
    heap_.push_back(pCursor);
    size_t i = heap_.size() - 1;
    while (i > 0 && Less(heap_[i], heap_[(i - 1) / 2])) {
      std::swap(heap_[i], heap_[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  }

  // The top cursor moved: put it in its place, or drop it when it has no
  // record left.
  void TopMoved(bool fHasRecord) {
    if (!fHasRecord) {
      // The last leaf takes the root's place and then sinks; with a single cursor this is a
      // self-assignment and the pop empties the heap.
      heap_.front() = heap_.back();
      heap_.pop_back();
      if (heap_.empty()) return;
    }
    SiftDown();
  }

 private:
  bool Less(const RunCursor* a, const RunCursor* b) const {
    return layout_.Less(a->Key(), a->Record(), b->Key(), b->Record());
  }

  void SiftDown() {
    const size_t n = heap_.size();
    size_t i = 0;
    for (;;) {
      size_t least = i;
      const size_t l = 2 * i + 1;
      if (l < n && Less(heap_[l], heap_[least])) least = l;
      // Compared with the smaller of parent and left child, so the least of the three moves up and
      // heap order holds for both children.
      if (l + 1 < n && Less(heap_[l + 1], heap_[least])) least = l + 1;
      if (least == i) return;
      std::swap(heap_[i], heap_[least]);
      i = least;
    }
  }

  const SortLayout& layout_;
  std::vector<RunCursor*> heap_;
};

}  // namespace

int32_t MergeRuns(const SortLayout& layout, const std::vector<std::unique_ptr<RunCursor>>& cursors,
                  RecordSink* pSink) {
  CursorHeap heap(layout);
  heap.Reserve(cursors.size());
  for (const auto& cursor : cursors) {
    if (cursor->Next()) heap.Push(cursor.get());
    if (cursor->Failed()) return kSortFailed;
  }
  while (!heap.Empty()) {
    RunCursor* pTop = heap.Top();
    // The sink must finish with the record before Next, which may overwrite the block it lies in.
    const int32_t iStatus = pSink->Take(pTop->Record());
    if (iStatus != 0) return iStatus;
    const bool fHasRecord = pTop->Next();
    if (pTop->Failed()) return kSortFailed;
    heap.TopMoved(fHasRecord);
  }
  return 0;
}

}  // namespace quoril::host
