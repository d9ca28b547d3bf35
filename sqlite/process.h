// What the extension keeps for the whole process: the one QUORIL runtime
// that every virtual table and function opens its tables through, and the
// mutex that lets only one SQLite call into it at a time.
//
// The runtime is used from one thread at a time and there is one per
// process; SQLite connections may run on several threads. Every entry point
// of the extension therefore holds ProcessLock() while it works, so calls
// from different connections follow each other. The runtime is made at the
// first use and lives until the process ends; the library is linked so that
// it stays loaded once loaded, whatever connection closes.
#pragma once

#include <mutex>
#include <string>

#include "api/quoril.h"

namespace qsql {

quoril::Runtime& ProcessRuntime();
std::unique_lock<std::mutex> ProcessLock();

// A work-area alias no other table of the process has ("SQL1", "SQL2", ...):
// two virtual tables may open the same file, whose base name would clash.
std::string NextAlias();

}  // namespace qsql
