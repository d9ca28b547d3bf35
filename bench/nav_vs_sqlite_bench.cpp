// Moving in key order through the C++ API against SQLite's C library, on
// the same 1,000,000 records: 100,000 random exact seeks, and a full scan in
// key order, each reading a column that only the record holds (so both
// sides visit the record, not just the index).
//
// Both sides hold a table of (KEY text of 10 characters, AMOUNT number) and
// an index on KEY, in files of a fresh temporary folder, built once before
// the first benchmark: ours by appending through the API with the index
// open (the driver inserts each key), SQLite's in one transaction. Both use
// a 16 MiB page cache. SQLite's statements are prepared once and every run
// is one transaction. Build in Release (make bench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "ntxfile/header.h"
#include "tests/support/index_harness.h"

namespace {

constexpr uint32_t kRecords = 1'000'000;
constexpr uint32_t kSeeks = 100'000;
constexpr uint32_t kKeyLen = 10;
constexpr uint64_t kCacheBytes = 16u << 20;  // both sides
constexpr uint32_t kSeed = 20240601;

std::string KeyOf(uint32_t v) {
  char text[kKeyLen + 1];
  std::snprintf(text, sizeof text, "%010u", v);
  return std::string(text, kKeyLen);
}

// The data, both stores, and the seek targets, made once.
class Load {
 public:
  Load() {
    std::mt19937 rng(kSeed);
    keys_.reserve(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) keys_.push_back(KeyOf(static_cast<uint32_t>(rng())));
    std::uniform_int_distribution<uint32_t> pick(0, kRecords - 1);
    for (uint32_t i = 0; i < kSeeks; ++i) targets_.push_back(keys_[pick(rng)]);
    ok_ = !dir_.path().empty() && BuildQuoril() && BuildSqlite();
  }
  ~Load() {
    sqlite3_close(db_);
  }

  bool Ok() const { return ok_; }
  quoril::Table& Table() const { return *table_; }
  sqlite3* Db() const { return db_; }
  const std::vector<std::string>& Targets() const { return targets_; }

 private:
  bool BuildQuoril() {
    index_test::IndexDef def;
    def.uiKeyLen = kKeyLen;
    std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
    std::memcpy(image.data() + kHeaderKeyExpr, "KEY", 4);
    const std::string index = dir_ / "bench.ntx";
    if (!index_test::WriteWholeFile(index, image)) return false;
    quoril::RuntimeOptions options;
    options.cacheBytes = kCacheBytes;
    runtime_ = std::make_unique<quoril::Runtime>(options);
    try {
      table_ = runtime_->Create(dir_ / "bench.dbf", {{"KEY", 'C', kKeyLen, 0}, {"AMOUNT", 'N', 10, 2}});
      table_->OpenIndex(index);
      for (uint32_t i = 0; i < kRecords; ++i) {
        table_->Append();
        table_->Put(0, quoril::Value::Text(keys_[i]));
        table_->Put(1, quoril::Value::Number(i * 0.25));
      }
      table_->Commit();
    } catch (const quoril::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return false;
    }
    return true;
  }

  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  bool BuildSqlite() {
    const std::string path = dir_ / "bench.sqlite";
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return false;
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024);
    if (!Exec(cache.c_str()) || !Exec("CREATE TABLE t(key TEXT, amount REAL)") || !Exec("BEGIN")) return false;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO t(key, amount) VALUES(?1, ?2)", -1, &insert, nullptr) != SQLITE_OK) {
      return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < kRecords && ok; ++i) {
      sqlite3_bind_text(insert, 1, keys_[i].data(), static_cast<int>(kKeyLen), SQLITE_STATIC);
      sqlite3_bind_double(insert, 2, i * 0.25);
      ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    return ok && Exec("CREATE INDEX t_key ON t(key)") && Exec("COMMIT");
  }

  test_support::ScratchDir dir_;
  std::vector<std::string> keys_;
  std::vector<std::string> targets_;
  std::unique_ptr<quoril::Runtime> runtime_;
  std::unique_ptr<quoril::Table> table_;
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

Load* Ready(benchmark::State& state) {
  static Load* load = new Load;  // lives to the end of the run
  if (load->Ok()) return load;
  state.SkipWithError("the tables could not be built");
  return nullptr;
}

// A prepared statement, finalized at the end of the benchmark.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

void BM_QuorilExactSeeks(benchmark::State& state) {
  Load* load = Ready(state);
  if (load == nullptr) return;
  quoril::Table& t = load->Table();
  for (auto _ : state) {
    uint32_t found = 0;
    double sum = 0;
    for (const std::string& key : load->Targets()) {
      if (t.Seek(quoril::Value::Text(key))) {
        ++found;
        sum += t.Get(1).number;
      }
    }
    benchmark::DoNotOptimize(sum);
    if (found != kSeeks) state.SkipWithError("a seek did not find its key");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_QuorilExactSeeks)->Unit(benchmark::kMillisecond);

void BM_SqliteExactSeeks(benchmark::State& state) {
  Load* load = Ready(state);
  if (load == nullptr) return;
  Statement begin(load->Db(), "BEGIN"), commit(load->Db(), "COMMIT");
  Statement select(load->Db(), "SELECT amount FROM t WHERE key = ?1");
  if (!begin.Ok() || !commit.Ok() || !select.Ok()) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    uint32_t found = 0;
    double sum = 0;
    sqlite3_step(begin.get());
    sqlite3_reset(begin.get());
    for (const std::string& key : load->Targets()) {
      sqlite3_bind_text(select.get(), 1, key.data(), static_cast<int>(kKeyLen), SQLITE_STATIC);
      if (sqlite3_step(select.get()) == SQLITE_ROW) {
        ++found;
        sum += sqlite3_column_double(select.get(), 0);
      }
      sqlite3_reset(select.get());
    }
    sqlite3_step(commit.get());
    sqlite3_reset(commit.get());
    benchmark::DoNotOptimize(sum);
    if (found != kSeeks) state.SkipWithError("a seek did not find its key");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_SqliteExactSeeks)->Unit(benchmark::kMillisecond);

void BM_QuorilScanInKeyOrder(benchmark::State& state) {
  Load* load = Ready(state);
  if (load == nullptr) return;
  for (auto _ : state) {
    uint32_t n = 0;
    double sum = 0;
    for (quoril::Table& rec : load->Table().InOrder()) {
      sum += rec.Get(1).number;
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    if (n != kRecords) state.SkipWithError("the scan did not see every record");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QuorilScanInKeyOrder)->Unit(benchmark::kMillisecond);

void BM_SqliteScanInKeyOrder(benchmark::State& state) {
  Load* load = Ready(state);
  if (load == nullptr) return;
  Statement begin(load->Db(), "BEGIN"), commit(load->Db(), "COMMIT");
  Statement select(load->Db(), "SELECT amount FROM t INDEXED BY t_key ORDER BY key");
  if (!begin.Ok() || !commit.Ok() || !select.Ok()) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    uint32_t n = 0;
    double sum = 0;
    sqlite3_step(begin.get());
    sqlite3_reset(begin.get());
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
      sum += sqlite3_column_double(select.get(), 0);
      ++n;
    }
    sqlite3_reset(select.get());
    sqlite3_step(commit.get());
    sqlite3_reset(commit.get());
    benchmark::DoNotOptimize(sum);
    if (n != kRecords) state.SkipWithError("the scan did not see every record");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteScanInKeyOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
