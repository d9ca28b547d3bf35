// The process-wide runtime and its mutex (process.h).
#include "sqlite/process.h"

namespace qsql {

namespace {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

quoril::Runtime& ProcessRuntime() {
  // Records are never hidden by the runtime: each virtual table applies its
  // own deleted= choice, so that tables of one process can differ. Never
  // destroyed: a table that the program closes during its exit, after the
  // static objects are gone, still finds its runtime.
  static quoril::Runtime* runtime = new quoril::Runtime;
  return *runtime;
}

std::unique_lock<std::mutex> ProcessLock() { return std::unique_lock<std::mutex>(Mutex()); }

std::string NextAlias() {
  static uint64_t opened = 0;  // guarded by the process lock, as every caller holds it
  return "SQL" + std::to_string(++opened);
}

}  // namespace qsql
