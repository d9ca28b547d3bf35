// What an index build call hands the driver besides its own records: the
// progress block that reports the records scanned to the application, and
// the area's order-condition record, set for the one call that reads it.
// Callers: api/index_create.cpp (CreateIndex), api/index_rebuild.cpp
// (Reindex, Pack, Zap).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "host/facade_values.h"

namespace quoril::detail {

// The progress block: a callback block that counts the records scanned and
// asks the application's function. A failure of the function is kept and
// ends the scan; later calls answer false without asking again.
// REQUIRES: fn outlives the block.
class ProgressBlock {
 public:
  ProgressBlock(const std::function<bool(uint64_t)>& fn, uint32_t every)
      : fn_(fn), every_(every == 0 ? 1 : every) {
    if (fn_) value_ = host::MakeCallback([this] { return Call(); }, "progress");
  }
  ~ProgressBlock() { RtItemRelease(&value_); }
  ProgressBlock(const ProgressBlock&) = delete;
  ProgressBlock& operator=(const ProgressBlock&) = delete;

  // Puts the block into the condition record.
  void Into(OrderCondInfo* cond) const {
    cond->valEval = value_;
    cond->lEvery = static_cast<int32_t>(every_);
  }
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  bool Call() {
    if (failure_) return false;
    ++calls_;
    try {
      return fn_(calls_ * every_);
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  const std::function<bool(uint64_t)>& fn_;
  uint64_t every_;
  uint64_t calls_ = 0;
  std::exception_ptr failure_;
  HostValue value_{};
};

// Sets the area's condition record for one call.
class ConditionScope {
 public:
  ConditionScope(WorkArea* area, OrderCondInfo* cond) : area_(area) { area_->pCondInfo = cond; }
  ~ConditionScope() { area_->pCondInfo = nullptr; }
  ConditionScope(const ConditionScope&) = delete;
  ConditionScope& operator=(const ConditionScope&) = delete;

 private:
  WorkArea* area_;
};

}  // namespace quoril::detail
