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

constexpr int kBusyTimeoutMs = 10000;

// One connection, set up as every run of this program uses it.
class Db {
 public:
  explicit Db(const std::string& dir) {
    if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db_) != SQLITE_OK) Fail("open");
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    Exec("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024));
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=OFF");
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  [[noreturn]] void Fail(const std::string& what) const {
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
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr) != SQLITE_OK) db.Fail(sql);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Text(int n, const std::string& s) {
    sqlite3_bind_text(stmt_, n, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  void Int(int n, int64_t v) { sqlite3_bind_int64(stmt_, n, v); }
  void Real(int n, double v) { sqlite3_bind_double(stmt_, n, v); }
  // Steps once: true for a row. Done: resets.
  bool Row() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.Fail("step");
    return rc == SQLITE_ROW;
  }
  void Run() {
    (void)Row();
    Reset();
  }
  void Reset() { sqlite3_reset(stmt_); }
  double Column(int n) const { return sqlite3_column_double(stmt_, n); }

 private:
  Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("SQLite: ") + what);
}

class SqliteSide : public Side {
 public:
  const char* Name() const override { return "SQLite"; }

  double Appends(const Workload& w) override {
    std::remove((w.dir + "/bench.sqlite").c_str());
    Open(w);
    db_->Exec("CREATE TABLE t(key TEXT, name TEXT, born TEXT, grp TEXT, amount REAL)");
    db_->Exec("CREATE INDEX t_key ON t(key)");
    Statement insert(*db_, "INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)");
    const auto start = std::chrono::steady_clock::now();
    db_->Exec("BEGIN");
    for (const Row& row : w.rows) {
      insert.Text(1, row.key);
      insert.Text(2, row.name);
      insert.Text(3, row.born);
      insert.Text(4, row.grp);
      insert.Real(5, row.amount);
      insert.Run();
    }
    db_->Exec("COMMIT");
    return Since(start);
  }

  double BuildKeyIndex(const Workload&) override {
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
    db_->Exec("BEGIN");
    size_t found = 0;
    double sum = 0;
    for (const std::string& key : w.targets) {
      select.Text(1, key);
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

  double ChangeKeys(const Workload& w) override {
    return ApplyChanges("UPDATE t SET key = ?1 WHERE rowid = ?2", w.keyChanges);
  }
  double ChangeGroups(const Workload& w) override {
    return ApplyChanges("UPDATE t SET grp = ?1 WHERE rowid = ?2", w.grpChanges);
  }

 private:
  void Open(const Workload& w) { db_ = std::make_unique<Db>(w.dir); }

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
    db_->Exec("COMMIT");
    return Since(start);
  }

  std::unique_ptr<Db> db_;
};

}  // namespace

std::unique_ptr<Side> MakeSqliteSide() { return std::make_unique<SqliteSide>(); }

uint64_t SqliteReader(const std::string& dir, const std::vector<std::string>& targets, WallClock::time_point start,
                      WallClock::time_point end) {
  Db db(dir);
  Statement select(db, "SELECT amount FROM t WHERE key = ?1");
  std::this_thread::sleep_until(start);
  uint64_t ops = 0;
  double sum = 0;
  while (WallClock::now() < end) {
    select.Text(1, targets[ops % targets.size()]);
    if (select.Row()) sum += select.Column(0);
    select.Reset();
    ++ops;
  }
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
    const Change change = DrawnChange(seed, ops, records);
    update.Text(1, change.value);
    update.Int(2, change.recNo);
    update.Run();
    ++ops;
  }
  return ops;
}

}  // namespace bench
