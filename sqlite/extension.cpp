// The extension's entry point: SQLite calls it when the library is loaded
// (`.load quoril_sqlite` in the shell, load_extension in Python; SQLite
// derives the name sqlite3_quorilsqlite_init from the file name). It
// registers, on the loading connection, the virtual table module `quoril`
// (vtable.h), the table-valued function quoril_check and the function
// quoril_version (check.h). Only this function is exported; the QUORIL
// library linked into the extension stays hidden inside it.
#include "sqlite/check.h"
#include "sqlite/guard.h"
#include "sqlite/sqlite_api.h"
#include "sqlite/vtable.h"

SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_quorilsqlite_init(sqlite3* db, char** pzErrMsg,
                                                                              const sqlite3_api_routines* pApi) {
  SQLITE_EXTENSION_INIT2(pApi);
  return qsql::Guarded(pzErrMsg, [&] {
    int rc = sqlite3_create_module_v2(db, "quoril", qsql::QuorilModule(), nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_create_module_v2(db, "quoril_check", qsql::CheckModule(), nullptr, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_create_function_v2(db, "quoril_version", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      qsql::VersionFunction, nullptr, nullptr, nullptr);
    }
    return rc;
  });
}
