// The quick look: the module `quoril` used as a table-valued function,
//   SELECT * FROM quoril('people.dbf') LIMIT 5;
//   SELECT * FROM quoril('people.dbf', 'cp850') WHERE _deleted = 0;
// gives every record of the table in record order as three columns:
// _recno, _deleted, and record, a JSON object of the fields with the values
// the virtual table gives (text, numbers with the field's decimals, dates
// 'YYYY-MM-DD', logicals true/false, blank values null). The table opens
// shared and read-only for the one query and is closed with its cursor.
// The columns cannot be the fields themselves: a table-valued function's
// columns are fixed before its arguments are known. For the fields as
// columns, and for indexes and writes, CREATE VIRTUAL TABLE ... USING
// quoril(...).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "sqlite/sqlite_api.h"

namespace qsql {

enum QuickLookColumn { kLookRecNo, kLookDeleted, kLookRecord, kLookFile, kLookEncoding };

// The declared columns (file and encoding are the hidden arguments).
const char* QuickLookSchema();

// xBestIndex of the quick look: the arguments as = constraints.
int QuickLookBestIndex(sqlite3_index_info* info);

// The table the arguments of xFilter name, open shared and read-only.
// baseFolder as for the virtual table's paths (arguments.h).
std::unique_ptr<quoril::Table> OpenQuickLook(int idxNum, int argc, sqlite3_value** argv, const std::string& baseFolder);

// The JSON object of the current record's fields.
std::string RecordJson(const quoril::Table& table, const std::vector<quoril::FieldInfo>& fields);

}  // namespace qsql
