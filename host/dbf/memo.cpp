// The .dbt memo file (layout and invariants in memo.h), and the table-side
// glue that opens, creates and closes it with the table. Callers: DbfTable.
#include "host/dbf/memo.h"

#include <algorithm>
#include <cctype>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"

namespace {

constexpr uint32_t kReadChunk = 8 * kDbtBlockSize;  // bytes per read while looking for the end mark
constexpr uint64_t kMaxBlocks = 0xFFFFFFFFu;        // block numbers are 32-bit in the header

uint64_t BlocksFor(uint64_t bytes) { return (bytes + kDbtBlockSize - 1) / kDbtBlockSize; }

}  // namespace

bool ParseMemoRef(std::string_view raw, uint32_t* pBlock) {
  size_t begin = 0;
  size_t end = raw.size();
  while (begin < end && (raw[begin] == ' ' || raw[begin] == '\0')) ++begin;
  while (end > begin && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  uint64_t value = 0;
  for (size_t k = begin; k < end; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(raw[k]))) return false;
    value = value * 10 + static_cast<uint64_t>(raw[k] - '0');
    if (value > kMaxBlocks) return false;
  }
  *pBlock = static_cast<uint32_t>(value);
  return true;
}

void FormatMemoRef(uint32_t block, char* pOut) {
  std::fill(pOut, pOut + kDbtRefWidth, ' ');
  for (uint32_t k = kDbtRefWidth; block != 0 && k > 0; --k) {
    pOut[k - 1] = static_cast<char>('0' + block % 10);
    block /= 10;
  }
}

DbtFile::~DbtFile() { Close(); }

void DbtFile::Close() {
  if (hFile_ != -1) RtClose(hFile_);
  hFile_ = -1;
}

uint32_t DbtFile::Fail(HostError* pError, uint32_t gen, uint32_t sub, std::string detail,
                       uint32_t os) {
  *pError = HostError{gen, sub, os, path_, "memo", std::move(detail)};
  return gen;
}

uint32_t DbtFile::WriteAt(uint64_t offset, const void* p, uint32_t n, HostError* pError) {
  if (RtSeek(hFile_, static_cast<int64_t>(offset), kSeekStart) < 0 || RtWrite(hFile_, p, n) != n) {
    return Fail(pError, kGenWrite, kDbfSubWriteMemo,
                "cannot write " + std::to_string(n) + " bytes at offset " + std::to_string(offset),
                RtOsError());
  }
  return 0;
}

uint32_t DbtFile::ReadNextFree(uint32_t* pNext, HostError* pError) {
  uint8_t bytes[4] = {};
  if (RtSeek(hFile_, kDbtNextFreeOffset, kSeekStart) < 0 || RtRead(hFile_, bytes, 4) != 4) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo, "cannot read the next free block",
                RtOsError());
  }
  *pNext = GetU32Le(bytes);
  return 0;
}

uint32_t DbtFile::WriteHeaderBlock(uint32_t next, HostError* pError) {
  uint8_t bytes[4];
  PutU32Le(bytes, next);
  return WriteAt(kDbtNextFreeOffset, bytes, sizeof bytes, pError);
}

uint32_t DbtFile::Open(const std::string& path, uint32_t uiMode, bool fShared, bool fLenient,
                       HostError* pError, std::vector<std::string>* pWarnings) {
  ErrorInfo info{};
  const char* szPath = nullptr;
  path_ = path;
  hFile_ = RtOpen(path.c_str(), nullptr, uiMode, &info, &szPath);
  if (szPath != nullptr) path_ = szPath;
  if (hFile_ == -1) {
    return Fail(pError, kGenOpen, kDbfSubOpenMemo, "cannot open the memo file", info.uiOsCode);
  }
  fShared_ = fShared;
  // Shared: another process may be between writing a memo and its header
  // (invariant 2); look at both under the memo lock.
  uint32_t os = 0;
  if (fShared && !LockRegionWithTries(hFile_, kDbtMemoLockOffset, 1, &os)) {
    Close();
    return Fail(pError, kGenLock, kDbfSubLockMemo, "another process holds the memo lock", os);
  }
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  uint32_t next = 0;
  uint32_t status = size >= 4 ? ReadNextFree(&next, pError) : 0;
  if (fShared) RtUnlockRegion(hFile_, kDbtMemoLockOffset, 1);
  if (status != 0) {
    Close();
    return status;
  }
  const uint64_t blocks = std::max<uint64_t>(1, BlocksFor(static_cast<uint64_t>(size)));
  std::string problem;
  if (size < static_cast<int64_t>(kDbtBlockSize)) {
    problem = "the memo file is " + std::to_string(size) +
              " bytes long, shorter than its 512-byte header block";
  } else if (next < blocks || next > blocks + 1) {
    problem = "the next free block " + std::to_string(next) + " does not follow the file's " +
              std::to_string(blocks) + " blocks";
  }
  if (!problem.empty()) {
    if (!fLenient) {
      Close();
      return Fail(pError, kGenCorruption, kDbfSubMemoHeader, problem, 0);
    }
    pWarnings->push_back(path_ + ": " + problem + "; new memos go after the end of the file");
    next = static_cast<uint32_t>(std::min<uint64_t>(blocks, kMaxBlocks));
  }
  ulNextFree_ = next;
  return 0;
}

uint32_t DbtFile::Create(const std::string& path, HostError* pError) {
  ErrorInfo info{};
  const char* szPath = nullptr;
  path_ = path;
  hFile_ = RtOpen(path.c_str(), nullptr, kOpenCreate, &info, &szPath);
  if (szPath != nullptr) path_ = szPath;
  if (hFile_ == -1) {
    return Fail(pError, kGenCreate, kDbfSubCreateMemo, "cannot create the memo file",
                info.uiOsCode);
  }
  fShared_ = false;
  return Reset(pError);
}

uint32_t DbtFile::Reset(HostError* pError) {
  uint8_t block[kDbtBlockSize] = {};
  PutU32Le(&block[kDbtNextFreeOffset], 1);
  block[kDbtVersionOffset] = kDbtVersion;
  if (!RtTruncate(hFile_, 0)) {
    return Fail(pError, kGenWrite, kDbfSubWriteMemo, "cannot truncate the memo file", RtOsError());
  }
  const uint32_t status = WriteAt(0, block, sizeof block, pError);
  if (status == 0) ulNextFree_ = 1;
  return status;
}

uint32_t DbtFile::Commit(HostError* pError) {
  if (!RtCommit(hFile_)) {
    return Fail(pError, kGenWrite, kDbfSubWriteMemo, "cannot sync the memo file", RtOsError());
  }
  return 0;
}

uint32_t DbtFile::Read(uint32_t block, bool fLenient, std::string* pText, HostError* pError,
                       std::vector<std::string>* pWarnings) {
  pText->clear();
  if (block == 0) return 0;
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  const uint64_t offset = uint64_t{block} * kDbtBlockSize;
  if (size < 0 || offset >= static_cast<uint64_t>(size)) {
    return Fail(pError, kGenCorruption, kDbfSubMemoBlock,
                "memo block " + std::to_string(block) + " lies outside the memo file (" +
                    std::to_string(BlocksFor(static_cast<uint64_t>(std::max<int64_t>(size, 0)))) +
                    " blocks)",
                0);
  }
  if (RtSeek(hFile_, static_cast<int64_t>(offset), kSeekStart) < 0) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                "cannot seek to memo block " + std::to_string(block), RtOsError());
  }
  uint64_t left = static_cast<uint64_t>(size) - offset;
  char chunk[kReadChunk];
  while (left > 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kReadChunk));
    const uint32_t got = RtRead(hFile_, chunk, want);
    char* pEnd = std::find(chunk, chunk + got, static_cast<char>(kDbtEndMark));
    pText->append(chunk, pEnd);
    if (pEnd != chunk + got) return 0;
    if (got != want) {
      return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                  "cannot read memo block " + std::to_string(block), RtOsError());
    }
    left -= got;
  }
  const std::string problem = "the memo at block " + std::to_string(block) +
                              " has no end mark before the end of the memo file";
  if (!fLenient) {
    pText->clear();
    return Fail(pError, kGenCorruption, kDbfSubMemoBlock, problem, 0);
  }
  pWarnings->push_back(path_ + ": " + problem + "; read to the end of the file");
  return 0;
}

uint32_t DbtFile::Write(std::string_view text, uint32_t* pBlock, HostError* pError) {
  const uint64_t blocks = BlocksFor(text.size() + 2);
  std::vector<uint8_t> bytes(blocks * kDbtBlockSize, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  bytes[text.size()] = kDbtEndMark;
  bytes[text.size() + 1] = kDbtEndMark;
  uint32_t os = 0;
  if (fShared_ && !LockRegionWithTries(hFile_, kDbtMemoLockOffset, 1, &os)) {
    return Fail(pError, kGenLock, kDbfSubLockMemo, "another process holds the memo lock", os);
  }
  uint32_t next = ulNextFree_;
  uint32_t status = fShared_ ? ReadNextFree(&next, pError) : 0;
  // Other processes only ever raise the next free block; a lower one in the
  // file is damage that must not make us overwrite memos.
  next = std::max(next, ulNextFree_);
  if (status == 0 && (next == 0 || next + blocks > kMaxBlocks)) {
    status = Fail(pError, kGenLimit, kDbfSubMemoHeader,
                  "the memo file's next free block " + std::to_string(next) +
                      " leaves no room for " + std::to_string(blocks) + " more blocks",
                  0);
  }
  if (status == 0) {
    status = WriteAt(uint64_t{next} * kDbtBlockSize, bytes.data(),
                     static_cast<uint32_t>(bytes.size()), pError);
  }
  if (status == 0) status = WriteHeaderBlock(static_cast<uint32_t>(next + blocks), pError);
  if (fShared_) RtUnlockRegion(hFile_, kDbtMemoLockOffset, 1);
  if (status != 0) return status;
  ulNextFree_ = static_cast<uint32_t>(next + blocks);
  *pBlock = next;
  return 0;
}

// ---- the table's side ----

uint32_t DbfTable::OpenMemo(bool fCreate) {
  memo_ = std::make_unique<DbtFile>();
  const std::string ext = memoExt_.empty() ? ".dbt" : memoExt_;
  const std::string path = ReplaceExtension(path_, ext);
  HostError error;
  uint32_t status = 0;
  if (fCreate) {
    status = memo_->Create(path, &error);
  } else {
    const uint32_t mode = (options_.fReadOnly ? kOpenReadOnly : kOpenReadWrite) |
                          (options_.fShared ? kShareDenyNone : kShareExclusive);
    std::vector<std::string> found;
    status = memo_->Open(path, mode, options_.fShared, options_.fLenient, &error, &found);
    for (std::string& text : found) Warn(std::move(text));
  }
  if (status == 0) {
    memoPath_ = memo_->Path();
    return 0;
  }
  memo_.reset();
  if (!fCreate && options_.fLenient && error.uiSubCode == kDbfSubOpenMemo) {
    Warn(error.fileName + ": the memo file cannot be opened (OS error " +
         std::to_string(error.uiOsCode) + "); memo fields read as empty");
    return 0;
  }
  lastError_ = error;
  lastError_.operation = fCreate ? "create" : "open";
  return error.uiGenCode;
}

void DbfTable::CloseMemo() { memo_.reset(); }
