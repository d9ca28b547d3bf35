// Connecting and disconnecting the virtual table, its declared columns and
// its open indexes, and the module's method table (vtable.h).
#include "sqlite/vtable.h"

#include "sqlite/cursor.h"
#include "sqlite/guard.h"
#include "sqlite/planner.h"
#include "sqlite/process.h"
#include "sqlite/quick_look.h"
#include "sqlite/values.h"
#include "sqlite/writes.h"

namespace qsql {

namespace {

VirtualTable& TableOf(sqlite3_vtab* pVtab) { return *reinterpret_cast<VirtualTable*>(pVtab); }

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string Schema(const std::vector<quoril::FieldInfo>& fields) {
  std::string sql = "CREATE TABLE x(";
  for (const quoril::FieldInfo& field : fields) sql += Quoted(field.name) + " " + ColumnType(field) + ", ";
  return sql + "_recno INTEGER HIDDEN, _deleted INTEGER HIDDEN)";
}

std::unique_ptr<VirtualTable> OpenTable(sqlite3* db, int argc, const char* const* argv) {
  auto vt = std::make_unique<VirtualTable>();
  vt->args = ParseModuleArguments(argc, argv, DatabaseFolder(sqlite3_db_filename(db, "main")));
  quoril::OpenOptions options;
  options.shared = vt->args.shared;
  options.readOnly = !vt->args.writable;
  options.codePage = vt->args.encoding;
  options.utf8 = true;
  options.alias = NextAlias();
  vt->table = ProcessRuntime().Open(vt->args.file, options);
  for (const std::string& index : vt->args.indexes) vt->table->OpenIndex(index);
  vt->fields = vt->table->Fields();
  vt->indexes = ColumnIndexes(*vt->table, vt->fields);
  const std::string page = vt->args.encoding.empty() ? vt->table->CodePage() : vt->args.encoding;
  vt->codePage = std::make_unique<quoril::TextConverter>(page);
  return vt;
}

// SQLite's own arguments (module, database, table) and no others: the quick look.
constexpr int kQuickLookArgs = 3;

int Connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** ppVtab, char** pzErr) {
  return Guarded(pzErr, [&] {
    std::unique_ptr<VirtualTable> vt;
    std::string schema;
    if (argc == kQuickLookArgs) {
      vt = std::make_unique<VirtualTable>();
      vt->quickLook = true;
      vt->baseFolder = DatabaseFolder(sqlite3_db_filename(db, "main"));
      schema = QuickLookSchema();
    } else {
      vt = OpenTable(db, argc, argv);
      schema = Schema(vt->fields);
    }
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) throw SqlError("quoril: the table's fields make no SQL table: " + std::string(sqlite3_errmsg(db)), rc);
    *ppVtab = &vt.release()->base;
    return SQLITE_OK;
  });
}

int Disconnect(sqlite3_vtab* pVtab) {
  std::unique_ptr<VirtualTable> vt(&TableOf(pVtab));
  char* ignored = nullptr;
  // Close reports what it could not write; SQLite has no way to hear it here.
  Guarded(&ignored, [&] {
    if (vt->table) vt->table->Close();
    return SQLITE_OK;
  });
  sqlite3_free(ignored);
  auto lock = ProcessLock();
  sqlite3_free(vt->base.zErrMsg);
  vt.reset();
  return SQLITE_OK;
}

int BestIndexMethod(sqlite3_vtab* pVtab, sqlite3_index_info* info) {
  return Guarded(&pVtab->zErrMsg, [&] {
    VirtualTable& vt = TableOf(pVtab);
    return vt.quickLook ? QuickLookBestIndex(info) : BestIndex(vt, info);
  });
}

int Begin(sqlite3_vtab*) { return SQLITE_OK; }

// The changes of a transaction reach the disk before SQLite commits.
int Sync(sqlite3_vtab* pVtab) {
  return Guarded(&pVtab->zErrMsg, [&] {
    VirtualTable& vt = TableOf(pVtab);
    if (vt.changed) vt.table->Flush();
    vt.changed = false;
    return SQLITE_OK;
  });
}

int Commit(sqlite3_vtab*) { return SQLITE_OK; }
int Rollback(sqlite3_vtab*) { return SQLITE_OK; }
int Rename(sqlite3_vtab*, const char*) { return SQLITE_OK; }

sqlite3_module MakeModule() {
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = Connect;
  m.xConnect = Connect;
  m.xBestIndex = BestIndexMethod;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = CursorOpen;
  m.xClose = CursorClose;
  m.xFilter = CursorFilter;
  m.xNext = CursorNext;
  m.xEof = CursorEof;
  m.xColumn = CursorColumn;
  m.xRowid = CursorRowid;
  m.xUpdate = Update;
  m.xBegin = Begin;
  m.xSync = Sync;
  m.xCommit = Commit;
  m.xRollback = Rollback;
  m.xRename = Rename;
  return m;
}

}  // namespace

const sqlite3_module* QuorilModule() {
  static const sqlite3_module module = MakeModule();
  return &module;
}

}  // namespace qsql
