// BoundedSort (bounded_sort.h) over one SortJob.
#include "host/sort/bounded_sort.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "abi/sort.h"
#include "host/sort/sort_config.h"
#include "host/sort/sort_job.h"

namespace quoril::host {

namespace {

// Lets callers put records one at a time into a SortJob, which itself works in whole buffers and
// reports to a plain callback. Put packs records into the job's current buffer and hands it over
// when full; Output hands over the last partial buffer, then runs the job into the sink. A null
// job_ marks a sort that was refused, failed or already delivered, and makes both calls return
// false.
constexpr int32_t kSinkStopped = 2;  // the sink asked to stop: SortJob::Output returns it

// What the output callback is handed in place of a work area: the sort
// passes that pointer through untouched.
struct OutputTarget {
  const BoundedSort::Sink* pSink;
  std::exception_ptr failure;
};

int32_t DTX_API Deliver(WorkArea* pOpaque, const uint8_t* pRecord) {
  auto* target = reinterpret_cast<OutputTarget*>(pOpaque);
  // The exception is parked in the target and the sort sees an ordinary stop, so nothing unwinds
  // through the sort's own code; Output rethrows it.
  try {
    return (*target->pSink)(pRecord) ? 0 : kSinkStopped;
  } catch (...) {
    target->failure = std::current_exception();
    return kSinkStopped;
  }
}

}  // namespace

BoundedSort::BoundedSort(uint32_t uiRecordLen, const std::vector<SortKeyColumn>& columns, uint64_t ulBudget,
                         uint32_t ulRecordsHint)
    : uiRecordLen_(uiRecordLen) {
  SortLayout layout;
  if (!layout.Init(uiRecordLen, static_cast<uint32_t>(columns.size()))) return;
  for (uint32_t i = 0; i < columns.size(); ++i) {
    if (!layout.SetColumn(i, columns[i].uiOffset, columns[i].uiLength, columns[i].uiFlags)) return;
  }
  job_ = std::make_unique<SortJob>(layout, ulRecordsHint, SortConfigFromSettings(ulBudget));
}

// Defined here because SortJob is incomplete in the header, and unique_ptr needs the full type to
// delete it.
BoundedSort::~BoundedSort() = default;

bool BoundedSort::Fail() {
  job_.reset();  // removes its run files
  return false;
}

bool BoundedSort::Put(const uint8_t* pRecord) {
  if (job_ == nullptr) return false;
  try {
    if (!fHasBuffer_) {
      if (!job_->NextBuffer()) return Fail();
      fHasBuffer_ = true;
      uiFilled_ = 0;
    }
    SortBuffer* buffer = job_->Descriptor();
    std::memcpy(buffer->lpRecords + uint64_t{uiFilled_} * uiRecordLen_, pRecord, uiRecordLen_);
    if (++uiFilled_ < buffer->uiCapacity) return true;
    buffer->uiFilled = uiFilled_;
    fHasBuffer_ = false;
    return job_->PutBuffer() || Fail();
  } catch (const std::exception&) {
    return Fail();
  }
}

bool BoundedSort::Output(const Sink& sink) {
  if (job_ == nullptr) return false;
  OutputTarget target{&sink, nullptr};
  int32_t status = 0;
  try {
    // A buffer in hand has at least one record, since Put fills a slot right after taking it; no
    // empty buffer is put.
    if (fHasBuffer_) {
      job_->Descriptor()->uiFilled = uiFilled_;
      fHasBuffer_ = false;
      if (!job_->PutBuffer()) return Fail();
    }
    status = job_->Output(Deliver, reinterpret_cast<WorkArea*>(&target));
  } catch (const std::exception&) {
    status = kSortFailed;
  }
  // The job goes before the rethrow, so the run files are gone when the caller sees the exception.
  job_.reset();
  if (target.failure) std::rethrow_exception(target.failure);
  return status == 0;
}

}  // namespace quoril::host
