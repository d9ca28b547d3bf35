// Checking a table and its indexes for damage: what `quoril check` reports.
//
// CheckIndex walks one index file's tree and free list (the verifier's
// rules) and, when the tree is sound, compares it with the table: every
// record whose FOR condition holds has its key exactly once under its
// record number (a unique order: one entry for each distinct key), and no
// entry names a record that does not exist, has another key or lies
// outside the condition. The records' keys come from the index driver
// itself: the key expression is evaluated as the driver evaluates it, and
// the entries under that key are found with the order's scopes, so that
// the key bytes are the driver's own.
//
// CheckTable compares the table file and its memo file with what they
// announce: the header's record count against the file's length, field
// bytes that are no value of their field's type, memo references past the
// memo file's end, memos that two references share, memos without an end,
// and the memo file's next free block against its length.
//
// Neither writes to a file. A report lists its findings as plain records,
// at most kMaxCheckFindings of them; the counts cover every finding.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quoril {

class Table;  // quoril.h

// One thing found wrong.
struct CheckFinding {
  // What is wrong. For an index: a rule of the tree verifier ("KeyOrder",
  // "OrphanPage", ...; "HeaderUnusable" when the header stops the walk), or
  //   "MissingKey"        a record whose key is not in the index
  //   "DuplicateEntry"    a record whose key is in the index more than once
  //   "WrongKey"          an entry names a record under a key it does not have
  //   "NoSuchRecord"      an entry names record 0 or a record past the end
  //   "OutsideCondition"  an entry names a record whose FOR condition is false
  //   "KeyFailed"         the key expression or FOR condition fails on a record
  // For a table:
  //   "RecordCount"       the header's record count does not fit the file's length
  //   "TableHeader"       the header's descriptors or sizes are damaged
  //   "FieldValue"        field bytes that are no value of the field's type
  //   "MemoFile"          the memo file is missing or shorter than its header
  //   "MemoPastEnd"       a memo reference at or past the memo file's end
  //   "MemoShared"        a memo that an earlier reference names too
  //   "MemoNoEnd"         a memo without its end mark (or longer than the file)
  //   "MemoNextFree"      the next free block would overwrite memos
  std::string kind;
  uint32_t record = 0;  // the record named (1-based), 0 = none
  uint32_t page = 0;    // the index page offset, or the memo block, 0 = none
  std::string words;    // what is wrong, e.g. "record 7: no entry for its key"
};

constexpr size_t kMaxCheckFindings = 1000;

struct CheckReport {
  std::string path;                       // the file checked
  uint64_t items = 0;                     // keys the tree walk met (index), records (table)
  bool compared = false;                  // index: the entries were compared with the records
  std::vector<CheckFinding> findings;     // the first kMaxCheckFindings findings
  // Findings by kind. The tree verifier keeps its first 1000 problems only;
  // beyond them its problems count under "Structure".
  std::map<std::string, uint64_t> counts;
  uint64_t total = 0;                     // every finding, listed or not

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
CheckReport CheckIndex(Table& table, const std::string& path);

// Checks the table file and its memo file. table is best opened lenient
// (OpenOptions::lenient), so that a damaged table opens at all.
CheckReport CheckTable(Table& table);

}  // namespace quoril
