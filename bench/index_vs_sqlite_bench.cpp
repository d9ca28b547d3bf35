// Creating an index through the API against SQLite's CREATE INDEX, on the
// same generated table of 1,000,000 records (KEY C 10 random letters and
// digits, NAME C 20 mixed-case, BORN D, AMOUNT N 10.2), with the key KEY and
// with UPPER(NAME)+DTOS(BORN) (SQLite: upper(name) || born, the same bytes).
//
// Ours is timed end to end as `quoril index` runs it: open the table,
// CreateIndex (read, sort, write every page), close (flush and commit).
// SQLite's is the CREATE INDEX statement alone, on a table it has in its
// own file; the index is dropped between runs outside the timing. Both
// commit to disk (SQLite's default synchronous mode, our Flush). Wall-clock
// time: our sort runs on every core.
//
// After the benchmarks, the program runs itself again with
// --peak-build=10000000: a fresh process writes a table of 10,000,000
// records, builds the KEY index under a 64 MiB sort budget (runs spill to
// disk and are merged) and prints the time and its peak resident size.
// Build in Release (make bench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "tests/support/index_harness.h"

namespace {

constexpr uint32_t kRecords = 1'000'000;
constexpr uint32_t kPeakRecords = 10'000'000;
constexpr uint64_t kPeakSortBudget = uint64_t{64} << 20;
constexpr uint32_t kSeed = 20240601;
constexpr const char* kExpressionKey = "UPPER(NAME)+DTOS(BORN)";

// The table's fields: the widths of the record after its deleted flag.
constexpr uint32_t kKeyLen = 10, kNameLen = 20, kBornLen = 8, kAmountLen = 10;
constexpr uint32_t kRecordSize = 1 + kKeyLen + kNameLen + kBornLen + kAmountLen;

struct Row {
  std::string key, name, born;  // born: YYYYMMDD
};

// Record number i's row, the same on every run.
class Rows {
 public:
  Row Next() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    Row row;
    for (uint32_t i = 0; i < kKeyLen; ++i) row.key += kChars[Draw() % (sizeof kChars - 1)];
    const uint32_t nameLen = 3 + Draw() % (kNameLen - 3);
    for (uint32_t i = 0; i < nameLen; ++i) row.name += kChars[Draw() % 52];
    row.name.resize(kNameLen, ' ');
    char born[kBornLen + 1];
    const unsigned year = 1920 + Draw() % 90, month = 1 + Draw() % 12, day = 1 + Draw() % 28;
    std::snprintf(born, sizeof born, "%04u%02u%02u", year, month, day);
    row.born = born;
    return row;
  }

 private:
  uint32_t Draw() { return static_cast<uint32_t>(rng_()); }
  std::mt19937 rng_{kSeed};
};

void PutU16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Writes the table file directly, in large writes; false when it cannot.
bool WriteTable(const std::string& path, uint32_t records) {
  struct Field {
    const char* name;
    char type;
    uint32_t len, dec;
  } const fields[] = {{"KEY", 'C', kKeyLen, 0}, {"NAME", 'C', kNameLen, 0}, {"BORN", 'D', kBornLen, 0},
                      {"AMOUNT", 'N', kAmountLen, 2}};
  const uint32_t headerSize = 32 + 32 * 4 + 1;
  std::string header(headerSize, '\0');
  header[0] = 0x03;
  header[1] = 124;  // 2024-01-01
  header[2] = header[3] = 1;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
  PutU16(header, 8, headerSize);
  PutU16(header, 10, kRecordSize);
  header[29] = 0x03;  // code page 1252
  for (int f = 0; f < 4; ++f) {
    std::memcpy(&header[32 + 32 * f], fields[f].name, std::strlen(fields[f].name));
    header[32 + 32 * f + 11] = fields[f].type;
    header[32 + 32 * f + 16] = static_cast<char>(fields[f].len);
    header[32 + 32 * f + 17] = static_cast<char>(fields[f].dec);
  }
  header[headerSize - 1] = 0x0D;
  std::ofstream out(path, std::ios::binary);
  out << header;
  Rows rows;
  std::string block;
  for (uint32_t r = 1; r <= records; ++r) {
    const Row row = rows.Next();
    char amount[kAmountLen + 1];
    std::snprintf(amount, sizeof amount, "%10.2f", (r % 100000) * 0.25);
    block += ' ' + row.key + row.name + row.born + amount;
    if (block.size() >= (1u << 20) || r == records) {
      out << block;
      block.clear();
    }
  }
  out << '\x1A';
  return static_cast<bool>(out);
}

// The 1,000,000-record table in both stores, made once.
class Load {
 public:
  Load() { ok_ = !dir_.path().empty() && WriteTable(Table(), kRecords) && BuildSqlite(); }
  ~Load() { sqlite3_close(db_); }
  bool Ok() const { return ok_; }
  std::string Table() const { return dir_.path() + "/bench.dbf"; }
  std::string Index() const { return dir_.path() + "/bench.ntx"; }
  quoril::Runtime& Runtime() { return runtime_; }
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  bool BuildSqlite() {
    const std::string path = dir_.path() + "/bench.sqlite";
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return false;
    if (!Exec("CREATE TABLE t(key TEXT, name TEXT, born TEXT, amount REAL)") || !Exec("BEGIN")) return false;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO t VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr) != SQLITE_OK) {
      return false;
    }
    Rows rows;
    bool ok = true;
    for (uint32_t r = 1; r <= kRecords && ok; ++r) {
      const Row row = rows.Next();
      sqlite3_bind_text(insert, 1, row.key.data(), static_cast<int>(row.key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.born.data(), static_cast<int>(row.born.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, (r % 100000) * 0.25);
      ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    return ok && Exec("COMMIT");
  }

  test_support::ScratchDir dir_;
  quoril::Runtime runtime_;
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

Load* Ready(benchmark::State& state) {
  static Load* load = new Load;  // lives to the end of the run
  if (load->Ok()) return load;
  state.SkipWithError("the tables could not be built");
  return nullptr;
}

void BM_QuorilIndex(benchmark::State& state, const char* key) {
  Load* load = Ready(state);
  if (load == nullptr) return;
  quoril::IndexOptions options;
  options.key = key;
  try {
    for (auto _ : state) {
      auto table = load->Runtime().Open(load->Table());
      table->CreateIndex(load->Index(), options);
      table->Close();
    }
    auto table = load->Runtime().Open(load->Table());
    table->OpenIndex(load->Index());
    if (table->KeyCount() != kRecords) state.SkipWithError("the index does not hold every record");
  } catch (const quoril::Error& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SqliteCreateIndex(benchmark::State& state, const char* columns) {
  Load* load = Ready(state);
  if (load == nullptr) return;
  const std::string create = std::string("CREATE INDEX i ON t(") + columns + ")";
  for (auto _ : state) {
    if (!load->Exec(create.c_str())) {
      state.SkipWithError("CREATE INDEX failed");
      return;
    }
    state.PauseTiming();
    (void)load->Exec("DROP INDEX i");
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_QuorilIndex, key10, "KEY")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SqliteCreateIndex, key10, "key")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_QuorilIndex, upper_name_dtos_born, kExpressionKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SqliteCreateIndex, upper_name_dtos_born, "upper(name) || born")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The large build in a process of its own, so that its peak resident size is its own.
int PeakBuild(uint32_t records) {
  test_support::ScratchDir dir;
  const std::string table = dir.path() + "/big.dbf";
  if (dir.path().empty() || !WriteTable(table, records)) {
    std::fprintf(stderr, "the %u-record table could not be written\n", records);
    return 1;
  }
  quoril::RuntimeOptions options;
  options.sortMemoryBytes = kPeakSortBudget;
  options.sortFolder = dir.path();
  quoril::Runtime runtime(options);
  const auto start = std::chrono::steady_clock::now();
  try {
    auto t = runtime.Open(table);
    quoril::IndexOptions index;
    index.key = "KEY";
    t->CreateIndex(dir.path() + "/big.ntx", index);
    if (t->KeyCount() != records) std::fprintf(stderr, "the index does not hold every record\n");
    t->Close();
  } catch (const quoril::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("build of %u records, key KEY, sort budget %llu MiB: %.2f s, peak resident size %.1f MiB\n", records,
              static_cast<unsigned long long>(kPeakSortBudget >> 20), seconds, usage.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kPeakFlag = "--peak-build=";
  if (argc == 2 && std::strncmp(argv[1], kPeakFlag, std::strlen(kPeakFlag)) == 0) {
    return PeakBuild(static_cast<uint32_t>(std::strtoul(argv[1] + std::strlen(kPeakFlag), nullptr, 10)));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  return std::system((std::string("'") + self + "' " + kPeakFlag + std::to_string(kPeakRecords)).c_str()) == 0 ? 0 : 1;
}
