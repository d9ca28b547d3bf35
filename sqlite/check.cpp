// quoril_check, an eponymous table-valued function, and quoril_version
// (check.h).
#include "sqlite/check.h"

#include <optional>
#include <string>
#include <vector>

#include "api/index_check.h"
#include "api/quoril.h"
#include "sqlite/arguments.h"
#include "sqlite/guard.h"
#include "sqlite/process.h"

namespace qsql {

namespace {

// Sets the hidden index columns in Schema and, through kColumns, how far BestIndex looks, so the
// two stay in step.
constexpr int kMaxIndexArgs = 8;
// The result columns, then the hidden argument columns: the table, then
// the index files.
enum CheckColumn { kFile, kSound, kItems, kKind, kRecord, kPage, kWords, kTableArg };
// kTableArg is 7, so this is 7 + 1 + 8 = 16: the results are columns 0 to 6, the table is 7 and
// the index files are 8 to 15.
constexpr int kColumns = kTableArg + 1 + kMaxIndexArgs;

// An unset kind marks a file without findings; Column then gives NULL for kind, record, page and
// words.
struct CheckRow {
  std::string file;
  bool sound = true;
  uint64_t items = 0;
  std::optional<std::string> kind;
  uint32_t record = 0, page = 0;
  std::string words;
};

struct CheckVtab : sqlite3_vtab {
  std::string baseFolder;
};

// base must stay the first member, since the methods cast between its address and the cursor's.
// Filter computes the rows in one go, and the other methods only walk them.
struct CheckCursor {
  sqlite3_vtab_cursor base{};
  std::vector<CheckRow> rows;
  size_t at = 0;
};

void AddReport(const quoril::CheckReport& report, std::vector<CheckRow>* pRows) {
  CheckRow row;
  row.file = report.path;
  row.sound = report.Sound();
  row.items = report.items;
  if (report.findings.empty()) {
    pRows->push_back(row);
    return;
  }
  // The one row is reused: file, sound and items repeat for each finding, while the other four
  // fields are overwritten on each pass. Three findings give three rows.
  for (const quoril::CheckFinding& finding : report.findings) {
    row.kind = finding.kind;
    row.record = finding.record;
    row.page = finding.page;
    row.words = finding.words;
    pRows->push_back(row);
  }
}

std::vector<CheckRow> RunCheck(const std::string& tablePath, const std::vector<std::string>& indexes) {
  quoril::OpenOptions options;
  options.shared = true;
  options.readOnly = true;
  options.lenient = true;
  options.utf8 = true;
  options.alias = NextAlias();
  quoril::Runtime& runtime = ProcessRuntime();
  std::unique_ptr<quoril::Table> table = runtime.Open(tablePath, options);
  runtime.TakeWarnings();  // the check reports the same problems as findings
  std::vector<CheckRow> rows;
  AddReport(quoril::CheckTable(*table), &rows);
  for (const std::string& index : indexes) {
    // Caught for each index, so one bad file becomes a row and the next ones are still checked. An
    // error from opening or checking the table is not caught here and fails the query through
    // Guarded.
    try {
      AddReport(quoril::CheckIndex(*table, index), &rows);
    } catch (const quoril::Error& e) {
      CheckRow row;
      row.file = index;
      row.sound = false;
      row.kind = "CannotOpen";
      row.words = e.what();
      rows.push_back(row);
    }
  }
  table->Close();
  return rows;
}

// The columns must stand in the order of CheckColumn, because SQLite passes their positions to
// BestIndex and Column. SQLite binds the function's arguments to the HIDDEN columns from left to
// right and leaves these out of SELECT *.
std::string Schema() {
  std::string sql =
      "CREATE TABLE x(file TEXT, sound INTEGER, items INTEGER, kind TEXT, record INTEGER, page INTEGER, words TEXT, "
      "tbl HIDDEN";
  for (int i = 1; i <= kMaxIndexArgs; ++i) sql += ", index" + std::to_string(i) + " HIDDEN";
  return sql + ")";
}

int Connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** ppVtab, char** pzErr) {
  return Guarded(pzErr, [&] {
    const int rc = sqlite3_declare_vtab(db, Schema().c_str());
    if (rc != SQLITE_OK) return rc;
    // The braces zero the SQLite part, so zErrMsg starts null and can be freed or replaced at any
    // time.
    auto* vt = new CheckVtab{};
    vt->baseFolder = DatabaseFolder(sqlite3_db_filename(db, "main"));
    *ppVtab = vt;
    return SQLITE_OK;
  });
}

int Disconnect(sqlite3_vtab* pVtab) {
  sqlite3_free(pVtab->zErrMsg);
  delete static_cast<CheckVtab*>(pVtab);
  return SQLITE_OK;
}

// The arguments are = constraints on the hidden columns: idxNum has one bit
// per argument given, in column order, and they come to xFilter in that order.
int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  int given = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    // Conditions on result columns, such as sound = 0, are passed over here and left for SQLite to
    // test on the rows.
    if (c.iColumn < kTableArg || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    // An argument whose value is not available in this join order rules the plan out; otherwise
    // the check would run without it.
    if (!c.usable) return SQLITE_CONSTRAINT;
    // A table and two index files are columns 7, 8 and 9, giving 1 | 2 | 4 = 7.
    given |= 1 << (c.iColumn - kTableArg);
  }
  int argv = 0;
  // Going by column puts the table before the index files in argv, in whatever order SQLite lists
  // the constraints.
  for (int column = kTableArg; column < kColumns; ++column) {
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      if (c.iColumn == column && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.usable) {
        info->aConstraintUsage[i].argvIndex = ++argv;
        // SQLite must not test the argument again: Column gives NULL for the hidden columns, so
        // the comparison would drop the rows.
        info->aConstraintUsage[i].omit = 1;
        break;
      }
    }
  }
  info->idxNum = given;
  info->estimatedCost = 1000;
  return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** ppCursor) {
  *ppCursor = &(new CheckCursor)->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cur) {
  delete reinterpret_cast<CheckCursor*>(cur);
  return SQLITE_OK;
}

std::string TextOf(sqlite3_value* value) {
  // The text is fetched before its length, as the call may convert the value to UTF-8 and change
  // its byte count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(sqlite3_value_bytes(value)));
}

int Filter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<CheckCursor*>(cur);
  auto* vt = static_cast<CheckVtab*>(cur->pVtab);
  return Guarded(&vt->zErrMsg, [&] {
    // Bit 0 stands for the table. With only index1 given, idxNum is 2 and argv[0] is an index
    // file, so argc alone would not tell.
    if ((idxNum & 1) == 0 || argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      throw SqlError("quoril_check: give the table first: quoril_check('people.dbf', 'byname.ntx', ...)");
    }
    std::vector<std::string> indexes;
    for (int i = 1; i < argc; ++i) {
      // A NULL index argument is skipped, not an error.
      if (sqlite3_value_type(argv[i]) != SQLITE_NULL) indexes.push_back(ResolvePath(TextOf(argv[i]), vt->baseFolder));
    }
    cursor->rows = RunCheck(ResolvePath(TextOf(argv[0]), vt->baseFolder), indexes);
    // SQLite may filter the same cursor again, as in a join, so the walk restarts with the new
    // rows.
    cursor->at = 0;
    return SQLITE_OK;
  });
}

int Next(sqlite3_vtab_cursor* cur) {
  ++reinterpret_cast<CheckCursor*>(cur)->at;
  return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cur) {
  const auto* cursor = reinterpret_cast<CheckCursor*>(cur);
  return cursor->at >= cursor->rows.size() ? 1 : 0;
}

void ResultText(sqlite3_context* context, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, since the next Filter replaces the rows that hold
  // it.
  sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

int Column(sqlite3_vtab_cursor* cur, sqlite3_context* context, int column) {
  const CheckRow& row = reinterpret_cast<CheckCursor*>(cur)->rows[reinterpret_cast<CheckCursor*>(cur)->at];
  switch (column) {
    case kFile: ResultText(context, row.file); break;
    case kSound: sqlite3_result_int(context, row.sound ? 1 : 0); break;
    case kItems: sqlite3_result_int64(context, static_cast<sqlite3_int64>(row.items)); break;
    case kKind:
      if (row.kind) ResultText(context, *row.kind);
      break;
    case kRecord:
      // Record 0 means the finding names no record and reads as NULL, as page 0 does below.
      if (row.kind && row.record != 0) sqlite3_result_int64(context, row.record);
      break;
    case kPage:
      if (row.kind && row.page != 0) sqlite3_result_int64(context, row.page);
      break;
    case kWords:
      if (row.kind) ResultText(context, row.words);
      break;
    default: break;  // the arguments read as NULL
  }
  return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* pRowid) {
  *pRowid = static_cast<sqlite3_int64>(reinterpret_cast<CheckCursor*>(cur)->at) + 1;
  // Rowids count from 1 within one run of the check and identify nothing beyond it.
  return SQLITE_OK;
}

sqlite3_module MakeModule() {
  // Methods left null are not offered; without xUpdate the table is read-only.
  sqlite3_module m{};
  m.iVersion = 1;
  m.xConnect = Connect;  // no xCreate: an eponymous-only module
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = Open;
  m.xClose = Close;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = Rowid;
  return m;
}

}  // namespace

const sqlite3_module* CheckModule() {
  // SQLite keeps the pointer it is given at registration, so the module must outlive the
  // connection; a static does.
  static const sqlite3_module module = MakeModule();
  return &module;
}

void VersionFunction(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_text(context, quoril::Version(), -1, SQLITE_STATIC);
}

}  // namespace qsql
