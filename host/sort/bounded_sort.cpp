// BoundedSort (bounded_sort.h) over one SortJob.
#include "host/sort/bounded_sort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#include "abi/sort.h"
#include "host/settings.h"
#include "host/sort/sort_job.h"

namespace quoril::host {

namespace {

constexpr int32_t kSinkStopped = 2;  // the sink asked to stop: SortJob::Output returns it

// What the output callback is handed in place of a work area: the sort
// passes that pointer through untouched.
struct OutputTarget {
  const BoundedSort::Sink* pSink;
  std::exception_ptr failure;
};

int32_t DTX_API Deliver(WorkArea* pOpaque, const uint8_t* pRecord) {
  auto* target = reinterpret_cast<OutputTarget*>(pOpaque);
  try {
    return (*target->pSink)(pRecord) ? 0 : kSinkStopped;
  } catch (...) {
    target->failure = std::current_exception();
    return kSinkStopped;
  }
}

// A tag for the run file names that another process is unlikely to pick.
uint64_t NewTag() {
  auto ulTag = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device random;
    ulTag ^= (uint64_t{random()} << 32) ^ random();
  } catch (const std::exception&) {
    // No random source: the clock alone names the files.
  }
  return ulTag;
}

SortJobConfig ConfigFor(uint64_t ulBudget) {
  const HostSettings& settings = CurrentSettings();
  SortJobConfig config{std::min(ulBudget, settings.ulSortMemoryBytes), settings.sortTempFolder, NewTag()};
  config.ulBudget = std::min<uint64_t>(config.ulBudget, std::numeric_limits<size_t>::max() / 2);
  if (config.folder.empty()) {
    std::error_code ec;
    config.folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) config.folder.assign(1, '.');  // no temp folder known: the current one
  }
  return config;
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
  job_ = std::make_unique<SortJob>(layout, ulRecordsHint, ConfigFor(ulBudget));
}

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
    if (fHasBuffer_) {
      job_->Descriptor()->uiFilled = uiFilled_;
      fHasBuffer_ = false;
      if (!job_->PutBuffer()) return Fail();
    }
    status = job_->Output(Deliver, reinterpret_cast<WorkArea*>(&target));
  } catch (const std::exception&) {
    status = kSortFailed;
  }
  job_.reset();
  if (target.failure) std::rethrow_exception(target.failure);
  return status == 0;
}

}  // namespace quoril::host
