// Record updates through DtxUpdateOrder on one order of 10-byte keys with a
// FOR condition: random appends (inserts), key changes (a delete and an
// insert) and records leaving or entering the condition (deletes and
// inserts), mixed so that the tree keeps about the size given as the first
// argument. Reports updates per second ("ops/s"). Build it in Release.
//
// The second argument is the number of key values the records draw from:
// BM_RandomUpdates gives nearly every record a key of its own;
// BM_RandomUpdatesEqualKeys gives each key value about four records, so
// that the old-key search meets equal keys of other records;
// BM_RandomUpdatesFewKeys draws from four key values, so that every search
// for a record's entry meets a run of about a quarter of the order.
//
// The work area, the fake table and the hand-written index file are those
// of the index tests (tests/support/index_harness.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/index_harness.h"

namespace {

using index_test::IndexHarness;
using index_test::IndexDef;

constexpr uint32_t kKeyLen = 10;
constexpr uint32_t kSeed = 20240601;

std::string KeyOf(uint32_t v) {
  char text[kKeyLen + 1];
  std::snprintf(text, sizeof text, "%010u", v);
  return std::string(text, kKeyLen);
}

// One order over a fake table whose records carry random keys.
class UpdateLoad {
 public:
  UpdateLoad(uint32_t entries, uint32_t keyValues)
      : harness_(std::string(kKeyLen, ' ')), target_(entries), keyValues_(keyValues), rng_(kSeed) {
    IndexDef def;
    def.uiKeyLen = kKeyLen;
    def.forText = index_test::kForText;
    ok_ = harness_.Ready() && harness_.Create(dir_ / "bench.ntx", def) == 0;
    while (ok_ && live_.size() < target_) ok_ = Append();
  }

  bool Ok() const { return ok_ && harness_.errors.empty(); }

  // One random update; false when the driver reported a failure.
  bool Step() {
    const uint32_t roll = Pick(100);
    if (live_.size() < target_ && roll < 50) return Append();
    if (roll < 60 && !out_.empty()) return Enter();
    if (roll < 80) return Leave();
    return ChangeKey();
  }

 private:
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  std::string RandomKey() { return KeyOf(Pick(keyValues_)); }

  bool Append() {
    const uint32_t r = harness_.RecordCount() + 1;
    harness_.SetRecord(r, RandomKey(), true);
    live_.push_back(r);
    return harness_.UpdateOrder(1, r, 1) == 0;
  }

  // Announces a change of record r, as GoHot does.
  bool Begin(uint32_t r) {
    harness_.Position(r);
    return harness_.KnowKey(1, r) == 0;
  }

  // Takes the record at index i of from out and appends it to to.
  static uint32_t Move(std::vector<uint32_t>* from, std::vector<uint32_t>* to, uint32_t i) {
    const uint32_t r = (*from)[i];
    (*from)[i] = from->back();
    from->pop_back();
    to->push_back(r);
    return r;
  }

  bool Leave() {
    const uint32_t r = Move(&live_, &out_, Pick(static_cast<uint32_t>(live_.size())));
    if (!Begin(r)) return false;
    harness_.Record(r).fFor = false;
    return harness_.UpdateOrder(1, r, 0) == 0;
  }

  bool Enter() {
    const uint32_t r = Move(&out_, &live_, Pick(static_cast<uint32_t>(out_.size())));
    if (!Begin(r)) return false;
    harness_.Record(r).fFor = true;
    return harness_.UpdateOrder(1, r, 0) == 0;
  }

  bool ChangeKey() {
    const uint32_t r = live_[Pick(static_cast<uint32_t>(live_.size()))];
    if (!Begin(r)) return false;
    harness_.Record(r).key = RandomKey();
    return harness_.UpdateOrder(1, r, 0) == 0;
  }

  test_support::ScratchDir dir_;
  IndexHarness harness_;
  uint32_t target_;
  uint32_t keyValues_;
  std::mt19937 rng_;
  std::vector<uint32_t> live_;  // records inside the FOR condition
  std::vector<uint32_t> out_;   // records outside it
  bool ok_ = false;
};

void RunUpdates(benchmark::State& state, uint32_t keyValues) {
  UpdateLoad load(static_cast<uint32_t>(state.range(0)), keyValues);
  if (!load.Ok()) {
    state.SkipWithError("the index could not be built");
    return;
  }
  for (auto _ : state) {
    if (!load.Step()) {
      state.SkipWithError("an update failed");
      return;
    }
  }
  if (!load.Ok()) state.SkipWithError("the driver raised an error");
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr uint32_t kDistinctKeyValues = 2000000000;
constexpr uint32_t kRecordsPerKeyValue = 4;

void BM_RandomUpdates(benchmark::State& state) { RunUpdates(state, kDistinctKeyValues); }

void BM_RandomUpdatesEqualKeys(benchmark::State& state) {
  RunUpdates(state, static_cast<uint32_t>(state.range(0)) / kRecordsPerKeyValue);
}

// Four key values in all: every change meets a run of about a quarter of
// the order's entries under the record's old key.
constexpr uint32_t kFewKeyValues = 4;

void BM_RandomUpdatesFewKeys(benchmark::State& state) { RunUpdates(state, kFewKeyValues); }

BENCHMARK(BM_RandomUpdates)->Arg(1000)->Arg(100000);
BENCHMARK(BM_RandomUpdatesEqualKeys)->Arg(1000)->Arg(100000);
BENCHMARK(BM_RandomUpdatesFewKeys)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
