// The temporary files of a sort: one per sorted run that did not fit the
// memory budget. Files are reached through the host's own file services
// (RtOpen and kin), so a failure leaves its code in RtOsError.
//
// Layout of a run file: the run's records, each of the sort's record length,
// back to back in ascending order. Nothing else; the sort keeps the count.
//
// Invariants:
//  (1) A RunFile that has a file removes it when it is destroyed or Remove()d.
//  (2) Every function that fails leaves RtOsError set.
// Callers: host/sort only, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/sort/run_sort.h"

namespace quoril::host {

class RunFile {
 public:
  RunFile() = default;
  ~RunFile() { Remove(); }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Creates a new empty file in the folder, named from ulTag and a sequence
  // number so that it is no other file's. Returns false when it cannot.
  // REQUIRES: no file yet.
  bool Create(const std::string& folder, uint64_t ulTag);

  // Appends the bytes; false on a short write (or a simulated one).
  bool Append(const uint8_t* pBytes, uint32_t uiCount);

  // Back to the first byte, for reading.
  bool Rewind();

  // Reads exactly uiCount bytes from the current position; false when fewer
  // were there.
  bool Read(uint8_t* pBytes, uint32_t uiCount);

  // Closes and deletes the file; nothing when there is none.
  void Remove();

  const std::string& Path() const { return path_; }
  uint64_t Records() const { return ulRecords_; }
  void SetRecords(uint64_t ulRecords) { ulRecords_ = ulRecords; }

 private:
  int32_t hFile_ = -1;
  std::string path_;
  uint64_t ulRecords_ = 0;  // records the run holds
};

// Writes the run's records to the file, in large writes, and sets Records().
// Returns false on a write failure.
[[nodiscard]] bool WriteSortedRun(const SortedRun& run, uint32_t uiRecordLen, RunFile* pFile);

}  // namespace quoril::host
