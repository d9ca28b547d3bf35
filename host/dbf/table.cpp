// DbfTable's life cycle and record protocol: open, create, close, moves by
// record number, the hot buffer and its commit, append, delete and recall,
// abandoning a change whose write failed, header writes and flush. The
// invariants are numbered in table.h; the functions that keep each one say
// so. Callers: see table.h.
//
// When the header reaches the file:
//  - exclusive tables: at Flush, Close and WriteHeader (the record count of
//    appended records is kept in memory until then);
//  - shared tables: at the commit of every appended record (the new count,
//    right after the record, under the append lock), and at Flush, Close
//    and WriteHeader. A shared header write re-reads the count under the
//    append lock and writes that one, never the count this process last
//    saw, so that it cannot undo another process's appends.
//
// A shared append holds the append lock from Append until its record is
// committed or dropped: the record number it took stays its own, and
// nothing reaches the file before the commit, which writes the record and
// then the count. A process killed in between leaves at most bytes past
// the counted records (the next append writes over them), never a record
// that is counted but was not written.
#include "host/dbf/table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"

namespace quoril::host {

namespace {

// "open", "create"... name the failing operation in HostError::operation.
constexpr std::string_view kOpOpen = "open";
constexpr std::string_view kOpCreate = "create";

// Gives the position of the extension's dot, or npos. A dot before the last slash belongs to a
// folder name: "data.old/stock" has no extension, while "data.old/stock.dbf" has one at its second
// dot.
size_t ExtensionStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string::npos;
  return dot;
}

}  // namespace

// The new extension takes its letter case from the old one: one lower-case letter there is enough
// for lower case, otherwise it becomes upper case. "STOCK.DBF" with ".dbt" gives "STOCK.DBT",
// which matters on a case-sensitive file system. A path without an extension gets the upper-case
// form.
std::string ReplaceExtension(const std::string& path, std::string_view ext) {
  const size_t dot = ExtensionStart(path);
  const std::string oldExt = dot == std::string::npos ? std::string() : path.substr(dot);
  const bool fLower = std::any_of(oldExt.begin(), oldExt.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c));
  });
  std::string newExt(ext);
  for (char& c : newExt) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(fLower ? std::tolower(u) : std::toupper(u));
  }
  return (dot == std::string::npos ? path : path.substr(0, dot)) + newExt;
}

std::string WithTableExtension(const std::string& path) {
  return ExtensionStart(path) == std::string::npos ? path + ".dbf" : path;
}

DbfTable::DbfTable() = default;

DbfTable::~DbfTable() {
  if (IsOpen()) (void)Close();  // a destructor cannot report: callers that care close first
}

// Stores the error and hands back its general code, so that a caller can fail in one return
// statement. The file named is path_ unless another is passed, as when path_ is not set yet or a
// different file is at fault.
uint32_t DbfTable::Fail(uint32_t gen, uint32_t sub, std::string_view op, std::string detail,
                        uint32_t os, const std::string* file) {
  lastError_ =
      HostError{gen, sub, os, file != nullptr ? *file : path_, std::string(op), std::move(detail)};
  return gen;
}

void DbfTable::Warn(std::string text) {
  // Must run before the move below, which leaves text without its contents.
  RecordWarning(text);
  warnings_.push_back(std::move(text));
}

void DbfTable::ResetState() {
  CloseMemo();
  if (hTable_ != -1) RtClose(hTable_);
  hTable_ = -1;
  lFilePos_ = -1;
  path_.clear();
  memoPath_.clear();
  std::memset(abHeader_, 0, sizeof abHeader_);
  uiHeaderSize_ = uiRecordSize_ = ulRecCount_ = ulRecNo_ = 0;
  fBof_ = fHot_ = fNewRecord_ = fHeaderDirty_ = fFileLocked_ = fHasMemoFields_ = false;
  fEndKnown_ = false;
  fBatch_ = false;
  ClearHeld();
  savedRecord_.clear();
  fAppendLocked_ = false;
  fields_.clear();
  readBuffer_.clear();
  ForgetReadBuffer();
  heldBlocks_.SetLimit(0);
  lockedRecords_.clear();
  codePage_ = DbfCodePage{};
}

// Compares whole names without regard to case; the first match wins, and -1 means that no field
// has the name.
int32_t DbfTable::FieldIndex(std::string_view name) const {
  for (size_t k = 0; k < fields_.size(); ++k) {
    const std::string& have = fields_[k].name;
    if (have.size() == name.size() &&
        std::equal(have.begin(), have.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        })) {
      return static_cast<int32_t>(k);
    }
  }
  return -1;
}

// ---- open, create, close ----

uint32_t DbfTable::OpenFiles(const std::string& path, const DbfOpenOptions& options) {
  const uint32_t mode = (options.fReadOnly ? kOpenReadOnly : kOpenReadWrite) |
                        (options.fShared ? kShareDenyNone : kShareExclusive);
  ErrorInfo info{};
  const char* szPath = nullptr;
  // szPath reports the path actually tried, with the default extension or the spelling found on
  // disk, so path_ and the error text name the real file. FinishInterruptedPack comes through here
  // a second time, after its renames.
  hTable_ = RtOpen(path.c_str(), ".dbf", mode, &info, &szPath);
  const std::string tried = szPath != nullptr ? std::string(szPath) : WithTableExtension(path);
  if (hTable_ == -1) {
    return Fail(kGenOpen, kDbfSubOpenTable, kOpOpen, "cannot open the table file", info.uiOsCode,
                &tried);
  }
  path_ = tried;
  lFilePos_ = -1;
  return 0;
}

uint32_t DbfTable::Open(const std::string& path, const DbfOpenOptions& options) {
  if (IsOpen())
    return Fail(kGenArgument, kDbfSubNotOpen, kOpOpen, "the table object is already open");
  ResetState();
  warnings_.clear();
  options_ = options;
  memoExt_ = options.memoExt;
  heldBlocks_.SetLimit(options.ulHeldRecordBytes);
  uint32_t status = OpenFiles(path, options);
  if (status == 0) status = FinishInterruptedPack();
  const int64_t size = status == 0 ? RtSeek(hTable_, 0, kSeekEnd) : 0;
  lFilePos_ = -1;
  if (status == 0 && size < 0) {
    status =
        Fail(kDbfGenRead, kDbfSubReadTable, kOpOpen, "cannot find the file's size", RtOsError());
  }
  if (status == 0) status = ReadHeader(size);
  if (status == 0 && fHasMemoFields_) status = OpenMemo(false);
  if (status != 0) {
    ResetState();
    return status;
  }
  DetectCodePage();
  status = GoTo(1);
  if (status != 0) ResetState();
  return status;
}

uint32_t DbfTable::Create(const std::string& path, std::span<const DbfFieldDef> fields,
                          const DbfCreateOptions& options) {
  if (IsOpen())
    return Fail(kGenArgument, kDbfSubNotOpen, kOpCreate, "the table object is already open");
  ResetState();
  warnings_.clear();
  options_ = DbfOpenOptions{};
  memoExt_ = options.memoExt;
  const std::string target = WithTableExtension(path);
  std::vector<DbfField> laid;
  std::string detail;
  const uint32_t sub = FieldsFromDefs(fields, &laid, &detail);
  if (sub != 0) return Fail(kGenCreate, sub, kOpCreate, detail, 0, &target);
  const bool fMemo =
      std::any_of(laid.begin(), laid.end(), [](const DbfField& f) { return f.cType == 'M'; });
  std::vector<uint8_t> header =
      BuildHeader(laid, fMemo ? kDbfVersionMemo : kDbfVersionPlain, options.bLanguageDriver, 0);
  header.push_back(kDbfEofByte);
  ErrorInfo info{};
  const char* szPath = nullptr;
  hTable_ = RtOpen(path.c_str(), ".dbf", kOpenCreate, &info, &szPath);
  const std::string tried = szPath != nullptr ? std::string(szPath) : target;
  if (hTable_ == -1) {
    return Fail(kGenCreate, kDbfSubCreateTable, kOpCreate, "cannot create the table file",
                info.uiOsCode, &tried);
  }
  path_ = tried;
  uint32_t status = WriteAt(0, header.data(), static_cast<uint32_t>(header.size()));
  if (status == 0) status = ReadHeader(static_cast<int64_t>(header.size()));
  if (status == 0 && fHasMemoFields_) status = OpenMemo(true);
  if (status != 0) {
    lastError_.operation = std::string(kOpCreate);
    RemoveCreatedFiles();
    return status;
  }
  fEndKnown_ = true;
  codePage_.bLanguageDriver = options.bLanguageDriver;
  codePage_.name = CodePageFromLanguageDriver(options.bLanguageDriver);
  codePage_.source =
      codePage_.name.empty() ? DbfCodePageSource::kNone : DbfCodePageSource::kLanguageDriver;
  BlankBuffer();
  ulRecNo_ = 1;
  return 0;
}

// Invariant 7: the memo file removes itself when its create fails.
void DbfTable::RemoveCreatedFiles() {
  const std::string table = path_;
  ResetState();
  if (std::remove(table.c_str()) != 0) {
    lastError_.detail += "; the new file could not be removed again";
  }
}

uint32_t DbfTable::WriteChanges() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "close", "the table is not open");
  uint32_t status = Commit();
  if (status == 0 && fHeaderDirty_) status = WriteHeaderNow();
  return status;
}

// A failed step does not stop the later ones: the header, the locks and the handle are still dealt
// with, and the first failing status is returned. The table is closed afterwards even when the
// result is an error.
uint32_t DbfTable::Close() {
  if (!IsOpen()) return 0;
  uint32_t status = Commit();
  if (fHeaderDirty_) {
    const uint32_t st = WriteHeaderNow();
    status = status != 0 ? status : st;
  }
  const uint32_t st = UnlockAll();
  status = status != 0 ? status : st;
  ResetState();
  return status;
}

// ---- the header ----

uint32_t DbfTable::WriteHeaderNow() {
  if (options_.fReadOnly) return 0;
  // Invariant 4 of batch.cpp: no count of records the file lacks.
  uint32_t status = WriteHeldOrDrop();
  if (status != 0) return status;
  uint32_t count = ulRecCount_;
  // A pending append holds the append lock already; its record is not in
  // the file yet, so the count read from the file is the one to write.
  const bool fTakeLock = options_.fShared && !fAppendLocked_;
  if (fTakeLock) status = TakeAppendLock();
  if (status == 0 && options_.fShared) status = ReadCountFromFile(&count);
  if (status == 0) {
    uint8_t prefix[kDbfPrefixSize];
    std::memcpy(prefix, abHeader_, kDbfPrefixSize);
    StampHeader(prefix, count);
    status = WriteAt(0, prefix, kDbfPrefixSize);
    if (status == 0) std::memcpy(abHeader_, prefix, kHdrRecCount);  // the date
  }
  if (fTakeLock) ReleaseAppendLock();
  if (status != 0) return status;
  if (!fAppendLocked_) SetRecordCount(count);
  fHeaderDirty_ = fAppendLocked_;
  return 0;
}

uint32_t DbfTable::WriteHeader(const uint8_t* image) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "write header", "the table is not open");
  // Only the index layer's marking bit may change: the version byte says
  // how the memo file is laid out.
  const uint8_t bWanted = image[kHdrVersion];
  const uint8_t bHave = abHeader_[kHdrVersion];
  if (!IsSupportedVersion(bWanted) || ((bWanted ^ bHave) & ~kDbfVersionFlag) != 0) {
    return Fail(kGenArgument, kDbfSubVersion, "write header",
                "version byte " + std::to_string(bWanted) + " cannot replace " +
                    std::to_string(bHave) + " (only bit 0x04 may change)");
  }
  if (options_.fReadOnly)
    return Fail(kDbfGenReadOnly, kDbfSubReadOnly, "write header", "the table is read-only");
  abHeader_[kHdrVersion] = image[kHdrVersion];
  std::memcpy(&abHeader_[kHdrRecordSize + 2], &image[kHdrRecordSize + 2],
              kDbfPrefixSize - kHdrRecordSize - 2);
  return WriteHeaderNow();
}

void DbfTable::SetRecordCount(uint32_t count) {
  // Asked before the count changes, so that a table at the end stays there. With 10 records the
  // end is position 11; if the count becomes 12, the position moves to 13 instead of landing on
  // record 11, which was not loaded.
  const bool fAtEnd = AtEnd();
  ulRecCount_ = count;
  PutU32Le(&abHeader_[kHdrRecCount], count);
  if (fAtEnd) ulRecNo_ = count + 1;
}

uint32_t DbfTable::RefreshRecordCount() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "refresh", "the table is not open");
  // A pending append holds the append lock: no other process can append.
  if (!options_.fShared || fAppendLocked_) return 0;
  uint32_t count = 0;
  const uint32_t status = ReadCountFromFile(&count);
  if (status == 0) SetRecordCount(count);
  return status;
}

// ---- moves ----

void DbfTable::BlankBuffer() { std::fill(recordBuffer_.begin(), recordBuffer_.end(), ' '); }

// The move behind GoTo, GoTop, GoBottom and Skip. It commits first because loading overwrites the
// record buffer, and a failed commit leaves the position where it was. Record 0 or one past the
// count means the end position, with a blank buffer and status 0.
uint32_t DbfTable::MoveTo(uint32_t recNo, bool fForceRead) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "goto", "the table is not open");
  uint32_t status = Commit();
  if (status != 0) return status;
  fBof_ = false;
  if (recNo > ulRecCount_ && options_.fShared) {
    status = RefreshRecordCount();
    if (status != 0) return status;
  }
  if (recNo == 0 || recNo > ulRecCount_) {
    BlankBuffer();
    ulRecNo_ = ulRecCount_ + 1;
    return 0;
  }
  // Invariant 2 and the read-buffer trust rule of table.h.
  const bool fOnRecord = !AtEnd();
  // In a shared table buffered bytes serve only a step to the very next record; other moves read
  // the file again, since another process may have changed it.
  const bool fTrust = !fForceRead && (!options_.fShared || (fOnRecord && recNo == ulRecNo_ + 1));
  // A backward move fills the buffer with records ending at the target. With 512-byte records a
  // fill holds 128, so going from 501 to 500 reads 373 to 500, and further steps back can be
  // served from memory.
  status = LoadRecord(recNo, fTrust, fOnRecord && recNo < ulRecNo_);
  if (status != 0) {
    BlankBuffer();
    ulRecNo_ = ulRecCount_ + 1;
    return status;
  }
  ulRecNo_ = recNo;
  return 0;
}

uint32_t DbfTable::GoTo(uint32_t recNo) { return MoveTo(recNo, false); }

uint32_t DbfTable::GoTop() { return MoveTo(1, false); }

uint32_t DbfTable::GoBottom() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "goto", "the table is not open");
  uint32_t status = Commit();
  if (status == 0) status = RefreshRecordCount();
  if (status != 0) return status;
  // The forced read matters when the table stands on the last record but one: MoveTo would take
  // the move for a sequential step and trust the buffer.
  return MoveTo(ulRecCount_, options_.fShared);
}

uint32_t DbfTable::Skip(int64_t delta) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "skip", "the table is not open");
  uint32_t status = Commit();
  if (status != 0) return status;
  // Skip(0) reads the current record again from the file; at the end position it stays at the end.
  if (delta == 0) return MoveTo(AtEnd() ? 0 : ulRecNo_, true);
  if (AtEnd() && delta > 0)
    return MoveTo(0, false);  // records appended meanwhile are not skipped into
  if (AtEnd() && delta < 0) {
    status = RefreshRecordCount();
    if (status != 0) return status;
  }
  const int64_t base = AtEnd() ? int64_t{ulRecCount_} + 1 : int64_t{ulRecNo_};
  const int64_t target = base + delta;
  if (target < 1) {
    status = MoveTo(ulRecCount_ == 0 ? 0 : 1, false);
    // Set after MoveTo, which clears it. From record 3, Skip(-5) aims at -2, lands on record 1 and
    // sets fBof_.
    fBof_ = true;
    return status;
  }
  // A target above the record limit becomes 0, the end position, before the cast to 32 bits could
  // cut it down to a valid number.
  return MoveTo(target > int64_t{kDbfMaxRecords} ? 0 : static_cast<uint32_t>(target), false);
}

// ---- changes ----

uint32_t DbfTable::CheckChange(std::string_view op) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, op, "the table is not open");
  if (options_.fReadOnly)
    return Fail(kDbfGenReadOnly, kDbfSubReadOnly, op, "the table is open read-only");
  if (AtEnd())
    return Fail(kGenArgument, kDbfSubNoRecord, op, "there is no record at the end position");
  // Invariant 4.
  if (options_.fShared && !fNewRecord_ && !IsRecordLocked(ulRecNo_)) {
    return Fail(kDbfGenUnlocked, kDbfSubNotLocked, op,
                "record " + std::to_string(ulRecNo_) + " of a shared table is not locked");
  }
  if (!fHot_) savedRecord_ = recordBuffer_;  // invariant 6: what to go back to
  fHot_ = true;
  return 0;
}

uint32_t DbfTable::MarkHot() { return CheckChange("change"); }

uint32_t DbfTable::Commit() {
  if (!fHot_) return 0;
  // An appended record reaches the file here, the last one, followed by the
  // end-of-file byte (invariant 5), and on a shared table by its count.
  const bool fAppend = fNewRecord_;
  if (fBatch_) return CommitToBatch();
  const uint32_t status =
      fAppend ? WriteNewRecord() : WriteRecord(ulRecNo_, recordBuffer_.data(), false);
  if (status != 0) {
    if (!fAppend && WriteRecord(ulRecNo_, savedRecord_.data(), false) != 0) {
      NoteFailure("the record may be damaged in the file: writing its old bytes back failed too");
    }
    lastError_.operation = "commit";
    AbandonChange();
    return status;
  }
  if (memo_ != nullptr) memo_->KeepWrites();
  if (fAppend && fAppendLocked_) {
    ReleaseAppendLock();
    fAppendLocked_ = false;
  }
  fHot_ = fNewRecord_ = false;
  fHeaderDirty_ = true;
  return 0;
}

// Inside a batch the record is held; a failed write of the held records
// (a full batch) abandons this change and loses the held ones.
uint32_t DbfTable::CommitToBatch() {
  const uint32_t status = HoldCommit();
  if (status != 0) {
    lastError_.operation = "commit";
    AbandonChange();
    DropHeld();
    return status;
  }
  if (memo_ != nullptr) memo_->KeepWrites();
  fHot_ = fNewRecord_ = false;
  fHeaderDirty_ = true;
  return 0;
}

// Invariant 6 for an appended record: the record and its 0x1A go where the
// counted records end, and on a shared table the new count follows; a
// failed write is cut back to the file's old length and bytes (and count).
uint32_t DbfTable::WriteNewRecord() {
  const uint64_t offset = uiHeaderSize_ + uint64_t{ulRecNo_ - 1} * uiRecordSize_;
  const uint32_t n = uiRecordSize_ + 1;
  FileEnd end;
  uint32_t status = 0;
  if (fEndKnown_) {
    end.ulLength = offset + 1;
    end.covered.assign(1, kDbfEofByte);
  } else {
    status = ReadEnd(offset, n, &end);
  }
  if (status == 0) status = WriteRecord(ulRecNo_, recordBuffer_.data(), true);
  if (status == 0 && options_.fShared) status = WriteSharedCount(ulRecNo_);
  if (status != 0) {
    fEndKnown_ = false;
    if (!RestoreEnd(offset, end)) NoteFailure("the table file could not be cut back to its old length");
    return status;
  }
  // Only an exclusive table may know its end: other processes append too.
  fEndKnown_ = !options_.fShared && end.ulLength <= offset + n;
  return 0;
}

void DbfTable::NoteFailure(std::string_view what) {
  lastError_.detail += "; ";
  lastError_.detail += what;
}

void DbfTable::AbandonChange() {
  const uint32_t recNo = ulRecNo_;
  const bool fNew = fNewRecord_;
  if (!UndoChange()) NoteFailure("the memos written for it stay unreferenced in the memo file");
  NoteFailure(fNew ? "record " + std::to_string(recNo) + " was not appended"
                   : "the change of record " + std::to_string(recNo) + " was not saved");
}

uint32_t DbfTable::DropChange() {
  if (!IsOpen() || !fHot_) return 0;
  if (UndoChange()) return 0;
  return Fail(kGenWrite, kDbfSubWriteMemo, "drop change",
              "the memos written for the dropped change stay unreferenced in the memo file");
}

// Puts the table back as the file holds it; nothing of the change is in the
// file but its memos, which are removed. An appended record was never
// written: the count goes back, and on a shared table its record lock and
// the append lock are released. False when the memos could not be removed.
bool DbfTable::UndoChange() {
  const uint32_t recNo = ulRecNo_;
  const bool fNew = fNewRecord_;
  fHot_ = fNewRecord_ = false;
  const bool fMemosRemoved = memo_ == nullptr || memo_->UndoWrites();
  if (!fNew) {
    recordBuffer_ = savedRecord_;
    return fMemosRemoved;
  }
  if (fAppendLocked_) {
    const HostError cause = lastError_;
    (void)UnlockRecord(recNo);  // not hot any more: only the lock goes
    ReleaseAppendLock();
    fAppendLocked_ = false;
    lastError_ = cause;
  }
  SetRecordCount(recNo - 1);
  ulRecNo_ = ulRecCount_ + 1;
  BlankBuffer();
  ForgetReadBuffer();
  return fMemosRemoved;
}

uint32_t DbfTable::Append() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "append", "the table is not open");
  if (options_.fReadOnly)
    return Fail(kDbfGenReadOnly, kDbfSubReadOnly, "append", "the table is open read-only");
  uint32_t status = Commit();
  if (status != 0) return status;
  uint32_t count = ulRecCount_;
  if (options_.fShared) {
    status = BeginSharedAppend(&count);
    if (status != 0) return status;
  } else if (count >= kDbfMaxRecords) {
    return Fail(kGenLimit, kDbfSubTooManyRecords, "append",
                "a table holds at most " + std::to_string(kDbfMaxRecords) + " records");
  } else {
    ++count;
  }
  fBof_ = false;
  SetRecordCount(count);
  ulRecNo_ = count;
  BlankBuffer();
  savedRecord_ = recordBuffer_;
  fHot_ = fNewRecord_ = true;
  return 0;
}

uint32_t DbfTable::BeginSharedAppend(uint32_t* pCount) {
  uint32_t status = TakeAppendLock();
  if (status != 0) return status;
  uint32_t count = 0;
  status = ReadCountFromFile(&count);
  if (status == 0 && count >= kDbfMaxRecords) {
    status = Fail(kGenLimit, kDbfSubTooManyRecords, "append",
                  "a table holds at most " + std::to_string(kDbfMaxRecords) + " records");
  }
  // The new record is locked before its count is visible, so that no other
  // process can lock it first.
  if (status == 0) status = LockRecordInFile(count + 1);
  if (status != 0) {
    ReleaseAppendLock();
    lastError_.operation = "append";
    return status;
  }
  fAppendLocked_ = true;
  *pCount = count + 1;
  return 0;
}

// The count of a shared table after its record recNo was written, under
// the append lock this process holds.
uint32_t DbfTable::WriteSharedCount(uint32_t recNo) {
  uint8_t prefix[kDbfPrefixSize];
  std::memcpy(prefix, abHeader_, kDbfPrefixSize);
  StampHeader(prefix, recNo);
  const uint32_t status = WriteAt(0, prefix, kDbfPrefixSize);
  if (status == 0) std::memcpy(abHeader_, prefix, kDbfPrefixSize);
  return status;
}

// Only the flag byte in the buffer changes; it reaches the file at the next Commit. The record
// keeps its place and number until Pack leaves it out.
uint32_t DbfTable::Delete() {
  const uint32_t status = CheckChange("delete");
  if (status == 0) recordBuffer_[0] = kDbfDeletedFlag;
  return status;
}

uint32_t DbfTable::Recall() {
  const uint32_t status = CheckChange("recall");
  if (status == 0) recordBuffer_[0] = kDbfLiveFlag;
  return status;
}

uint32_t DbfTable::Flush() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "flush", "the table is not open");
  uint32_t status = Commit();
  if (status == 0 && fHeaderDirty_) status = WriteHeaderNow();
  if (status != 0 || options_.fReadOnly) return status;
  // The writes above may still sit in the system's cache; this forces them to disk.
  if (!RtCommit(hTable_)) {
    return Fail(kGenWrite, kDbfSubWriteTable, "flush", "cannot sync the table file", RtOsError());
  }
  if (memo_ != nullptr) {
    HostError error;
    if (memo_->Commit(&error) != 0) {
      lastError_ = error;
      return error.uiGenCode;
    }
  }
  return 0;
}

}  // namespace quoril::host
