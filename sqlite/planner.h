// Query planning (xBestIndex) and the plan a cursor follows (xFilter).
//
// A plan is one of: the record with the rowid or _recno given (=); a walk
// of one index between bounds taken from =, <, <=, >, >= (BETWEEN arrives
// as two of them, IN as one = per value) on its column, or over the whole
// index for ORDER BY alone; or a scan in record order. An index on
// UPPER(field) serves = only (under either collation: the key of every row
// that equals is the value in upper case; a text with letters outside
// ASCII walks the whole index), and never ORDER BY; a range on it would
// lose the rows of lower-case letters. A text constraint on a plain key
// needs SQL's binary collation. The constraints are
// never marked omitted: SQLite tests every row again, so that a bound the
// index cannot take exactly (a text outside plain ASCII, a number wider
// than the key, a value of another type) only widens the walk and never
// drops a row. ORDER BY on an index's column is consumed only where the
// index's order is SQL's order for every value: dates, and text in a code
// page whose byte order is Unicode's (ISO-8859-1, UTF-8). Numbers are not
// (a blank number is NULL in SQL but sorts as 0 in the index). A text that
// holds a character below the blank can still sort otherwise in the index
// (its blank padding sorts above it): the cursor checks the order of an
// ordered text walk and stops with an error where SQL's would differ.
// A scan in record order gives ORDER BY _recno (or rowid) ascending.
//
// The costs: a record by number 1, an index = about log2(records) + 10, a
// range a quarter of the records (a sixteenth with both bounds), a scan the
// record count; SQLite adds its own sort cost to a plan that does not
// consume ORDER BY.
#pragma once

#include <cstdint>
#include <vector>

#include "api/quoril.h"

#include "sqlite/sqlite_api.h"
#include "sqlite/vtable.h"

namespace qsql {

enum class PlanKind : uint32_t { kScan = 0, kRecNo = 1, kIndex = 2 };

// What xBestIndex chose, packed into idxNum for xFilter. The argv of
// xFilter holds, in this order: the = value, the lower bound, the upper bound
// (each only when the plan has it); for kRecNo the record number.
struct Plan {
  PlanKind kind = PlanKind::kScan;
  uint32_t order = 0;  // kIndex: the order's number
  bool equal = false;
  bool lower = false;
  bool upper = false;
  bool reverse = false;  // walk the index from its last key backward
  bool ordered = false;  // SQLite takes the walk's order for its ORDER BY

  int Pack() const;
  static Plan Unpack(int idxNum);
};

int BestIndex(VirtualTable& vt, sqlite3_index_info* info);

// The open indexes of table that can serve a column (ColumnIndex).
std::vector<ColumnIndex> ColumnIndexes(quoril::Table& table, const std::vector<quoril::FieldInfo>& fields);

}  // namespace qsql
