// The virtual table of the module `quoril`: one DBF table opened through
// the API with the index files of indexes=, its fields as columns and two
// hidden columns, _recno (the rowid, the record number) and _deleted (1 for
// a record marked deleted). xCreate and xConnect are one: the files are
// opened when SQLite connects the table and closed when it disconnects it
// (DROP TABLE removes the SQL table only, never a file). Without arguments
// (the module used as a table-valued function) it is the quick look of
// quick_look.h.
//
// One Table serves every cursor of the virtual table; a cursor that finds
// the table moved by another cursor (or by a write) sets its order, scope
// and record again before it reads or moves (Cursor::Own in cursor.cpp).
// `owner` names the cursor whose position the table holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "sqlite/arguments.h"
#include "sqlite/sqlite_api.h"

namespace qsql {

// An open index that can serve constraints on one column: it has no FOR
// condition and is not unique (so it holds a key for every record), and its
// key is the field itself, UPPER(field), or for a character field either of
// them followed by "+ ..." (the field's bytes lead every key).
struct ColumnIndex {
  uint32_t order = 0;        // the order's number (1-based)
  int column = -1;           // the field's column
  char keyType = 'C';
  uint32_t prefixLength = 0; // the bytes of each key that are the field's
  bool upper = false;        // the key holds UPPER(field)
  bool whole = true;         // the key is the field (or UPPER(field)) alone
  bool descending = false;
  std::string file;          // the index file's name, for the plan's words
};

struct VirtualTable {
  sqlite3_vtab base{};  // first: SQLite sees this part
  ModuleArguments args;
  std::unique_ptr<quoril::Table> table;
  std::vector<quoril::FieldInfo> fields;
  std::vector<ColumnIndex> indexes;
  std::unique_ptr<quoril::TextConverter> codePage;  // the table's text <-> UTF-8
  const void* owner = nullptr;
  bool changed = false;  // written since the last flush
  // The quick look (quick_look.h): no table of its own, each cursor opens
  // the one its arguments name, from baseFolder.
  bool quickLook = false;
  std::string baseFolder;

  int RecNoColumn() const { return static_cast<int>(fields.size()); }
  int DeletedColumn() const { return static_cast<int>(fields.size()) + 1; }
};

// The module's table of methods (the same one serves every connection).
const sqlite3_module* QuorilModule();

}  // namespace qsql
