// RecordLock and IndexLock: a record's or an index's lock held for a scope,
// over Table's own lock calls. A guard that could not have its lock throws
// from its constructor, so a guard that exists holds its lock until its
// Release or its end; moved from, it holds nothing.
#include <utility>

#include "api/internal.h"
#include "abi/host_services.h"
#include "abi/records.h"
#include "host/facade_areas.h"

using namespace quoril::host;

namespace quoril {

RecordLock::RecordLock(Table& table, uint32_t recNo) try : table_(&table), recNo_(recNo != 0 ? recNo : table.RecNo()) {
  if (!table.LockRecord(recNo_)) {
    throw Error(kGenLock, kTableSubLockRecord, kOsLockViolation, table.Path(), "RecordLock",
                "record " + std::to_string(recNo_) + " is locked by another process");
  }
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("RecordLock");
}

RecordLock::RecordLock(RecordLock&& other) noexcept
    : table_(other.table_), recNo_(std::exchange(other.recNo_, 0)) {}

RecordLock::~RecordLock() {
  try {
    Release();
  } catch (const Error&) {
    // Lost by contract: Release reports it to a caller who asks.
  }
}

void RecordLock::Release() try {
  if (recNo_ == 0) return;
  table_->UnlockRecord(std::exchange(recNo_, 0));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Release");
}

IndexLock::IndexLock(Table& table, uint32_t n, IndexLockMode mode) try : table_(&table), n_(n), mode_(mode) {
  if (!table.LockIndex(n, mode == IndexLockMode::kWrite)) {
    n_ = 0;
    throw Error(kGenLock, 0, kOsLockViolation, table.OrderInfo(n).file, "IndexLock",
                "the index is locked by another process");
  }
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("IndexLock");
}

IndexLock::IndexLock(IndexLock&& other) noexcept
    : table_(other.table_), n_(std::exchange(other.n_, 0)), mode_(other.mode_) {}

IndexLock::~IndexLock() {
  try {
    Release();
  } catch (const Error&) {
    // Lost by contract: Release reports it to a caller who asks.
  }
}

void IndexLock::Release() try {
  if (n_ == 0) return;
  table_->UnlockIndex(std::exchange(n_, 0), mode_ == IndexLockMode::kWrite);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Release");
}

}  // namespace quoril
