// Pack and Zap of DbfTable, the new-table writer they and Sort use, and the
// recovery of a pack that a crash interrupted.
//
// PACK NEVER LOSES A RECORD: at every moment a complete table is on disk.
//   step  action                                   complete table on disk
//   1     write T.new and T.memo.new, sync both    the old T (+ its memo)
//   2     rename T.new -> T.packed, sync folder    old T; new pair T.packed + T.memo.new
//   3     rename T.memo.new -> memo, sync folder   new pair T.packed + memo
//   4     rename T.packed -> T, sync folder        the new T (+ memo)
// (T is the table path; "memo" its .dbt path.) T.packed exists only between
// steps 2 and 4 and says that the new pair is complete: an exclusive Open
// that finds it finishes steps 3 and 4 (roll forward); one that finds only
// T.new or T.memo.new deletes them (the pack had not reached step 2). A
// shared or read-only Open cannot finish the pack: strict, it refuses the
// table (32); lenient, it warns and reads the old table.
// The new files keep the create's exclusive share lock through the renames
// and become the table's handles, so no other process can open the table
// between the pack and the reopening.
//
// The renames and folder syncs are the platform's (OsRenameDurably of
// host/platform.h): the host's file services have no rename.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/internal.h"
#include "host/platform.h"

namespace quoril::host {

namespace {

constexpr uint32_t kWriteChunkBytes = 1 << 20;  // records buffered per RtWrite
constexpr uint32_t kPackReadBytes = 1 << 20;    // records read per RtRead while packing
constexpr std::string_view kNewSuffix = ".new";
constexpr std::string_view kMemoNewSuffix = ".memo.new";
constexpr std::string_view kReadySuffix = ".packed";

uint32_t g_uiCrashPoint = 0;  // test hook, see format.h

void CrashPoint(uint32_t uiStep) {
  if (g_uiCrashPoint == uiStep) _exit(0);
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The memo path as the file system spells it (RtOpen finds a name that
// differs only in case), or the path itself when there is no such file.
std::string ExistingSpelling(const std::string& path) {
  const char* szPath = nullptr;
  const int32_t h = RtOpen(path.c_str(), nullptr, kOpenReadOnly | kShareDenyNone, nullptr, &szPath);
  if (h == -1) return path;
  std::string found = szPath;
  RtClose(h);
  return found;
}

}  // namespace

void DbfSetPackCrashPointForTest(uint32_t uiStep) { g_uiCrashPoint = uiStep; }

// ---- DbfTableWriter ----

uint32_t DbfTableWriter::Fail(HostError* pError, std::string detail) {
  *pError = HostError{kGenWrite, kDbfSubWriteTable, RtOsError(), path_, "write", std::move(detail)};
  return kGenWrite;
}

uint32_t DbfTableWriter::Create(const std::string& path, std::vector<uint8_t> header,
                                uint32_t uiRecordSize, HostError* pError) {
  ErrorInfo info{};
  const char* szPath = nullptr;
  path_ = path;
  hFile_ = RtOpen(path.c_str(), nullptr, kOpenCreate, &info, &szPath);
  if (szPath != nullptr) path_ = szPath;
  if (hFile_ == -1) {
    *pError = HostError{kGenCreate, kDbfSubCreateTable, info.uiOsCode,
                        path_,      "create",           "cannot create the file"};
    return kGenCreate;
  }
  header_ = std::move(header);
  uiRecordSize_ = uiRecordSize;
  ulCount_ = 0;
  pending_.clear();
  pending_.insert(pending_.end(), header_.begin(), header_.end());
  return 0;
}

uint32_t DbfTableWriter::FlushBuffer(HostError* pError) {
  const uint32_t n = static_cast<uint32_t>(pending_.size());
  if (n != 0 && RtWrite(hFile_, pending_.data(), n) != n)
    return Fail(pError, "cannot write the new table");
  pending_.clear();
  return 0;
}

uint32_t DbfTableWriter::Add(const uint8_t* pRecord, HostError* pError) {
  pending_.insert(pending_.end(), pRecord, pRecord + uiRecordSize_);
  ++ulCount_;
  return pending_.size() >= kWriteChunkBytes ? FlushBuffer(pError) : 0;
}

uint32_t DbfTableWriter::Finish(HostError* pError) {
  pending_.push_back(kDbfEofByte);
  uint32_t status = FlushBuffer(pError);
  if (status != 0) return status;
  StampHeader(header_.data(), ulCount_);
  if (RtSeek(hFile_, 0, kSeekStart) != 0 ||
      RtWrite(hFile_, header_.data(), kDbfPrefixSize) != kDbfPrefixSize) {
    return Fail(pError, "cannot write the new table's header");
  }
  if (!RtCommit(hFile_)) return Fail(pError, "cannot sync the new table");
  return 0;
}

int32_t DbfTableWriter::Release() {
  const int32_t h = hFile_;
  hFile_ = -1;
  return h;
}

void DbfTableWriter::Close() {
  if (hFile_ != -1) RtClose(hFile_);
  hFile_ = -1;
}

// ---- the table's side ----

uint32_t DbfTable::ReadWholeHeader(std::vector<uint8_t>* pHeader) {
  pHeader->assign(uiHeaderSize_, 0);
  uint32_t got = 0;
  const uint32_t status = ReadAt(0, pHeader->data(), uiHeaderSize_, &got);
  if (status == 0 && got != uiHeaderSize_) {
    return Fail(kDbfGenRead, kDbfSubReadTable, "read", "cannot read the table header", RtOsError());
  }
  return status;
}

uint32_t DbfTable::CopyMemos(uint8_t* pRecord, uint32_t recNo, DbtFile* pMemoOut,
                             std::string_view op) {
  for (uint32_t f = 0; f < fields_.size(); ++f) {
    const DbfField& field = fields_[f];
    if (field.cType != 'M') continue;
    char* pRef = reinterpret_cast<char*>(pRecord + field.uiOffset);
    uint32_t block = 0;
    std::string text;
    const std::string where = "record " + std::to_string(recNo) + ", field " + field.name + ": ";
    if (!ParseMemoRef(std::string_view(pRef, field.uiLen), &block)) {
      const std::string detail =
          where + QuoteBytes(std::string_view(pRef, field.uiLen)) + " is not a memo block number";
      if (!options_.fLenient) return Fail(kGenCorruption, kDbfSubMemoBlock, op, detail);
      const std::string text = path_ + ": " + detail + "; copied as empty";
      if (ListSubstitution(this, DbfSubstitution::kEmptyCopy, recNo, f)) Warn(text);
      block = 0;
    }
    HostError error;
    if (block != 0 && memo_ != nullptr) {
      std::vector<std::string> found;
      if (memo_->Read(block, options_.fLenient, &text, &error, &found) != 0) {
        if (!options_.fLenient || error.uiGenCode != kGenCorruption) {
          lastError_ = error;
          lastError_.detail = where + error.detail;
          return error.uiGenCode;
        }
        const std::string copied = error.fileName + ": " + where + error.detail + "; copied as empty";
        if (ListSubstitution(this, DbfSubstitution::kEmptyCopy, recNo, f)) Warn(copied);
        text.clear();
      }
      for (const std::string& w : found) {
        if (ListSubstitution(this, DbfSubstitution::kEmptyCopy, recNo, f)) Warn(where + w);
      }
    }
    uint32_t newBlock = 0;
    if (!text.empty() && pMemoOut->Write(text, &newBlock, &error) != 0) {
      lastError_ = error;
      return error.uiGenCode;
    }
    FormatMemoRef(newBlock, pRef);
  }
  return 0;
}

uint32_t DbfTable::Pack() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "pack", "the table is not open");
  if (options_.fReadOnly)
    return Fail(kDbfGenReadOnly, kDbfSubReadOnly, "pack", "the table is open read-only");
  if (options_.fShared)
    return Fail(kDbfGenShared, kDbfSubNeedExclusive, "pack",
                "pack needs the table opened exclusively");
  uint32_t status = Commit();
  if (status == 0) status = WriteHeldOrDrop();
  std::vector<uint8_t> header;
  if (status == 0) status = ReadWholeHeader(&header);
  if (status != 0) return status;
  const std::string newTable = path_ + std::string(kNewSuffix);
  const std::string newMemo = path_ + std::string(kMemoNewSuffix);
  DbfTableWriter writer;
  HostError error;
  std::unique_ptr<DbtFile> memoOut;
  status = writer.Create(newTable, std::move(header), uiRecordSize_, &error);
  if (status == 0 && fHasMemoFields_) {
    memoOut = std::make_unique<DbtFile>();
    status = memoOut->Create(newMemo, MemoLayout(), &error);
  }
  if (status != 0) lastError_ = error;
  // Step 1: the live records, in large reads.
  const uint32_t per = std::max<uint32_t>(1, kPackReadBytes / uiRecordSize_);
  std::vector<uint8_t> chunk(uint64_t{per} * uiRecordSize_);
  for (uint32_t first = 1; status == 0 && first <= ulRecCount_; first += per) {
    const uint32_t n = std::min(per, ulRecCount_ - first + 1);
    uint32_t got = 0;
    status = ReadAt(uiHeaderSize_ + uint64_t{first - 1} * uiRecordSize_, chunk.data(),
                    n * uiRecordSize_, &got);
    if (status == 0 && got != n * uiRecordSize_) {
      status = Fail(kGenCorruption, kDbfSubShortRead, "pack",
                    "records " + std::to_string(first) + " to " + std::to_string(first + n - 1) +
                        " cannot be read whole",
                    RtOsError());
    }
    for (uint32_t k = 0; status == 0 && k < n; ++k) {
      uint8_t* pRecord = &chunk[uint64_t{k} * uiRecordSize_];
      if (pRecord[0] == kDbfDeletedFlag) continue;
      if (memoOut != nullptr) status = CopyMemos(pRecord, first + k, memoOut.get(), "pack");
      if (status == 0 && writer.Add(pRecord, &error) != 0) status = (lastError_ = error).uiGenCode;
    }
  }
  if (status == 0 && writer.Finish(&error) != 0) status = (lastError_ = error).uiGenCode;
  if (status == 0 && memoOut != nullptr && memoOut->Commit(&error) != 0)
    status = (lastError_ = error).uiGenCode;
  if (status != 0) {
    writer.Close();
    memoOut.reset();
    std::remove(newTable.c_str());
    std::remove(newMemo.c_str());
    lastError_.operation = "pack";
    return status;
  }
  const uint64_t emptied = TakeUnlistedSubstitutions(this, DbfSubstitution::kEmptyCopy);
  if (emptied != 0) {
    Warn(path_ + ": the pack copied " + std::to_string(emptied) +
         " more memos that could not be read as empty (the first " +
         std::to_string(kDbfListedSubstitutions) + " are listed)");
  }
  CrashPoint(1);
  return ReplaceFiles(&writer, std::move(memoOut));
}

uint32_t DbfTable::ReplaceFiles(DbfTableWriter* pTable, std::unique_ptr<DbtFile> memo) {
  const std::string ready = path_ + std::string(kReadySuffix);
  const std::string memoTarget =
      memoPath_.empty() ? ReplaceExtension(path_, memoExt_.empty() ? ".dbt" : memoExt_) : memoPath_;
  if (!OsRenameDurably(pTable->Path(), ready)) {
    const uint32_t os = OsErrorFromErrno(errno);
    std::remove(pTable->Path().c_str());
    if (memo != nullptr) std::remove(memo->Path().c_str());
    return Fail(kGenWrite, kDbfSubReplaceFile, "pack", "cannot rename the packed table into place",
                os);
  }
  CrashPoint(2);
  // From here the new pair is complete; a failure is finished by the next Open.
  if (memo != nullptr && !OsRenameDurably(memo->Path(), memoTarget)) {
    return Fail(
        kGenWrite, kDbfSubReplaceFile, "pack",
        "cannot rename the packed memo file into place (the next exclusive open finishes the pack)",
        OsErrorFromErrno(errno), &memoTarget);
  }
  CrashPoint(3);
  if (!OsRenameDurably(ready, path_)) {
    return Fail(
        kGenWrite, kDbfSubReplaceFile, "pack",
        "cannot rename the packed table into place (the next exclusive open finishes the pack)",
        OsErrorFromErrno(errno), &ready);
  }
  CrashPoint(4);
  // Adopt the new files as the table's.
  RtClose(hTable_);
  hTable_ = pTable->Release();
  lFilePos_ = -1;
  if (memo != nullptr) {
    memo_ = std::move(memo);
    memoPath_ = memoTarget;
  }
  const int64_t size = RtSeek(hTable_, 0, kSeekEnd);
  lFilePos_ = -1;
  fHeaderDirty_ = false;
  lockedRecords_.clear();
  uint32_t status = ReadHeader(size);
  if (status == 0) status = GoTop();
  return status;
}

uint32_t DbfTable::FinishInterruptedPack() {
  const std::string ready = path_ + std::string(kReadySuffix);
  const std::string newTable = path_ + std::string(kNewSuffix);
  const std::string newMemo = path_ + std::string(kMemoNewSuffix);
  const bool fCanFinish = !options_.fShared && !options_.fReadOnly;
  if (!FileExists(ready)) {
    if (fCanFinish) {
      std::remove(newTable.c_str());
      std::remove(newMemo.c_str());
    }
    return 0;
  }
  if (!fCanFinish) {
    const std::string detail =
        "an interrupted pack left " + ready + "; open the table exclusively to finish it";
    if (!options_.fLenient) return Fail(kGenCorruption, kDbfSubReplaceFile, "open", detail);
    Warn(path_ + ": " + detail + "; reading the table as it was before the pack");
    return 0;
  }
  RtClose(hTable_);
  hTable_ = -1;
  const std::string memoTarget =
      ExistingSpelling(ReplaceExtension(path_, memoExt_.empty() ? ".dbt" : memoExt_));
  if (FileExists(newMemo) && !OsRenameDurably(newMemo, memoTarget)) {
    return Fail(kGenOpen, kDbfSubReplaceFile, "open",
                "cannot finish an interrupted pack (memo file)", OsErrorFromErrno(errno), &newMemo);
  }
  if (!OsRenameDurably(ready, path_)) {
    return Fail(kGenOpen, kDbfSubReplaceFile, "open", "cannot finish an interrupted pack",
                OsErrorFromErrno(errno), &ready);
  }
  Warn(path_ + ": finished a pack that was interrupted");
  const std::string path = path_;
  return OpenFiles(path, options_);
}

uint32_t DbfTable::Zap() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "zap", "the table is not open");
  if (options_.fReadOnly)
    return Fail(kDbfGenReadOnly, kDbfSubReadOnly, "zap", "the table is open read-only");
  if (options_.fShared)
    return Fail(kDbfGenShared, kDbfSubNeedExclusive, "zap",
                "zap needs the table opened exclusively");
  fHot_ = fNewRecord_ = false;  // the records go, the buffer's changes with them
  ClearHeld();                  // and so do the records a batch holds
  const uint8_t eof = kDbfEofByte;
  lFilePos_ = -1;
  if (!RtTruncate(hTable_, uiHeaderSize_)) {
    return Fail(kGenWrite, kDbfSubWriteTable, "zap", "cannot truncate the table", RtOsError());
  }
  uint32_t status = WriteAt(uiHeaderSize_, &eof, 1);
  if (status != 0) return status;
  ForgetReadBuffer();
  SetRecordCount(0);
  ulRecNo_ = 1;
  BlankBuffer();
  status = WriteHeaderNow();
  if (status != 0 || memo_ == nullptr) return status;
  HostError error;
  if (memo_->Reset(&error) != 0) {
    lastError_ = error;
    return error.uiGenCode;
  }
  return 0;
}

}  // namespace quoril::host
