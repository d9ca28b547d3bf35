// A cursor of the virtual table (xOpen ... xClose): one walk that xFilter
// starts after the plan of planner.h, in record order, by record number, or
// along one index between its bounds. Deleted records are passed over with
// deleted='hide'. Its position is the record number it stands on (and, for
// an index walk, the order and scope it walks); when another cursor or a
// write has moved the shared Table, Own() puts them back first.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "api/quoril.h"
#include "sqlite/planner.h"
#include "sqlite/sqlite_api.h"
#include "sqlite/vtable.h"

namespace qsql {

struct Cursor {
  sqlite3_vtab_cursor base{};  // first: SQLite sees this part
  VirtualTable* vt = nullptr;
  quoril::Table* table = nullptr;  // the virtual table's, or the quick look's own
  std::unique_ptr<quoril::Table> looked;  // the quick look's table
  std::vector<quoril::FieldInfo> lookedFields;
  Plan plan;
  bool eof = true;
  uint32_t recNo = 0;
  uint32_t lastRecord = 0;  // record order: the count when the scan began
  std::optional<quoril::Value> top, bottom;  // index walk: the scope, in key order
  uint64_t steps = 0;       // index walk: keys met, to stop on a damaged tree
  uint64_t stepLimit = 0;   // the record count last read for that check
  const ColumnIndex* index = nullptr;  // index walk: the index walked
  std::optional<std::string> lastText;  // an ordered text walk: the last row's value

  // The arguments of xFilter.
  void Start(int idxNum, int argc, sqlite3_value** argv);
  void Next();
  void Column(sqlite3_context* context, int column);

 private:
  void Own();
  void StartIndex(int argc, sqlite3_value** argv);
  void StepIndex(bool first);
  void SetScope();
  void StepRecords(uint32_t from);
  void CheckOrder();
  bool Hidden() const;
  void LookedColumn(sqlite3_context* context, int column);
};

// The cursor methods of the module (xOpen, xClose, xFilter, xNext, xEof,
// xColumn, xRowid).
int CursorOpen(sqlite3_vtab* pVtab, sqlite3_vtab_cursor** ppCursor);
int CursorClose(sqlite3_vtab_cursor* cur);
int CursorFilter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv);
int CursorNext(sqlite3_vtab_cursor* cur);
int CursorEof(sqlite3_vtab_cursor* cur);
int CursorColumn(sqlite3_vtab_cursor* cur, sqlite3_context* context, int column);
int CursorRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* pRowid);

}  // namespace qsql
