// Moving in key order over 1,000,000 records through the driver's methods,
// as a host calls them: 100,000 random exact seeks (slot 7), and a full scan
// in key order (go top, then the host's skip, slot 8, until the end; and
// the same with the driver's raw skip, slot 10). The table is a real DBF
// file with one 10-byte character field; its index is written empty and
// filled by the driver's own key insertion as the records are appended, all
// once before the first benchmark. Reports seeks or records per second.
// Build it in Release.
//
// The *TreeOnly variants do the same tree work with the driver's cursor
// alone (DtxSearch, DtxStep), without positioning the work area, so that the
// share of the parent's GoTo (reading the record) shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "abi/work_area.h"
#include "base/driver.h"
#include "host/runtime.h"
#include "host/table_driver/methods.h"
#include "ntxfile/header.h"
#include "tests/support/index_harness.h"
#include "tree/descend.h"
#include "tree/step.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kSeeks = 100000;
constexpr uint32_t kKeyLen = 10;
constexpr uint32_t kSeed = 20240601;

std::string KeyOf(uint32_t v) {
  char text[kKeyLen + 1];
  std::snprintf(text, sizeof text, "%010u", v);
  return std::string(text, kKeyLen);
}

ValueItem TextItem(const std::string& s) {
  ValueItem v{};
  v.uiType = kTypeString;
  v.uiLen = static_cast<uint32_t>(s.size());
  v.value.uData = reinterpret_cast<uintptr_t>(s.c_str());
  return v;
}

// The table and its index, built once.
class Load {
 public:
  Load() : rng_(kSeed) {
    Status st = 0;
    area_ = NewWorkArea(quoril::table::TableDriverMethods(), true, &st);
    ok_ = area_ != nullptr && CreateTable() && OpenIndex() && Fill();
  }

  bool Ok() const { return ok_; }
  WorkArea* Area() const { return area_; }
  const std::vector<std::string>& Keys() const { return keys_; }

  template <uint32_t Slot, class... Args>
  Status Call(Args... args) const {
    return CallMethod<Slot>(area_->pMethods, area_, args...);
  }

 private:
  bool CreateTable() {
    FieldDefinition def{};
    def.szName = "KEY";
    def.bType = 'C';
    def.uiLen = kKeyLen;
    if (Call<kSlotCreateFields>(static_cast<const FieldDefinition*>(&def), 1u) != 0) return false;
    const std::string path = dir_ / "bench.dbf";
    OpenInfo info{};
    info.szFileName = path.c_str();
    return Call<kSlotCreate>(&info) == 0;
  }
  bool OpenIndex() {
    index_test::IndexDef def;
    def.uiKeyLen = kKeyLen;
    std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
    std::memcpy(image.data() + kHeaderKeyExpr, "KEY", 4);
    const std::string path = dir_ / "bench.ntx";
    if (!index_test::WriteWholeFile(path, image)) return false;
    OrderInfo info{};
    return Call<kSlotOrderListAdd>(&info, path.c_str()) == 0;
  }
  bool Fill() {
    keys_.reserve(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
      keys_.push_back(KeyOf(static_cast<uint32_t>(rng_())));
      ValueItem v = TextItem(keys_.back());
      if (Call<kSlotAppend>(0u) != 0 || Call<kSlotPutValue>(1u, static_cast<const ValueItem*>(&v)) != 0 ||
          Call<kSlotGoCold>() != 0) {
        return false;
      }
    }
    return true;
  }

  test_support::ScratchDir dir_;
  WorkArea* area_ = nullptr;
  std::mt19937 rng_;
  std::vector<std::string> keys_;
  bool ok_ = false;
};

Load& TheLoad() {
  static Load* load = new Load;  // lives to the end of the run
  return *load;
}

// The load, or null (the benchmark then reports the error).
Load* Ready(benchmark::State& state) {
  Load& load = TheLoad();
  if (load.Ok()) return &load;
  state.SkipWithError("the table or its index could not be built");
  return nullptr;
}

// kSeeks keys of the table, drawn at random.
std::vector<const std::string*> SeekTargets(const Load& load) {
  std::mt19937 rng(kSeed + 1);
  std::vector<const std::string*> targets;
  targets.reserve(kSeeks);
  for (uint32_t i = 0; i < kSeeks; ++i) targets.push_back(&load.Keys()[rng() % kRecords]);
  return targets;
}

void BM_ExactSeeks(benchmark::State& state) {
  Load* ready = Ready(state);
  if (ready == nullptr) return;
  Load& load = *ready;
  const std::vector<const std::string*> targets = SeekTargets(load);
  for (auto _ : state) {
    uint32_t found = 0;
    for (const std::string* key : targets) {
      ValueItem item = TextItem(*key);
      SeekInfo info{&item, 0, 0};
      if (load.Call<kSlotSeek>(&info) != 0) state.SkipWithError("seek failed");
      found += load.Area()->fFound;
    }
    if (found != kSeeks) state.SkipWithError("a seek did not find its key");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_ExactSeeks)->Unit(benchmark::kMillisecond);

template <uint32_t Slot>
void Scan(benchmark::State& state) {
  Load* ready = Ready(state);
  if (ready == nullptr) return;
  Load& load = *ready;
  WorkArea* area = load.Area();
  for (auto _ : state) {
    uint32_t n = 0;
    (void)load.Call<kSlotGoTop>();
    while (area->fPositioned) {
      ++n;
      if (load.Call<Slot>(1) != 0) state.SkipWithError("skip failed");
    }
    if (n != kRecords) state.SkipWithError("the scan did not see every record");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ScanInKeyOrder(benchmark::State& state) { Scan<kSlotSkip>(state); }
void BM_ScanInKeyOrderRawSkip(benchmark::State& state) { Scan<kSlotSkipRaw>(state); }
BENCHMARK(BM_ScanInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInKeyOrderRawSkip)->Unit(benchmark::kMillisecond);

void BM_ExactSeeksTreeOnly(benchmark::State& state) {
  Load* ready = Ready(state);
  if (ready == nullptr) return;
  Load& load = *ready;
  NtxInfo* order = AreaOrder(load.Area(), 1);
  const std::vector<const std::string*> targets = SeekTargets(load);
  for (auto _ : state) {
    uint32_t found = 0;
    for (const std::string* key : targets) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(key->data());
      found += DtxSearch(load.Area(), order, bytes, kKeyLen, kDescendExact) != 0 ? 1 : 0;
    }
    if (found != kSeeks) state.SkipWithError("a search did not find its key");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_ExactSeeksTreeOnly)->Unit(benchmark::kMillisecond);

void BM_ScanTreeOnly(benchmark::State& state) {
  Load* ready = Ready(state);
  if (ready == nullptr) return;
  Load& load = *ready;
  NtxInfo* order = AreaOrder(load.Area(), 1);
  for (auto _ : state) {
    uint32_t n = 0;
    for (uint32_t r = DtxSearch(load.Area(), order, nullptr, 0, kDescendFirst); r != 0;
         r = DtxStep(load.Area(), order, 0, 1)) {
      ++n;
    }
    if (n != kRecords) state.SkipWithError("the walk did not see every key");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ScanTreeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
