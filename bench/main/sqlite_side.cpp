// SQLite's side of quoril-bench (sides.h): the C library, one file, the
// table t(key, name, born, grp, amount) and the index SQLite would use for
// each question (t_key on key, t_name on upper(name) || born, t_grp on grp),
// prepared statements, synchronous off, no journal and a 64 MiB cache.
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/main/sides.h"

namespace bench {

namespace {

// Performs the benchmark's operations through SQLite's C library on one file, bench.sqlite, in the
// workload's folder. Db owns a connection and Statement a prepared statement; both turn error
// codes into exceptions, and a Statement must be gone before its Db. SqliteSide keeps one
// connection, opened by Appends, and its other timed methods use it, so Appends has to run first.
// Each timed series there sits in one explicit transaction, while the shared run's reader and
// writer leave each statement to commit by itself.
constexpr int kBusyTimeoutMs = 10000;

// One connection, set up as every run of this program uses it.
class Db {
 public:
  explicit Db(const std::string& dir) {
    if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db_) != SQLITE_OK) Fail("open");
    // Reader and writer lock the same file. SQLite retries for up to ten seconds before reporting
    // it busy; without this, the first clash would end the run through Fail.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A negative cache_size is in KiB, a positive one in pages. 67108864 / 1024 gives -65536,
    // which is 64 MiB.
    Exec("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024));
    Exec("PRAGMA synchronous=OFF");
    // Without a journal a transaction still groups the work, but it cannot be rolled back.
    Exec("PRAGMA journal_mode=OFF");
  }
  // sqlite3_close refuses while a statement is not finalized, so a Statement is always declared
  // after its Db, in the same scope or an inner one.
  ~Db() { sqlite3_close(db_); }
  // A copy would close the same handle twice.
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  [[noreturn]] void Fail(const std::string& what) const {
    // The message belongs to the latest failed call on this connection, so it must be read before
    // another call is made.
    throw std::runtime_error("SQLite: " + what + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, reset after each step.
class Statement {
 public:
  Statement(Db& db, const char* sql) : db_(db) {
    // The length -1 makes SQLite read the text up to its terminating zero.
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr) != SQLITE_OK) db.Fail(sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Text(int n, const std::string& s) {
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the string must live
    // unchanged until the statement has run. Parameters count from 1, whereas Column counts from
    // 0.
    sqlite3_bind_text(stmt_, n, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  void Int(int n, int64_t v) { sqlite3_bind_int64(stmt_, n, v); }
  void Real(int n, double v) { sqlite3_bind_double(stmt_, n, v); }
  // Steps once: true for a row. Done: resets.
  bool Row() {
    const int rc = sqlite3_step(stmt_);
    // Anything but a row or a normal end throws, including a lock still held after the busy
    // timeout.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.Fail("step");
    return rc == SQLITE_ROW;
  }
  // For statements that return no rows. The reset afterwards is what allows new values to be bound
  // for the next run.
  void Run() {
    (void)Row();
    Reset();
  }
  // A stepped statement cannot be bound again until it is reset. The reset also ends a query that
  // was left before its last row.
  void Reset() { sqlite3_reset(stmt_); }
  double Column(int n) const { return sqlite3_column_double(stmt_, n); }

 private:
  Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("SQLite: ") + what);
}

// Runs the prepared INSERT INTO t VALUES(?1 .. ?5) for row.
void InsertRow(Statement& insert, const Row& row) {
  insert.Text(1, row.key);
  insert.Text(2, row.name);
  insert.Text(3, row.born);
  insert.Text(4, row.grp);
  insert.Real(5, row.amount);
  insert.Run();
}

class SqliteSide : public Side {
 public:
  const char* Name() const override { return "SQLite"; }

  double Appends(const Workload& w) override {
    // Removes the file of an earlier run, so that CREATE TABLE does not meet an existing t. A
    // missing file is fine, as the result is not looked at.
    std::remove((w.dir + "/bench.sqlite").c_str());
    Open(w);
    db_->Exec("CREATE TABLE t(key TEXT, name TEXT, born TEXT, grp TEXT, amount REAL)");
    // Created before the rows go in, so the timed inserts also maintain the index, as on the
    // QUORIL side.
    db_->Exec("CREATE INDEX t_key ON t(key)");
    Statement insert(*db_, "INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)");
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    InsertAll(w, insert);
    db_->Exec("COMMIT");
    return Since(start);
  }

  double BuildKeyIndex(const Workload&) override {
    // Appends already made t_key, and the name must be free before it is built again. The drop
    // happens before Build starts its clock.
    db_->Exec("DROP INDEX t_key");
    return Build("CREATE INDEX t_key ON t(key)");
  }
  double BuildCompoundIndex(const Workload&) override {
    return Build("CREATE INDEX t_name ON t(upper(name) || born)");
  }
  void BuildGroupIndex(const Workload&) override { (void)Build("CREATE INDEX t_grp ON t(grp)"); }

  double Seeks(const Workload& w) override {
    Statement select(*db_, "SELECT amount FROM t WHERE key = ?1");
    const auto start = std::chrono::steady_clock::now();
    // One transaction around the series takes the read lock once and not anew for each seek.
    db_->Exec("BEGIN");
    size_t found = 0;
    double sum = 0;
    for (const std::string& key : w.targets) {
      select.Text(1, key);
      // Reads just the first match; the reset below drops any others.
      if (select.Row()) {
        ++found;
        sum += select.Column(0);
      }
      select.Reset();
    }
    db_->Exec("COMMIT");
    const double seconds = Since(start);
    Require(found == w.targets.size() && sum != 0, "a seek did not find its key");
    return seconds;
  }

  double ScanInKeyOrder(const Workload& w) override {
    // INDEXED BY makes preparation fail if t_key cannot be used, so the scan cannot quietly become
    // a table read followed by a sort.
    Statement select(*db_, "SELECT amount FROM t INDEXED BY t_key ORDER BY key");
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    size_t n = 0;
    double sum = 0;
    while (select.Row()) {
      sum += select.Column(0);
      ++n;
    }
    select.Reset();
    db_->Exec("COMMIT");
    const double seconds = Since(start);
    Require(n == w.rows.size() && sum != 0, "the scan did not see every record");
    return seconds;
  }

  double AppendsNoIndex(const Workload& w) override {
    db_->Exec("CREATE TABLE plain(key TEXT, name TEXT, born TEXT, grp TEXT, amount REAL)");
    Statement insert(*db_, "INSERT INTO plain VALUES(?1, ?2, ?3, ?4, ?5)");
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    InsertAll(w, insert);
    db_->Exec("COMMIT");
    return Since(start);
  }

  double AppendsBatched(const Workload& w, bool withIndex) override {
    // With an index the table is batched_key and its index batched_key_key. The suffix is needed
    // because SQLite does not let an index share a table's name.
    const std::string table = withIndex ? "batched_key" : "batched_plain";
    db_->Exec("CREATE TABLE " + table + "(key TEXT, name TEXT, born TEXT, grp TEXT, amount REAL)");
    if (withIndex) db_->Exec("CREATE INDEX " + table + "_key ON " + table + "(key)");
    const std::string sql = "INSERT INTO " + table + " VALUES(?1, ?2, ?3, ?4, ?5)";
    Statement insert(*db_, sql.c_str());
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    InsertAll(w, insert);
    db_->Exec("COMMIT");
    return Since(start);
  }

  void BuildBornIndex(const Workload&) override { (void)Build("CREATE INDEX t_born ON t(born)"); }

  double RangeCounts(const Workload& w) override {
    Statement count(*db_, "SELECT count(*) FROM t WHERE key BETWEEN ?1 AND ?2");
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    bool right = true;
    for (const KeyRange& range : w.ranges) {
      count.Text(1, range.top);
      count.Text(2, range.bottom);
      // Row comes first because Column needs a current row, and right comes last so that each
      // range is counted even after a miss. BETWEEN includes both ends.
      right = count.Row() && count.Column(0) == range.keys && right;
      count.Reset();
    }
    db_->Exec("COMMIT");
    const double seconds = Since(start);
    Require(right, "a range count missed keys");
    return seconds;
  }

  std::string CheckCommand(const Workload& w, const std::string&) const override {
    // The pipeline's exit status is that of grep, which is 0 only when some output line is exactly
    // "ok".
    return "sqlite3 '" + w.dir + "/bench.sqlite' 'PRAGMA integrity_check' | grep -qx ok";
  }

  std::string ImportCommand(const Workload& w, const std::string&, const std::string& csv) const override {
    // Imports into a separate database file. Since t does not exist there, .import creates it and
    // takes the column names from the first CSV row.
    return "sqlite3 -csv '" + w.dir + "/imported.sqlite' '.import \"" + csv + "\" t'";
  }

  double ChangeKeys(const Workload& w) override {
    // A rowid can stand for a record number because t is filled in order from empty: w.rows[0]
    // gets rowid 1, w.rows[1] gets 2.
    return ApplyChanges("UPDATE t SET key = ?1 WHERE rowid = ?2", w.keyChanges);
  }
  double ChangeGroups(const Workload& w) override {
    return ApplyChanges("UPDATE t SET grp = ?1 WHERE rowid = ?2", w.grpChanges);
  }

 private:
  void Open(const Workload& w) { db_ = std::make_unique<Db>(w.dir); }

  static void InsertAll(const Workload& w, Statement& insert) {
    for (const Row& row : w.rows) InsertRow(insert, row);
  }

  double Build(const char* sql) {
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    db_->Exec(sql);
    db_->Exec("COMMIT");
    return Since(start);
  }

  double ApplyChanges(const char* sql, const std::vector<Change>& changes) {
    Statement update(*db_, sql);
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    for (const Change& change : changes) {
      update.Text(1, change.value);
      update.Int(2, change.recNo);
      update.Run();
    }
    // The commit is inside the time, so the series is charged for finishing its writes.
    db_->Exec("COMMIT");
    return Since(start);
  }

  // Null until Appends opens the connection.
  std::unique_ptr<Db> db_;
};

}  // namespace

std::unique_ptr<Side> MakeSqliteSide() { return std::make_unique<SqliteSide>(); }

MixedCosts SqliteMixedDay(const Workload& w, uint32_t ops) {
  // The file is not removed first, so the folder must not already hold a bench.sqlite with a table
  // t.
  Db db(w.dir);
  db.Exec("CREATE TABLE t(key TEXT, name TEXT, born TEXT, grp TEXT, amount REAL)");
  {
    Statement insert(db, "INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)");
    db.Exec("BEGIN");
    for (const Row& row : w.rows) InsertRow(insert, row);
    // Each piece completes a CREATE INDEX statement. The indexes are built after the rows are
    // loaded, in the same untimed transaction.
    for (const char* index : {"t_key ON t(key)", "t_name ON t(name)", "t_born ON t(born)", "t_grp ON t(grp)",
                              "t_amount ON t(amount)", "t_compound ON t(upper(name) || born)"}) {
      db.Exec(std::string("CREATE INDEX ") + index);
    }
    db.Exec("COMMIT");
  }
  Statement update(db, "UPDATE t SET name = ?1, amount = ?2 WHERE rowid = ?3");
  Statement remove(db, "DELETE FROM t WHERE rowid = ?1");
  Statement insert(db, "INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)");
  const std::vector<MixedOp> day = MixedOps(static_cast<uint32_t>(w.rows.size()), ops);
  double seconds[3] = {};
  uint32_t done[3] = {};
  // One transaction spans the whole day, and its closing COMMIT falls outside the three sums.
  db.Exec("BEGIN");
  for (const MixedOp& op : day) {
    const Row& row = w.rows[op.row];
    const auto start = std::chrono::steady_clock::now();
    switch (op.kind) {
      case MixedKind::kUpdate:
        update.Text(1, row.name);
        update.Real(2, row.amount);
        update.Int(3, op.recNo);
        // An update or deletion that matches no row still ends normally and is counted.
        update.Run();
        break;
      case MixedKind::kDelete:
        remove.Int(1, op.recNo);
        remove.Run();
        break;
      case MixedKind::kAppend:
        InsertRow(insert, row);
        break;
    }
    // The kind's number selects the slot, so the returned order depends on update, delete and
    // append being 0, 1 and 2.
    const auto kind = static_cast<size_t>(op.kind);
    seconds[kind] += Since(start);
    ++done[kind];
  }
  db.Exec("COMMIT");
  auto micros = [&](size_t kind) { return done[kind] == 0 ? 0.0 : seconds[kind] * 1e6 / done[kind]; };
  return {micros(0), micros(1), micros(2)};
}

uint64_t SqliteReader(const std::string& dir, const std::vector<std::string>& targets, WallClock::time_point start,
                      WallClock::time_point end) {
  Db db(dir);
  Statement select(db, "SELECT amount FROM t WHERE key = ?1");
  // Opening and preparing come before the wait, so the window holds only seeks.
  std::this_thread::sleep_until(start);
  uint64_t ops = 0;
  double sum = 0;
  while (WallClock::now() < end) {
    select.Text(1, targets[ops % targets.size()]);
    if (select.Row()) sum += select.Column(0);
    // With no BEGIN, each SELECT holds its own read lock. Resetting releases it, which gives the
    // writer its chance between two seeks.
    select.Reset();
    ++ops;
  }
  // Single misses are allowed while the writer changes keys, but a run that read no amounts at all
  // throws.
  Require(sum != 0, "the reader found nothing");
  return ops;
}

uint64_t SqliteWriter(const std::string& dir, uint32_t records, uint64_t seed, WallClock::time_point start,
                      WallClock::time_point end) {
  Db db(dir);
  Statement update(db, "UPDATE t SET key = ?1 WHERE rowid = ?2");
  std::this_thread::sleep_until(start);
  uint64_t ops = 0;
  while (WallClock::now() < end) {
    // change lives until the end of the turn, which Text needs because the bound string is not
    // copied.
    const Change change = DrawnChange(seed, ops, records);
    update.Text(1, change.value);
    update.Int(2, change.recNo);
    // Commits by itself and may wait for the reader's lock. A failure throws before the count goes
    // up, so ops holds finished updates only.
    update.Run();
    ++ops;
  }
  return ops;
}

}  // namespace bench
