// The temporary run files of a sort (host/sort/run_file.h).
#include "host/sort/run_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "abi/host_services.h"
#include "host/internal.h"
#include "host/sort/sort_faults.h"

namespace quoril::host {

namespace {

constexpr uint32_t kNameTries = 64;                   // names tried before giving up
constexpr size_t kWriteBytes = size_t{8} << 20;       // bytes per write of a run
constexpr const char* kNamePrefix = "quoril_sort_";

std::string RunFileName(uint64_t ulTag, uint32_t uiSequence) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = kNamePrefix;
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(ulTag >> shift) & 0xF];
  name += '_';
  name += std::to_string(uiSequence);
  name += ".tmp";
  return name;
}

// A process-wide sequence, so that two sorts with one tag never clash.
uint32_t NextSequence() {
  static uint32_t uiSequence = 0;
  return ++uiSequence;
}

}  // namespace

bool RunFile::Create(const std::string& folder, uint64_t ulTag) {
  for (uint32_t i = 0; i < kNameTries; ++i) {
    const std::string path =
        (std::filesystem::path(folder) / RunFileName(ulTag, NextSequence())).string();
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) {
      if (ec) break;
      continue;
    }
    ErrorInfo error{};
    hFile_ = RtOpen(path.c_str(), nullptr, kOpenCreate, &error, nullptr);
    if (hFile_ < 0) return false;
    path_ = path;
    return true;
  }
  SetLastOsError(kOsPathNotFound);
  return false;
}

bool RunFile::Append(const uint8_t* pBytes, uint32_t uiCount) {
  if (SortFaultHit(SortFault::kRunWrite)) {
    SetLastOsError(kOsDiskFull);
    return false;
  }
  return RtWrite(hFile_, pBytes, uiCount) == uiCount;
}

bool RunFile::Rewind() { return RtSeek(hFile_, 0, kSeekStart) == 0; }

bool RunFile::Read(uint8_t* pBytes, uint32_t uiCount) {
  SetLastOsError(kOsNone);  // so that a file cut short can be told from a failed read
  if (RtRead(hFile_, pBytes, uiCount) == uiCount) return true;
  if (RtOsError() == kOsNone) SetLastOsError(kOsGeneralFailure);
  return false;
}

void RunFile::Remove() {
  if (hFile_ >= 0) RtClose(hFile_);
  hFile_ = -1;
  if (!path_.empty()) {
    std::error_code ignored;  // a file that cannot be removed is left behind; nothing reads it
    std::filesystem::remove(path_, ignored);
  }
  path_.clear();
}

bool WriteSortedRun(const SortedRun& run, uint32_t uiRecordLen, RunFile* pFile) {
  const size_t ulTotal = run.ulCount * uiRecordLen;
  const size_t ulChunk = std::max<size_t>(1, kWriteBytes / uiRecordLen) * uiRecordLen;
  for (size_t ulDone = 0; ulDone < ulTotal; ulDone += ulChunk) {
    const size_t ulPart = std::min(ulChunk, ulTotal - ulDone);
    if (!pFile->Append(run.pRecords + ulDone, static_cast<uint32_t>(ulPart))) return false;
  }
  pFile->SetRecords(run.ulCount);
  return true;
}

}  // namespace quoril::host
