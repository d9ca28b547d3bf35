// DbfTable: one open .dbf table (the level 3 and 4 layouts) and its .dbt memo file,
// as the parent table driver of the host uses it. It owns the file handles,
// the header image, the field list, the current record's buffer, a read
// buffer of many records, the lock bookkeeping and the warnings of a lenient
// open. All file access goes through the host's file and lock services
// (abi/host_services.h), so share modes and byte-range locks are those of
// every other file of the host.
//
// The file layout is drawn once in header.cpp (table header and field
// descriptors) and memo.h (.dbt file); the lock offsets in table_locks.cpp.
//
// Invariants (checked by the functions that change the state):
//  (1) RecordBuffer() has RecordSize() bytes, deleted flag first, and keeps
//      its address from a successful Open/Create until Close (Pack, Zap and
//      Sort keep it too).
//  (2) RecNo() is 1..RecordCount() on a record, RecordCount() + 1 at the end
//      position; at the end position the record buffer is all blanks.
//  (3) The record buffer differs from the file only while IsHot(); it is
//      written by Commit() and by every call that leaves the record (GoTo,
//      Skip, Append, Flush, Close, Pack, Zap, Sort commit a hot buffer first).
//      Inside a batch Commit hands the record to the batch, which writes it
//      later (batch.cpp); moves read it from there meanwhile.
//  (4) In shared mode a change (MarkHot and every Put) needs the record lock
//      of the current record, the file lock, or a record made by Append.
//  (5) The file always ends with the 0x1A end-of-file byte after the last
//      record written by this class.
//  (6) A change (what MarkHot, the Put* calls, Delete and Recall make of one
//      record, from its first call to its Commit, or an Append with them) is
//      written whole or not at all. When a write of a change fails (a full
//      disk, a file that may not grow: general code 24), the change is
//      abandoned: the record buffer holds the record as the file does again,
//      an appended record is removed (the table file cut back to its old
//      length and bytes, the count as before), and the memos the change
//      wrote are removed from the memo file (memo.h, invariant 3). The
//      buffer is cold afterwards. Failures that write nothing (a lock, a
//      value that does not fit) keep the change; DropChange drops it.
//      Inside a batch a change is held whole; a failed write of the held
//      records loses them whole (batch.cpp, invariant 5).
//  (7) Create leaves no file behind when it fails after making one.
//  (8) An appended record reaches the file only at its commit, the record
//      first and, on a shared table, the header's count right after it; a
//      shared append holds the append lock from Append to that commit (or
//      to DropChange), so its record number stays its own.
//
// Read buffer trust (which reads may be served without a system call):
//  - exclusive tables (read-only or not): no other process can change the
//    file, so every record read is held (in blocks of whole records, up to
//    RecordBlocks::kHeldBytesLimit bytes; record_blocks.h) and every move
//    to a held record, in a scan or a jump, is served without a system
//    call; every record write updates the held copy. Once the held blocks
//    are at their limit, a jump to a record not held reads that record
//    alone and holds nothing new; a scan still reads whole blocks;
//  - shared tables: only a forward sequential step (Skip(1), or GoTo of
//    RecNo() + 1) is served from the read buffer; every other GoTo, a
//    successful lock of the current record and GoBottom re-read from the
//    file. A forward scan therefore sees each record as it was when its
//    block was read; take the record lock (which re-reads) before trusting a
//    record you intend to change.
//
// Errors: every function that can fail returns a status, 0 on success, else
// the general code of the error (kGen* of abi/records.h or kDbfGen* below),
// and LastError() describes it: general code, a subcode of DbfSubCode, the OS
// code (Windows numbering, 0 = none), the file name, the operation and a
// readable detail that names what is wrong and where (record number, field,
// raw bytes). LastError() stays until the next failing call.
//
// Thread safety: none; one thread at a time per table (the host calls its
// drivers from one thread). Callers: the parent table driver
// (host/table_driver), the public API and the CLI.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/records.h"
#include "host/dbf/record_blocks.h"
#include "host/errors.h"

namespace quoril::host {

struct OsSpan;  // host/platform.h

// General codes the table layer raises besides those of GenCode.
constexpr uint32_t kDbfGenRead = 23;        // a read from the file failed
constexpr uint32_t kDbfGenShared = 37;      // the operation needs an exclusive table
constexpr uint32_t kDbfGenUnlocked = 38;    // a change without the needed lock
constexpr uint32_t kDbfGenReadOnly = 39;    // a change to a read-only table
constexpr uint32_t kDbfGenAppendLock = 40;  // the append lock could not be taken
constexpr uint32_t kDbfGenUnsupported = 42;  // a table of another family (not damage)

// Subcodes of the table layer's errors (HostError::uiSubCode).
enum DbfSubCode : uint32_t {
  // open (21) and create (20)
  kDbfSubOpenTable = 1001,       // the table file cannot be opened (see OS code)
  kDbfSubOpenMemo = 1002,        // the memo file is missing or cannot be opened
  kDbfSubCreateTable = 1003,     // the table file cannot be created
  kDbfSubCreateMemo = 1004,      // the memo file cannot be created
  kDbfSubFieldName = 1010,       // create: empty, too long or badly formed field name
  kDbfSubFieldDuplicate = 1011,  // create: two fields of one name
  kDbfSubFieldType = 1012,       // create: unknown type letter
  kDbfSubFieldLength = 1013,     // create: length not allowed for the type
  kDbfSubFieldDecimals = 1014,   // create: decimals not allowed for the length
  kDbfSubFieldCount = 1015,      // create: no fields, too many, or record longer than 65535
  // corruption (32)
  kDbfSubShortHeader = 1020,    // file shorter than the header it announces
  kDbfSubVersion = 1021,        // version byte of no table level read here
  kDbfSubNoTerminator = 1022,   // no 0x0D after the field descriptors
  kDbfSubRecordLength = 1023,   // header record length differs from the fields' sum
  kDbfSubUnknownType = 1024,    // a field of a type this layer does not know
  kDbfSubBadDescriptor = 1025,  // a descriptor with an empty name, zero length, ...
  kDbfSubRecordCount = 1026,    // header record count larger than the file holds
  kDbfSubMemoHeader = 1027,     // memo file shorter than its header block or damaged
  kDbfSubMemoBlock = 1028,      // a memo reference outside the memo file, or no end mark
  kDbfSubHeaderSize = 1029,     // header size field not consistent with the descriptors
  kDbfSubShortRead = 1030,      // a record the header promises is missing from the file
  // unsupported (42)
  kDbfSubUnsupportedVersion = 1031,  // "not supported: table with extended field types (version 0x30)"
  // data type (33)
  kDbfSubBadNumber = 1040,   // numeric field holding text that is not a number
  kDbfSubBadDate = 1041,     // date field holding text that is not a date
  kDbfSubBadLogical = 1042,  // logical field holding another byte
  kDbfSubWrongType = 1043,   // accessor of one type used on a field of another
  kDbfSubBadValue = 1044,    // value the field cannot hold (NaN, 0x1A in a memo)
  // data width (34)
  kDbfSubNumberWidth = 1050,  // number too wide for the field's width and decimals
  kDbfSubTextWidth = 1051,    // text longer than the field
  // write (24)
  kDbfSubWriteTable = 1060,   // a write to the table file failed or was short
  kDbfSubWriteMemo = 1061,    // a write to the memo file failed or was short
  kDbfSubReplaceFile = 1062,  // pack/sort: syncing or renaming the new file failed
  // read (23)
  kDbfSubReadTable = 1065,  // a read of the table file failed
  kDbfSubReadMemo = 1066,   // a read of the memo file failed
  // locks (41, 40)
  kDbfSubLockRecord = 1070,  // record lock held by another process
  kDbfSubLockFile = 1071,    // file lock not obtained
  kDbfSubLockAppend = 1072,  // append lock not obtained (general code 40)
  kDbfSubLockMemo = 1073,    // memo allocation lock not obtained
  // state (37, 38, 39, 1, 31)
  kDbfSubNeedExclusive = 1080,   // pack or zap of a shared table
  kDbfSubNotLocked = 1081,       // change in shared mode without a lock
  kDbfSubReadOnly = 1082,        // change to a table opened read-only
  kDbfSubNotOpen = 1090,         // the table is not open
  kDbfSubBadField = 1091,        // field index out of range
  kDbfSubNoRecord = 1092,        // change at the end position
  kDbfSubTooManyRecords = 1093,  // append past kDbfMaxRecords (general code 31)
  kDbfSubSortKey = 1094,         // sort key on a memo field or out of range
  kDbfSubSortMemory = 1095,      // table too large to sort in memory (general code 11)
};

// The largest record count: record locks live at 1000000000 + record number
// inside the file-lock range of 1000000000 bytes (table_locks.cpp).
constexpr uint32_t kDbfMaxRecords = 999'999'999;
// Largest table the in-memory Sort accepts (record bytes in total).
constexpr uint64_t kDbfSortMemoryLimit = uint64_t{512} << 20;

// One field as the table describes it.
struct DbfField {
  std::string name;   // as stored (up to 10 characters), upper-cased
  char cType;         // 'C', 'N', 'F', 'D', 'L', 'M'; 'C' for a raw field (below)
  char cStoredType;   // the type letter in the file (differs from cType for a raw field)
  uint32_t uiLen;     // bytes in the record (C up to 65535 via the decimals byte)
  uint32_t uiDec;     // decimals of N and F, else 0
  uint32_t uiOffset;  // offset in the record buffer (the deleted flag is byte 0)
  bool fRaw;          // lenient open of an unknown type: read as character bytes
};

// A field to create.
struct DbfFieldDef {
  std::string name;  // 1..10 characters: letter first, then letters, digits, '_'
  char cType;        // 'C', 'N', 'F', 'D', 'L', 'M' (lower case accepted)
  uint32_t uiLen;    // C 1..65534; N, F 1..20; D 8; L 1; M 10 (D, L, M: 0 = default)
  uint32_t uiDec;    // N, F: 0, or 1..15 and at most uiLen - 2; else 0
};

// Where the code page of a table comes from; see CodePage().
enum class DbfCodePageSource : uint32_t {
  kNone = 0,            // nothing says it; name is empty
  kLanguageDriver = 1,  // header byte 29
  kCpgFile = 2,         // a .cpg file beside the table
  kCaller = 3,          // DbfOpenOptions::codePage
};

struct DbfCodePage {
  std::string name;  // "cp1252", "cp850", "utf-8", "iso-8859-1"...; "" = unknown
  DbfCodePageSource source = DbfCodePageSource::kNone;
  uint8_t bLanguageDriver = 0;  // header byte 29 as read (or as written at create)
};

struct DbfOpenOptions {
  bool fShared = false;    // deny-none open with byte-range locks; else exclusive
  bool fReadOnly = false;  // no change, no header write
  bool fLenient = false;   // read what can be read; problems become warnings
  std::string codePage;    // the caller's code page name; wins over the file's
  std::string memoExt;     // memo file extension, "" = ".dbt" (case as the table's)
  // Most bytes of records an exclusive table holds in memory (0 =
  // RecordBlocks::kHeldBytesLimit).
  uint64_t ulHeldRecordBytes = 0;
};

struct DbfCreateOptions {
  uint8_t bLanguageDriver = 0;  // header byte 29 of the new table (0 = none)
  std::string memoExt;          // as DbfOpenOptions::memoExt
};

// A logical field's value.
enum class DbfLogical : uint32_t { kFalse = 0, kTrue = 1, kUnset = 2 };

// One key of Sort.
struct DbfSortKey {
  uint32_t uiField;  // field index (not a memo field)
  bool fDescending = false;
  bool fCaseInsensitive = false;  // C fields: ASCII letters compared folded
};

// Bytes of records a batch holds before it writes them (batch.cpp).
constexpr uint32_t kDbfBatchBytes = 1u << 20;
// Between two held changes a batch writes again, from the read blocks, at
// most this many bytes of records that did not change, to save a write.
constexpr uint32_t kDbfBridgedBytes = 4096;

// System calls made on the table file (not the memo file) since Open/Create.
struct DbfIoCounters {
  uint64_t ulReads = 0;   // read calls (RtRead, and positioned reads of one record)
  uint64_t ulWrites = 0;  // write calls (positioned writes, and RtWrite)
  uint64_t ulSeeks = 0;   // RtSeek calls
};

class DbtFile;         // memo.h
enum class DbtLayout : uint32_t;  // memo.h
class DbfTableWriter;  // format.h

class DbfTable {
 public:
  DbfTable();
  ~DbfTable();  // Close() if open; errors are lost (call Close to see them)
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // ---- open, create, close (table.cpp) ----

  // Opens the table at path (".dbf" added when the name has no extension)
  // and its memo file when it has memo fields. Finishes an interrupted Pack
  // first (pack.cpp). Strict by default: any damage is an error (general 21
  // for files that cannot be opened, 32 for damage) and nothing stays open.
  // Lenient: damage becomes warnings (Warnings(), RecordWarning) and the
  // table opens with what can be read. Positions on record 1 (or the end
  // position of an empty table). REQUIRES: !IsOpen().
  [[nodiscard]] uint32_t Open(const std::string& path, const DbfOpenOptions& options = {});

  // Creates the table at path (an existing file is replaced) from fields,
  // validated first (general 20 and a kDbfSubField* subcode, nothing created
  // on a bad description), with a memo file when a field has type M. Leaves
  // it open, exclusive, read-write, at the end position. REQUIRES: !IsOpen().
  [[nodiscard]] uint32_t Create(const std::string& path, std::span<const DbfFieldDef> fields,
                                const DbfCreateOptions& options = {});

  // Commits a hot buffer, writes the header when anything changed, releases
  // every lock and closes the files. The table is closed afterwards even
  // when a write failed (the status says so).
  [[nodiscard]] uint32_t Close();
  bool IsOpen() const { return hTable_ != -1; }

  // ---- description ----
  const std::string& Path() const { return path_; }          // table path as opened
  const std::string& MemoPath() const { return memoPath_; }  // "" without memo file
  std::span<const DbfField> Fields() const { return fields_; }
  // Index of the field named name (ASCII case ignored), or -1.
  int32_t FieldIndex(std::string_view name) const;
  uint32_t RecordSize() const { return uiRecordSize_; }
  uint32_t HeaderSize() const { return uiHeaderSize_; }
  bool IsShared() const { return options_.fShared; }
  bool IsReadOnly() const { return options_.fReadOnly; }
  bool IsLenient() const { return options_.fLenient; }
  const DbfCodePage& CodePage() const { return codePage_; }
  // The first 32 bytes of the header as last read or written, with the
  // record count as RecordCount() (the image the work area copies into
  // abTableHeader). Valid while open.
  const uint8_t* HeaderBytes() const { return abHeader_; }
  // Writes the first 32 header bytes from image: the version byte and bytes
  // 12..31 are taken from it, the date (today), record count, header size and
  // record size are the table's. REQUIRES: image has 32 bytes. Errors: 1
  // (version byte not 0x03/0x83 with or without bit 0x04), 39, 24.
  [[nodiscard]] uint32_t WriteHeader(const uint8_t* image);

  // ---- position (table.cpp, record_io.cpp) ----
  uint32_t RecordCount() const { return ulRecCount_; }
  uint32_t RecNo() const { return ulRecNo_; }
  bool AtEnd() const { return ulRecNo_ == 0 || ulRecNo_ > ulRecCount_; }
  // True when the last Skip wanted to go before record 1 (it stands on 1).
  bool Bof() const { return fBof_; }
  // Shared: re-reads the record count from the header (records appended by
  // other processes become visible). Exclusive: no read, no change.
  [[nodiscard]] uint32_t RefreshRecordCount();
  // Moves to record recNo and fills the record buffer; 0 or a number beyond
  // the last record gives the end position (blank buffer; a shared table
  // re-reads the count first). Strict tables check nothing of the record's
  // values here (the accessors do). Errors: a failed commit of a hot buffer,
  // 23 read failure, 32 a record missing from the file.
  [[nodiscard]] uint32_t GoTo(uint32_t recNo);
  // GoTo(1); GoTo(last) after re-reading the count on a shared table.
  [[nodiscard]] uint32_t GoTop();
  [[nodiscard]] uint32_t GoBottom();
  // Moves by delta records in record-number order. Past the last record:
  // end position. Before the first: record 1 (end position if empty) and
  // Bof() is set. From the end position a forward skip stays there and
  // Skip(-1) goes to the last record (a shared table re-reads the count).
  // Skip(0) re-reads the current record.
  [[nodiscard]] uint32_t Skip(int64_t delta);

  // ---- the record buffer ----
  // The current record's bytes (invariant 1); writable after MarkHot().
  uint8_t* RecordBuffer() { return recordBuffer_.data(); }
  const uint8_t* RecordBuffer() const { return recordBuffer_.data(); }
  bool IsHot() const { return fHot_; }
  bool IsNewRecord() const { return fNewRecord_; }
  // Declares that the caller is changing the record buffer (Put* call it).
  // Errors: 39 read-only, 38 shared without lock (invariant 4), 1 at the end.
  [[nodiscard]] uint32_t MarkHot();
  // Writes a hot buffer to its record; a cold buffer writes nothing. The
  // header (count, date) follows at Flush/Close (a shared append writes the
  // count at its commit), always after the record. A write that fails
  // abandons the change (invariant 6): the status and LastError() say so.
  [[nodiscard]] uint32_t Commit();
  // Drops a hot buffer's change without writing it: the buffer holds the
  // record as the file does again, an appended record is not made (the
  // count as before; shared: its record lock and the append lock released),
  // and the memos the change wrote are removed. For a change that a layer
  // above refused (an index that could not take it). Errors: 24 when the
  // memos could not be removed (the change is dropped all the same).
  [[nodiscard]] uint32_t DropChange();
  // Appends a blank record in the buffer and stands on it, hot and new;
  // nothing reaches the file before Commit (invariant 8). Shared: takes the
  // append lock (kept until the commit), re-reads the count and locks the
  // new record; other locks are kept. Exclusive: the header's count follows
  // at Flush/Close. Errors: commit of the previous buffer, 39, 40, 31.
  [[nodiscard]] uint32_t Append();
  // Deleted flag of the current record (false at the end position).
  bool IsDeleted() const { return recordBuffer_[0] == '*'; }
  [[nodiscard]] uint32_t Delete();  // sets '*'; as MarkHot
  [[nodiscard]] uint32_t Recall();  // sets ' '; as MarkHot

  // ---- field values of the current record (fields.cpp) ----
  // Every Get reads the record buffer; every Put checks the value against
  // the field first (too long text or too wide number: 34, wrong kind: 33,
  // nothing changed) and then writes into the buffer as MarkHot does.
  // Errors of both: 1 (field index out of range), 33 (wrong field type).

  // The raw bytes of field i (any type). The view addresses the record
  // buffer and is valid until the buffer changes.
  [[nodiscard]] uint32_t GetText(uint32_t i, std::string_view* pText);
  // Raw bytes into field i (not M), padded with blanks; longer than the
  // field: 34.
  [[nodiscard]] uint32_t PutText(uint32_t i, std::string_view text);
  // N or F field. Blank text gives 0 and *pBlank true (pBlank may be null).
  // Text that is not a number: strict 33 (record, field and raw bytes in the
  // detail); lenient: a warning, 0 and blank.
  [[nodiscard]] uint32_t GetNumber(uint32_t i, double* pValue, bool* pBlank = nullptr);
  // Right-aligned with the field's decimals, rounded half away from zero;
  // a value needing more than the width: 34; NaN or infinite: 33.
  [[nodiscard]] uint32_t PutNumber(uint32_t i, double value);
  // Blanks into an N, F, D or L field (C fields: PutText("")).
  [[nodiscard]] uint32_t PutBlank(uint32_t i);
  // D field: the day number (host/dates.h), 0 for a blank date (blanks or
  // "00000000"). Not a date: strict 33, lenient warning and 0.
  [[nodiscard]] uint32_t GetDate(uint32_t i, uint32_t* pDay);
  // D field: 0 writes blanks. A day number outside years 1..9999: 33.
  [[nodiscard]] uint32_t PutDate(uint32_t i, uint32_t day);
  // L field: T t Y y true, F f N n false, blank and '?' kUnset. Another
  // byte: strict 33, lenient warning and kUnset.
  [[nodiscard]] uint32_t GetLogical(uint32_t i, DbfLogical* pValue);
  // L field: 'T', 'F', or a blank for kUnset.
  [[nodiscard]] uint32_t PutLogical(uint32_t i, DbfLogical value);
  // M field: the memo text (empty for a blank reference). A reference
  // outside the memo file or without end mark: strict 32, lenient warning
  // and empty; lenient open without memo file: empty.
  [[nodiscard]] uint32_t GetMemo(uint32_t i, std::string* pText);
  // M field: writes text at the end of the memo file at once (shared: under
  // the memo lock) and puts its block number into the buffer; empty text
  // writes a blank reference. Text holding 0x1A where the memo file ends
  // memos with it (version 0x83): 33. A memo that cannot be written (24)
  // abandons the change (invariant 6).
  [[nodiscard]] uint32_t PutMemo(uint32_t i, std::string_view text);

  // ---- locks (table_locks.cpp); exclusive tables succeed without OS calls ----
  // Each lock is tried GetLockTries(0) times in a row, without pausing (the
  // caller's error policy waits and retries within its lock timeout).
  // Record lock; locking the current record re-reads it (shared). Already
  // held (or the file lock held): success. Errors: 41 (OS code 33 when
  // another process holds it), 1 for record 0 or beyond kDbfMaxRecords.
  [[nodiscard]] uint32_t LockRecord(uint32_t recNo);
  [[nodiscard]] uint32_t UnlockRecord(uint32_t recNo);
  // The file lock; releases every record lock first. Errors: 41.
  [[nodiscard]] uint32_t LockFile();
  [[nodiscard]] uint32_t UnlockFile();
  // Releases the file lock and every record lock.
  [[nodiscard]] uint32_t UnlockAll();
  bool HoldsFileLock() const { return fFileLocked_; }
  // True when a change of record recNo needs no further lock (invariant 4).
  bool IsRecordLocked(uint32_t recNo) const;
  // The record locks held, ascending.
  std::vector<uint32_t> LockedRecords() const { return lockedRecords_; }

  // ---- whole-table operations ----
  // Writes a hot buffer, the header (date, count) when anything changed, and
  // asks the system to put both files on disk (RtCommit).
  [[nodiscard]] uint32_t Flush();
  // Writes a hot buffer and the header (date, count) when anything changed,
  // as Close does first, but leaves the table open, so that a caller can ask
  // again: a shared table writes its header under the append lock, which
  // another process's append holds until its commit. Errors: as Commit,
  // 40 (the append lock), 24.
  [[nodiscard]] uint32_t WriteChanges();
  // pack.cpp: removes deleted records, crash-safely (the old files stay
  // complete until the new ones are complete on disk and renamed over
  // them); the memo file keeps only the live memos. Reopens the table and
  // goes to the top. REQUIRES exclusive (37), not read-only (39).
  [[nodiscard]] uint32_t Pack();
  // pack.cpp: truncates to the header and resets the memo file. Exclusive.
  [[nodiscard]] uint32_t Zap();
  // sort.cpp: writes the records (deleted ones too unless fSkipDeleted) in
  // the order of keys (stable: ties keep record order) into a new table at
  // targetPath, same fields, memos copied, and closes it. The table itself
  // is unchanged and stays where it was. Sorts in memory: up to
  // kDbfSortMemoryLimit bytes of records (else 11). targetPath must not
  // name this table.
  [[nodiscard]] uint32_t Sort(const std::string& targetPath, std::span<const DbfSortKey> keys,
                              bool fSkipDeleted = false);

  // ---- batched record writes (batch.cpp) ----
  // Inside a batch an exclusive table holds the records its commits would
  // write (appended and changed ones) in memory and writes them in large
  // positioned writes: when kDbfBatchBytes are held, at EndBatch, and
  // before every call that needs the file as the table sees it (a header
  // write: Flush, WriteChanges, Close, WriteHeader; Pack, Sort). Moves and
  // reads see the held records. A process killed inside a batch loses the
  // records committed since the batch last wrote. A held write that fails
  // loses what was held: the appended records are cut off again (the count
  // is the last record in the file), the changed records hold what the file
  // holds, LastError says which records were lost, and the failing call
  // (the commit that filled the batch, EndBatch, Flush...) returns the
  // status. Memos are written at once, as outside a batch.
  // BeginBatch errors: 37 shared, 39 read-only, 1 not open or already in a
  // batch.
  [[nodiscard]] uint32_t BeginBatch();
  // Commits a hot buffer, writes what the batch holds and ends it (ended
  // also when the write failed). Outside a batch: 0.
  [[nodiscard]] uint32_t EndBatch();
  bool InBatch() const { return fBatch_; }

  // ---- repairs of damage a check found (repair.cpp) ----
  // Each REQUIRES an exclusive (37) table that is not read-only (39).
  // Makes the file end right after record count: the header's count set to
  // count (and today's date), every byte past the record cut off, the
  // end-of-file mark written after it, in that order, so that a kill
  // between the steps leaves a table this call mends again. For a table
  // whose count and length disagree. Positions on record 1. Errors: 1
  // (count more than the whole records the file holds), 23, 24.
  [[nodiscard]] uint32_t CutToRecords(uint32_t count);
  // Sets the memo file's next free block to the file's end (its length in
  // blocks of its layout, rounded up), which *pNext receives. Errors: 1 (no
  // memo file), 23, 24.
  [[nodiscard]] uint32_t SetMemoNextFreeToEnd(uint32_t* pNext);
  // The memo at block, read strictly whatever the table's own reads (a
  // memo without its end, or past the file's end: 32), for copies of
  // records the table does not count. Errors: 1 (no memo file), 23, 32.
  [[nodiscard]] uint32_t ReadMemo(uint32_t block, std::string* pText);

  // ---- diagnostics ----
  const HostError& LastError() const { return lastError_; }
  // Warnings of a lenient table since Open (each also went to RecordWarning).
  const std::vector<std::string>& Warnings() const { return warnings_; }
  const DbfIoCounters& IoCounters() const { return io_; }

 private:
  // table.cpp
  uint32_t Fail(uint32_t gen, uint32_t sub, std::string_view op, std::string detail,
                uint32_t os = 0, const std::string* file = nullptr);
  void Warn(std::string text);
  void ResetState();
  uint32_t OpenFiles(const std::string& path, const DbfOpenOptions& options);
  uint32_t WriteHeaderNow();
  void SetRecordCount(uint32_t count);
  uint32_t MoveTo(uint32_t recNo, bool fForceRead);
  uint32_t BeginSharedAppend(uint32_t* pCount);
  uint32_t WriteSharedCount(uint32_t recNo);
  uint32_t CheckChange(std::string_view op);
  void BlankBuffer();
  uint32_t WriteNewRecord();
  uint32_t CommitToBatch();
  void AbandonChange();
  bool UndoChange();
  void NoteFailure(std::string_view what);
  void RemoveCreatedFiles();
  // header.cpp
  uint32_t ReadHeader(int64_t fileSize);
  // fields.cpp
  uint32_t CheckField(uint32_t i, std::string_view op);
  uint32_t BadValue(uint32_t i, uint32_t sub, std::string_view what, std::string_view raw);
  // record_io.cpp
  uint32_t LoadRecord(uint32_t recNo, bool fTrustBuffer, bool fBackward);
  uint32_t WriteRecord(uint32_t recNo, const uint8_t* bytes, bool fAppendEof);
  uint32_t ReadAt(uint64_t offset, void* p, uint32_t n, uint32_t* pGot);
  uint32_t WriteAt(uint64_t offset, const void* p, uint32_t n);
  uint32_t WriteSpansAt(uint64_t offset, const OsSpan* spans, uint32_t count);
  uint32_t ReadRecords(uint32_t recNo, uint32_t first, uint32_t count, uint8_t* p, uint32_t* pWhole);
  uint32_t LoadThroughBlocks(uint32_t recNo);
  uint32_t LoadAlone(uint32_t recNo);
  void NoteWritten(uint32_t recNo, const uint8_t* bytes);
  // batch.cpp
  const uint8_t* HeldWrite(uint32_t recNo) const;
  uint32_t HoldCommit();
  uint32_t WriteHeld();
  const uint8_t* HeldFileBytes(uint32_t first, uint32_t count) const;
  uint32_t WriteHeldChanges();
  uint32_t WriteHeldTail();
  void RestoreHeldChanges();
  void DropHeld();
  uint32_t WriteHeldOrDrop();
  void ClearHeld();
  uint32_t ReadCountFromFile(uint32_t* pCount);
  // The file's length and the bytes from offset on that a write of n bytes
  // there would cover, so that RestoreEnd can undo the write.
  struct FileEnd {
    uint64_t ulLength = 0;
    std::vector<uint8_t> covered;
  };
  uint32_t ReadEnd(uint64_t offset, uint32_t n, FileEnd* pEnd);
  [[nodiscard]] bool RestoreEnd(uint64_t offset, const FileEnd& end);
  void ForgetReadBuffer() {
    ulBufFirst_ = 0;
    uiBufRecords_ = 0;
    heldBlocks_.Forget();
  }
  // memo.cpp (the table-side glue of memo.h)
  DbtLayout MemoLayout() const;
  uint32_t OpenMemo(bool fCreate);
  void CloseMemo();
  // table_locks.cpp
  uint32_t LockRecordInFile(uint32_t recNo);
  uint32_t TakeAppendLock();
  void ReleaseAppendLock();
  // codepage_detect.cpp
  void DetectCodePage();
  // pack.cpp, sort.cpp
  uint32_t FinishInterruptedPack();
  uint32_t ReadWholeHeader(std::vector<uint8_t>* pHeader);
  uint32_t CopyMemos(uint8_t* pRecord, uint32_t recNo, DbtFile* pMemoOut, std::string_view op);
  uint32_t ReplaceFiles(DbfTableWriter* pTable, std::unique_ptr<DbtFile> memo);

  DbfOpenOptions options_;
  std::string path_;
  std::string memoPath_;
  std::string memoExt_;
  int32_t hTable_ = -1;
  std::unique_ptr<DbtFile> memo_;  // null without memo file
  int64_t lFilePos_ = -1;          // position of hTable_ as our calls left it, -1 unknown
  uint8_t abHeader_[32] = {};
  uint32_t uiHeaderSize_ = 0;
  uint32_t uiRecordSize_ = 0;
  uint32_t ulRecCount_ = 0;
  uint32_t ulRecNo_ = 0;
  bool fBof_ = false;
  bool fHot_ = false;
  bool fNewRecord_ = false;
  bool fHeaderDirty_ = false;  // the header must be written at Flush/Close
  bool fFileLocked_ = false;
  bool fHasMemoFields_ = false;
  // Exclusive: the file ends with the 0x1A right after the last record, as
  // this table's last append left it (so the next append needs no look).
  bool fEndKnown_ = false;
  std::vector<DbfField> fields_;
  std::vector<uint8_t> recordBuffer_;
  std::vector<uint8_t> savedRecord_;  // while hot: the record as the file holds it
  bool fAppendLocked_ = false;        // shared: an appended record not committed yet holds the append lock
  std::vector<uint8_t> readBuffer_;  // uiBufRecords_ records from ulBufFirst_
  uint32_t ulBufFirst_ = 0;          // first record in readBuffer_ (0 = empty)
  uint32_t uiBufRecords_ = 0;
  RecordBlocks heldBlocks_;          // exclusive tables: the records read (invariant 3 of record_io.cpp)
  // A batch (batch.cpp): appended records from ulHeldFirst_ (0 = none) in
  // heldTail_, and changed records of the file by record number, each with
  // the bytes the file holds (for a failed write) in heldOld_.
  bool fBatch_ = false;
  uint32_t ulHeldFirst_ = 0;
  std::vector<uint8_t> heldTail_;
  std::map<uint32_t, uint32_t> heldSlots_;  // record number -> slot of heldNew_/heldOld_
  std::vector<uint8_t> heldNew_;
  std::vector<uint8_t> heldOld_;
  std::vector<uint32_t> lockedRecords_;
  DbfCodePage codePage_;
  HostError lastError_;
  std::vector<std::string> warnings_;
  DbfIoCounters io_;
};

}  // namespace quoril::host
