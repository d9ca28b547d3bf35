// The guard that every method of the parent table driver runs in. The
// runtime's own allocations (strings, vectors, the table's buffers) throw
// std::bad_alloc when memory runs out; the guard turns that into the raised
// out-of-memory error and its status, so that no exception crosses the
// method table into the index driver, whose callers see statuses only, and
// the API reports it as an Error like any other failure (never an abort).
#pragma once

#include <new>

#include "abi/methods.h"
#include "host/status.h"
#include "host/table_driver/methods.h"

namespace quoril::table {

// Raises the out-of-memory error on the area (general kGenLimit, subcode
// kTdSubNoMemory, OS code kOsNoMemory) and returns the error method's
// answer; a failure status without a record when even raising runs out.
host::HostStatus RaiseOutOfMemory(WorkArea* area) noexcept;

template <class F>
struct MethodGuard;

template <class... Args>
struct MethodGuard<Status(DTX_API*)(WorkArea*, Args...)> {
  template <Status(DTX_API* kMethod)(WorkArea*, Args...)>
  static Status DTX_API Call(WorkArea* area, Args... args) {
    try {
      return kMethod(area, args...);
    } catch (const std::bad_alloc&) {
      return RaiseOutOfMemory(area);
    }
  }
};

// The method-table entry of kMethod for slot kSlot, run in the guard.
template <uint32_t kSlot, typename MethodSig<kSlot>::Fn kMethod>
MethodPtr GuardedMethod() {
  return AsMethod<kSlot>(&MethodGuard<typename MethodSig<kSlot>::Fn>::template Call<kMethod>);
}

}  // namespace quoril::table
