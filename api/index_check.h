// Checking a table and its indexes for damage, and repairing the table:
// what `quoril check` reports and `quoril check --repair` mends.
//
// CheckIndex (api/index_check.cpp) walks one index file's tree and free
// list (the verifier's rules) and, when the tree is sound, compares it with
// the table: every record whose FOR condition holds has its key exactly
// once under its record number (a unique order: one entry for each
// distinct key), and no entry names a record that does not exist, has
// another key or lies outside the condition. The records' keys are made as
// the index driver makes them: the key expression is evaluated as the
// driver evaluates it and its value turned into the key bytes the driver
// files it under, which are compared with the entries' bytes exactly (zero
// bytes included). CheckIndexes checks many index files in one read of
// the table.
//
// CheckTable (api/table_check.cpp) compares the table file and its memo
// file with what they announce: the header's descriptors and sizes (does
// the header size agree with where the descriptors end, the record size
// with their fields?), the header's record count against the file's
// length, field bytes that are no value of their field's type, memo
// references past the memo file's end, memos that two references share,
// memos without an end, and the memo file's next free block against its
// length.
//
// Neither writes to a file. A report lists its findings as plain records,
// at most kMaxCheckFindings of them; the counts cover every finding.
//
// RepairTable (api/table_repair.cpp) mends what CheckTable found where the
// files themselves say what is right, and only there; it never guesses. A
// damaged index is mended by rebuilding it (Table::Reindex).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export.h"
#include "quoril.h"

namespace quoril {

class Table;  // quoril.h

// One thing found wrong.
struct CheckFinding {
  // What is wrong. For an index: a rule of the tree verifier ("KeyOrder",
  // "OrphanPage", ...; "HeaderUnusable" when the header stops the walk), or
  //   "MissingKey"        a record whose key is not in the index
//   "UniqueGap"         a unique index: a key that no entry holds, of records
//                       none of which has an entry (what the order's update
//                       leaves when the record holding the key's entry takes
//                       another key; a rebuild gives the key its entry)
  //   "DuplicateEntry"    a record whose key is in the index more than once
  //   "WrongKey"          an entry names a record under a key it does not have
  //   "NoSuchRecord"      an entry names record 0 or a record past the end
  //   "OutsideCondition"  an entry names a record whose FOR condition is false
  //   "KeyFailed"         the key expression or FOR condition fails on a record
  // For a table:
  //   "RecordCount"       the header's record count does not fit the file's length
  //   "TableHeader"       the header's descriptors or sizes are damaged, or
  //                       do not prove where the records lie
  //   "FieldValue"        field bytes that are no value of the field's type
  //   "MemoFile"          the memo file is missing or shorter than its header
  //   "MemoPastEnd"       a memo reference at or past the memo file's end
  //   "MemoShared"        a memo that an earlier reference names too
  //   "MemoNoEnd"         a memo without its end mark (or longer than the file)
  //   "MemoNextFree"      the next free block is 0 or lies past the memo file's end
  //                       (as a note: behind the end, as a stopped writer leaves it)
  std::string kind;
  uint32_t record = 0;  // the record named (1-based), 0 = none
  uint32_t page = 0;    // the index page offset, or the memo block, 0 = none
  std::string words;    // what is wrong, e.g. "record 7: no entry for its key"
};

constexpr size_t kMaxCheckFindings = 1000;

struct QUORIL_API CheckReport {
  std::string path;                       // the file checked
  uint64_t items = 0;                     // keys the tree walk met (index), records (table)
  bool compared = false;                  // index: the entries were compared with the records
  std::vector<CheckFinding> findings;     // the first kMaxCheckFindings findings
  // Findings by kind. The tree verifier keeps its first 1000 problems only;
  // beyond them its problems count under "Structure".
  std::map<std::string, uint64_t> counts;
  uint64_t total = 0;                     // every finding, listed or not
  // What is no damage but worth saying; a note leaves the report sound.
  std::vector<CheckFinding> notes;

  bool Sound() const { return total == 0; }
  void Add(CheckFinding finding);         // counts it, lists it while there is room
};

// Checks the index file at path against table.
// The table must have no open index and no filter (else an Error of general
// code 1). The index is opened as
// the table's order for the comparison (shared and read-only when the table
// is; its read lock is held meanwhile) and closed again before the call
// returns. A tree that the verifier finds damaged is not compared (compared
// is false): its entries cannot be trusted to be reached. An index file
// that cannot be opened at all throws Error; every other problem is a
// finding. Records that other programs change during the check may be
// reported.
QUORIL_API CheckReport CheckIndex(Table& table, const std::filesystem::path& path);

// The check of one index of CheckIndexes: its report, or the Error that
// kept it from being checked (what CheckIndex throws for it).
struct IndexCheck {
  CheckReport report;
  std::optional<Error> error;
};

// Told how far a check got: done of total units (records read from the
// table, then records met with each index's entries).
using CheckProgress = std::function<void(uint64_t done, uint64_t total)>;

// Checks the index files at paths against table as CheckIndex checks each,
// in one read of the table for all of them (for as many at a time as a
// table can have open): the results, in the order of paths, are those
// CheckIndex gives for each file. An index that cannot be checked (its
// file cannot be opened, a lock held elsewhere) has its Error in the
// result, and the others are still checked. The indexes are open together
// and their read locks held together while they are compared. progress,
// when given, is called now and then. Memory stays bounded: the table's
// keys go through the external sort (which may use temporary files), and
// beside it the check keeps a byte per record per index and the entries of
// one key at a time. Throws Error as CheckIndex for a table with an index
// open or a filter set.
QUORIL_API std::vector<IndexCheck> CheckIndexes(Table& table, const std::vector<std::filesystem::path>& paths,
                                                const CheckProgress& progress = {});

// Checks the table file and its memo file. table is best opened lenient
// (OpenOptions::lenient), so that a damaged table opens at all.
QUORIL_API CheckReport CheckTable(Table& table);

// ---- repairing the table ----

// One field of a record copy.
struct FieldCopy {
  std::string name;
  // The field's bytes as text, blanks around them cut (a character field:
  // those after it); a memo field: its memo's text (the field's bytes when
  // they are no block number).
  std::string text;
  uint32_t memoBlock = 0;   // a memo field: the block its reference names, 0 = none
  bool memoUnread = false;  // a memo field whose memo could not be read (text is empty)
};

// A record as it was before a repair changed or removed it.
struct RecordCopy {
  uint32_t record = 0;  // its record number (past the old count for one restored or cut)
  // "restored": past the count, now counted; "cut": removed from the file;
  // "partial": the bytes of a record written in part, removed (only its
  // whole fields are copied); "memo cleared": a damaged memo reference of
  // it was blanked.
  std::string change;
  bool deleted = false;  // its deleted flag was set
  std::vector<FieldCopy> fields;
};

// What the repair did about one finding, or one kind of findings.
struct TableRepair {
  std::string kind;       // the finding's kind (CheckFinding::kind)
  uint32_t record = 0;    // the record mended (1-based), 0 = none or many
  bool repaired = false;  // mended; false: left as it is, words say why
  // What was done, or why nothing was; after a failed write, the Error's
  // message (which names the file).
  std::string words;
  std::vector<RecordCopy> copies;  // the records changed or removed, as they were
};

// Mends what found (a CheckTable report of table, made just before) names,
// where the files say what is right, and returns what it did, in this order:
//   RecordCount   the count is made again from the file's length: whole
//                 records past the count (an append whose count a killed
//                 writer never wrote, or an exclusive table's appends
//                 since its last flush) are taken in, as long as their
//                 first byte is a record's (blank or the deleted flag);
//                 from the first that is not, the bytes are cut off, as is
//                 a partial last record, and the file ends with its
//                 end-of-file mark. A count larger than the file holds is
//                 lowered to its whole records. One entry, with a copy of
//                 each record taken in ("restored") or cut ("cut",
//                 "partial").
//   MemoPastEnd   each record's references past the memo file's end are
//                 blanked. One entry per record, with its copy.
//   MemoNextFree  the memo file's next free block is set to its end (for
//                 the note of that kind too).
// Every other kind (FieldValue, TableHeader, MemoShared, MemoNoEnd,
// MemoFile, and a kind another check may add) gets one entry, not
// repaired, with the reason: what is right cannot be told from the files.
// Neither RecordCount nor MemoPastEnd is repaired ("damaged header: ...",
// nothing written) unless the table file's header proves where its records
// lie (a 0x0D ends the descriptors, the header size agrees with them, the
// record size is the fields' sum; see api/table_check.h), and found names
// no TableHeader finding: records cut or blanked on a wrong layout are
// records lost. The memo kinds are not repaired beside a MemoFile finding.
// The table's records are changed through the engine's change protocol
// and flushed; a write that fails leaves its entry not repaired, with the
// Error's message, and the copies taken before it (the records may be gone
// all the same). The later repairs are still tried.
// REQUIRES: table is open exclusive and writable, with no index open (else
// an Error of general code 1 and nothing written). The table's position is
// not kept; its indexes must be rebuilt when a record was cut.
QUORIL_API std::vector<TableRepair> RepairTable(Table& table, const CheckReport& found);

}  // namespace quoril
