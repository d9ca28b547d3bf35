// Speed and memory of the external sort (host/sort) as an index build uses
// it: records of a 10-character key and a record number go through the whole
// SortInit .. SortEnd sequence, buffer by buffer, and come back through the
// output callback.
//
//  BM_SortSpilling10M  10,000,000 records with a 64 MiB budget, so that runs
//                      go to temporary files; reports the peak resident size
//                      of the process (getrusage). Registered first, so that
//                      the peak is this benchmark's own.
//  BM_SortService1M    1,000,000 records with the default budget (in memory).
//  BM_StdSort1M        the same records as (key, record) pairs through one
//                      std::sort, the yardstick.
// Run files go to $TMPDIR (else the system's temp folder).
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "abi/sort.h"
#include "host/settings.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kKeyLen = 10;
constexpr uint32_t kRecordLen = kKeyLen + 4;
constexpr uint32_t kSmallCount = 1'000'000;
constexpr uint32_t kLargeCount = 10'000'000;
constexpr uint64_t kSpillBudget = uint64_t{64} << 20;

// Letters of a key from a fast generator, one record at a time.
class KeySource {
 public:
  explicit KeySource(uint64_t ulSeed) : state_(ulSeed) {}
  void Fill(uint8_t* pKey) {
    for (uint32_t k = 0; k < kKeyLen; ++k) pKey[k] = static_cast<uint8_t>('A' + Next() % 26);
  }

 private:
  uint64_t Next() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return (state_ * 0x2545F4914F6CDD1Dull) >> 33;
  }
  uint64_t state_;
};

// 1,000,000 records of random keys and record numbers 1 to N, back to back.
const std::vector<uint8_t>& SmallInput() {
  static const std::vector<uint8_t> records = [] {
    std::vector<uint8_t> bytes(size_t{kSmallCount} * kRecordLen);
    KeySource keys(42);
    for (uint32_t i = 0; i < kSmallCount; ++i) {
      uint8_t* p = bytes.data() + size_t{i} * kRecordLen;
      keys.Fill(p);
      const uint32_t uiRecNo = i + 1;
      std::memcpy(p + kKeyLen, &uiRecNo, 4);
    }
    return bytes;
  }();
  return records;
}

struct Checksum {
  uint64_t ulSum = 0;
  uint64_t ulCount = 0;
};

int32_t Consume(WorkArea* pArea, const uint8_t* pRecord) {
  auto* pSum = reinterpret_cast<Checksum*>(pArea);
  pSum->ulSum = pSum->ulSum * 31 + pRecord[0] + pRecord[kKeyLen];
  ++pSum->ulCount;
  return 0;
}

void UseBudget(uint64_t ulBytes) {
  HostSettings settings = CurrentSettings();
  settings.ulSortMemoryBytes = ulBytes;
  const char* szTmp = std::getenv("TMPDIR");
  settings.sortTempFolder = szTmp != nullptr ? szTmp : "";
  SetHostSettings(settings);
}

// The whole sequence over ulCount records that fill(record number, record)
// writes. Returns false when a call failed.
template <typename Fill>
bool SortRecords(uint32_t ulCount, Fill&& fill, Checksum* pSum, uint32_t* pRuns) {
  SortContext context{};
  if (SortInit(&context, ulCount, kRecordLen, 2, 63) != 0) return false;
  SortColumn(&context, 0, 0, kKeyLen, kSortColumnText);
  SortColumn(&context, 1, kKeyLen, 4, kSortColumnRecNo);
  uint32_t uiDone = 0;
  while (uiDone < ulCount) {
    if (SortNextBuffer(&context) != 0) return false;
    SortBuffer* pBuffer = context.lpBuffer;
    const uint32_t uiTake = std::min(pBuffer->uiCapacity, ulCount - uiDone);
    fill(uiDone, uiTake, pBuffer->lpRecords);
    pBuffer->uiFilled = uiTake;
    uiDone += uiTake;
    if (SortPutBuffer(&context) != 0) return false;
  }
  *pRuns = context.uiRunCount;
  if (SortOutput(&context, 60, Consume, reinterpret_cast<WorkArea*>(pSum)) != 0) return false;
  return SortEnd(&context) == 0;
}

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Times the whole sequence over ulCount records with the given budget;
// makeFill() gives each iteration its fill function.
template <typename MakeFill>
void TimeSort(benchmark::State& state, uint32_t ulCount, uint64_t ulBudget, MakeFill makeFill) {
  UseBudget(ulBudget);
  uint32_t uiRuns = 0;
  for (auto _ : state) {
    Checksum sum;
    if (!SortRecords(ulCount, makeFill(), &sum, &uiRuns) || sum.ulCount != ulCount) {
      state.SkipWithError("sort failed");
      break;
    }
    benchmark::DoNotOptimize(sum.ulSum);
  }
  state.SetItemsProcessed(state.iterations() * ulCount);
  state.counters["runs"] = uiRuns;
  ResetHostSettings();
}

void BM_SortSpilling10M(benchmark::State& state) {
  TimeSort(state, kLargeCount, kSpillBudget, [] {
    return [keys = KeySource(7)](uint32_t uiFirst, uint32_t uiCount, uint8_t* pRecords) mutable {
      for (uint32_t i = 0; i < uiCount; ++i) {
        uint8_t* p = pRecords + size_t{i} * kRecordLen;
        keys.Fill(p);
        const uint32_t uiRecNo = uiFirst + i + 1;
        std::memcpy(p + kKeyLen, &uiRecNo, 4);
      }
    };
  });
  state.counters["budget_MiB"] = static_cast<double>(kSpillBudget >> 20);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_SortSpilling10M)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SortService1M(benchmark::State& state) {
  const std::vector<uint8_t>& input = SmallInput();
  TimeSort(state, kSmallCount, kDefaultSortMemoryBytes, [&input] {
    return [&input](uint32_t uiFirst, uint32_t uiCount, uint8_t* pRecords) {
      std::memcpy(pRecords, input.data() + size_t{uiFirst} * kRecordLen,
                  size_t{uiCount} * kRecordLen);
    };
  });
}
BENCHMARK(BM_SortService1M)->Unit(benchmark::kMillisecond);

struct KeyRecord {
  std::array<uint8_t, kKeyLen> abKey;
  uint32_t uiRecNo;
};

void BM_StdSort1M(benchmark::State& state) {
  const std::vector<uint8_t>& input = SmallInput();
  std::vector<KeyRecord> pairs(kSmallCount);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kSmallCount; ++i) {
      const uint8_t* p = input.data() + size_t{i} * kRecordLen;
      std::memcpy(pairs[i].abKey.data(), p, kKeyLen);
      std::memcpy(&pairs[i].uiRecNo, p + kKeyLen, 4);
    }
    std::sort(pairs.begin(), pairs.end(), [](const KeyRecord& a, const KeyRecord& b) {
      const int c = std::memcmp(a.abKey.data(), b.abKey.data(), kKeyLen);
      return c != 0 ? c < 0 : a.uiRecNo < b.uiRecNo;
    });
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(state.iterations() * kSmallCount);
}
BENCHMARK(BM_StdSort1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
