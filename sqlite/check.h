// The check as SQL:
//   SELECT * FROM quoril_check('people.dbf', 'byname.ntx', 'byborn.ntx')
// checks the table and its memo file, then each index against the table
// (api/index_check.h), reading only: the table opens shared, read-only and
// lenient, as `quoril check` opens it. One row per finding, with the file,
// whether that file is sound (0), the items checked, the finding's kind,
// record, page and words; a sound file gives one row with sound = 1 and no
// finding. An index file that cannot be opened is one CannotOpen finding;
// a table that cannot be opened is an SQLite error. Up to eight index
// files; relative paths as the virtual table takes them (arguments.h).
//
// And quoril_version(): the library's version text.
#pragma once

#include "sqlite/sqlite_api.h"

namespace qsql {

const sqlite3_module* CheckModule();

void VersionFunction(sqlite3_context* context, int argc, sqlite3_value** argv);

}  // namespace qsql
