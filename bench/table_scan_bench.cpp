// Sequential scans of a 1,000,000-record table (host/dbf): records per
// second, and the system calls per record that the table's I/O counters
// show (a scan must read many records per RtRead, not one per record).
// Then jumps to records in random order, as moves in key order make them:
// each reads its own record, not a whole buffer of records around it.
// The table is created once, in a fresh temporary folder, before the runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/dates.h"
#include "host/dbf/table.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kRecords = 1'000'000;

// The temporary folder and the table in it, made on first use.
class ScanTable {
 public:
  static const ScanTable& Get() {
    static ScanTable table;
    return table;
  }
  const std::string& Path() const { return path_; }
  bool Ready() const { return fReady_; }
  ~ScanTable() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  ScanTable() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quoril_scan_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    path_ = dir_ + "/scan.dbf";
    const std::vector<DbfFieldDef> defs = {
        {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    DbfTable t;
    if (t.Create(path_, defs) != 0) return;
    const uint32_t day = DayNumberFromCivil(2000, 1, 1);
    for (uint32_t k = 1; k <= kRecords; ++k) {
      if (t.Append() != 0 || t.PutText(0, "NAME" + std::to_string(k)) != 0 ||
          t.PutNumber(1, k * 0.25) != 0 || t.PutDate(2, day + k % 3650) != 0 ||
          t.PutLogical(3, k % 2 ? DbfLogical::kTrue : DbfLogical::kFalse) != 0) {
        return;
      }
    }
    fReady_ = t.Close() == 0;
  }
  std::string dir_;
  std::string path_;
  bool fReady_ = false;
};

// Opens the table, walks every record with Skip(1) reading one number, and
// reports records/s and the system calls per record.
void ScanWith(benchmark::State& state, bool fShared) {
  const ScanTable& table = ScanTable::Get();
  if (!table.Ready()) {
    state.SkipWithError("the scan table could not be created");
    return;
  }
  DbfIoCounters io;
  uint64_t records = 0;
  for (auto _ : state) {
    DbfTable t;
    DbfOpenOptions options;
    options.fShared = fShared;
    options.fReadOnly = true;
    if (t.Open(table.Path(), options) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    double sum = 0;
    while (!t.AtEnd()) {
      double amount = 0;
      if (t.GetNumber(1, &amount) != 0 || t.Skip(1) != 0) {
        state.SkipWithError("scan failed");
        return;
      }
      sum += amount;
      ++records;
    }
    benchmark::DoNotOptimize(sum);
    io.ulReads += t.IoCounters().ulReads;
    io.ulSeeks += t.IoCounters().ulSeeks;
  }
  state.SetItemsProcessed(static_cast<int64_t>(records));
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["reads/record"] = static_cast<double>(io.ulReads) / static_cast<double>(records);
  state.counters["records/read"] = static_cast<double>(records) / static_cast<double>(io.ulReads);
  state.counters["seeks"] =
      static_cast<double>(io.ulSeeks) / static_cast<double>(state.iterations());
}

void BM_ScanExclusive(benchmark::State& state) { ScanWith(state, false); }
void BM_ScanShared(benchmark::State& state) { ScanWith(state, true); }

BENCHMARK(BM_ScanExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanShared)->Unit(benchmark::kMillisecond);

constexpr uint32_t kJumps = 1'000'000;
constexpr uint32_t kJumpSeed = 20240601;

// GoTo of kJumps records drawn at random, reading one number from each.
void BM_RandomJumps(benchmark::State& state) {
  const ScanTable& table = ScanTable::Get();
  if (!table.Ready()) {
    state.SkipWithError("the scan table could not be created");
    return;
  }
  std::mt19937 rng(kJumpSeed);
  std::uniform_int_distribution<uint32_t> record(1, kRecords);
  std::vector<uint32_t> targets(kJumps);
  for (uint32_t& r : targets) r = record(rng);
  DbfTable t;
  DbfOpenOptions options;
  options.fReadOnly = true;
  if (t.Open(table.Path(), options) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  uint64_t jumps = 0;
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t r : targets) {
      double amount = 0;
      if (t.GoTo(r) != 0 || t.GetNumber(1, &amount) != 0) {
        state.SkipWithError("jump failed");
        return;
      }
      sum += amount;
    }
    benchmark::DoNotOptimize(sum);
    jumps += kJumps;
  }
  state.SetItemsProcessed(static_cast<int64_t>(jumps));
  state.counters["reads/jump"] = static_cast<double>(t.IoCounters().ulReads) / static_cast<double>(jumps);
}
BENCHMARK(BM_RandomJumps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
