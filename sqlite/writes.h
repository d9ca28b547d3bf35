// Writes through the virtual table (xUpdate): INSERT appends a record,
// UPDATE changes the fields whose value changes, DELETE marks the record
// deleted (removing deleted records stays the tool's pack). Every open
// index is kept current by the API's commit, which changes the record and
// its keys all or nothing.
//
// A write needs shared=1 or exclusive=1; without them it is refused with
// SQLITE_READONLY and words naming both. On a shared table each row is
// changed under its record lock (an appended record under the append lock),
// taken for the row and released when the row is written, so that the
// legacy programs and the tool's --shared writers can work beside it; a lock
// another process keeps past the lock timeout is SQLITE_BUSY.
//
// Each row is written when SQLite hands it over: a statement that fails at a
// row leaves the rows before it written. An INSERT whose values do not fit
// is refused before the record is appended, except for a failure that only
// the write itself finds; then the new record stays, marked deleted, and
// the message says which one. An UPDATE's values are checked before any
// field changes, with the same exception.
// The record number (the rowid) of a record never changes; an INSERT that
// names one is refused.
#pragma once

#include "sqlite/sqlite_api.h"

namespace qsql {

int Update(sqlite3_vtab* pVtab, int argc, sqlite3_value** argv, sqlite3_int64* pRowid);

}  // namespace qsql
