// The table of open handles (host/handles.h states its contract). Records
// live in a node-based map, so a record's path keeps its address while other
// handles come and go. Callers: host/files.cpp.
//
// Threads: like the rest of the runtime, the table is the process's and is
// used from one thread at a time (one Runtime per process, api/quoril.h), so
// it takes no lock.
#include "host/handles.h"

#include <new>
#include <unordered_map>

namespace quoril::host {

namespace {

struct HandleRecord {
  std::string path;     // path the handle was opened with
  bool fWrite;          // requested write access
  bool fShareEnforced;  // requested share lock held
  bool fShared;         // opened to share (deny none)
};

struct HandleTable {
  std::unordered_map<int32_t, HandleRecord> records;
};

// Built on first use, so that the library has no global constructors.
HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

const char* RememberHandle(int32_t hFile, const std::string& path, bool fWrite,
                           bool fShareEnforced, bool fShared) noexcept {
  HandleTable& table = Table();
  try {
    HandleRecord& record = table.records[hFile];
    record = HandleRecord{path, fWrite, fShareEnforced, fShared};
    return record.path.c_str();
  } catch (const std::bad_alloc&) {
    table.records.erase(hFile);
    return nullptr;
  }
}

bool ForgetHandle(int32_t hFile) noexcept {
  HandleTable& table = Table();
  return table.records.erase(hFile) != 0;
}

HandleFacts LookUpHandle(int32_t hFile) noexcept {
  HandleTable& table = Table();
  const auto found = table.records.find(hFile);
  if (found == table.records.end()) return HandleFacts{false, false, false, false};
  return HandleFacts{true, found->second.fWrite, found->second.fShareEnforced, found->second.fShared};
}

}  // namespace quoril::host
