// The body of a child process (host_test::ChildProcess) that plays another
// program holding an index's write lock: it opens the table shared with the
// index, takes the lock and keeps it until the child exits. Its result is 0
// when it holds the lock, 1 when the lock was refused, 2 when the open failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "api/quoril.h"

namespace cli_test {

inline std::function<int32_t()> HoldIndexLock(std::string table, std::string index) {
  return [table, index] {
    quoril::Runtime runtime;
    quoril::OpenOptions options;
    options.shared = true;
    try {
      auto opened = runtime.Open(table, options);
      opened->OpenIndex(index);
      if (!opened->LockIndex(1, true)) return 1;
      opened.release();  // holds the lock until the child exits
      return 0;
    } catch (const quoril::Error&) {
      return 2;
    }
  };
}

}  // namespace cli_test
