// Speed of the expression engine on typical index keys and conditions over a
// table of 1,000,000 in-memory records with varied contents. One benchmark
// iteration evaluates the expression once for every record, so the reported
// time is the time of 1,000,000 evaluations and items/s counts evaluations.
//
// Goal: UPPER(NAME)+DTOS(BORN) over 1,000,000 records well under a second in
// a Release build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/dates.h"
#include "host/expr/expr.h"

using namespace quoril::host;

namespace {

using quoril::expr::Environment;
using quoril::expr::FieldBinding;

constexpr uint32_t kRecords = 1000000;

// Record layout: deleted flag, NAME C(20), BORN D, AMOUNT N(10,2).
constexpr uint32_t kNameOffset = 1;
constexpr uint32_t kNameLen = 20;
constexpr uint32_t kBornOffset = kNameOffset + kNameLen;
constexpr uint32_t kBornLen = 8;
constexpr uint32_t kAmountOffset = kBornOffset + kBornLen;
constexpr uint32_t kAmountLen = 10;
constexpr uint32_t kAmountDec = 2;
constexpr uint32_t kRecordSize = kAmountOffset + kAmountLen;

// A table of kRecords records in one buffer; the current record is chosen
// by moving the record pointer the bindings refer to.
class Table : public Environment {
 public:
  Table() : data_(size_t{kRecords} * kRecordSize) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> letter(0, 51), nameLen(0, kNameLen), year(1900, 2099),
        month(1, 12), day(1, 28), cents(-10000000, 99999999);
    for (uint32_t r = 0; r < kRecords; ++r) {
      uint8_t* rec = &data_[size_t{r} * kRecordSize];
      std::memset(rec, ' ', kRecordSize);
      const int n = nameLen(rng);
      for (int i = 0; i < n; ++i) {
        const int l = letter(rng);
        rec[kNameOffset + i] = static_cast<uint8_t>(l < 26 ? 'a' + l : 'A' + l - 26);
      }
      if (r % 50 != 0) {  // every fiftieth date is blank
        Text8FromDayNumber(DayNumberFromCivil(year(rng), month(rng), day(rng)),
                           reinterpret_cast<char*>(rec + kBornOffset));
      }
      char amount[kAmountLen + 1];
      const int c = cents(rng);
      std::snprintf(amount, sizeof amount, "%*.2f", kAmountLen, c / 100.0);
      std::memcpy(rec + kAmountOffset, amount, kAmountLen);
    }
    current_ = data_.data();
  }

  void Go(uint32_t r) { current_ = &data_[size_t{r} * kRecordSize]; }

  bool FindField(std::string_view alias, std::string_view name, FieldBinding* out) const override {
    if (!alias.empty()) return false;
    if (name == "NAME") *out = {&current_, kNameOffset, kNameLen, 0, 'C', this, 0};
    else if (name == "BORN") *out = {&current_, kBornOffset, kBornLen, 0, 'D', this, 1};
    else if (name == "AMOUNT") *out = {&current_, kAmountOffset, kAmountLen, kAmountDec, 'N', this, 2};
    else return false;
    return true;
  }
  std::string_view ReadMemo(const FieldBinding&, std::string*) const override { return {}; }
  void Sync() const override {}
  uint32_t RecNo() const override { return 1; }
  uint32_t RecCount() const override { return kRecords; }
  bool Deleted() const override { return false; }

 private:
  std::vector<uint8_t> data_;
  uint8_t* current_;
};

Table& SharedTable() {
  static Table table;
  return table;
}

void EvaluateEveryRecord(benchmark::State& state, const char* text) {
  Table& table = SharedTable();
  quoril::expr::CompileError err;
  quoril::expr::ProgramPtr program = quoril::expr::Compile(text, table, &err);
  if (!program) {
    state.SkipWithError(err.message.c_str());
    return;
  }
  quoril::expr::Scratch scratch;
  ValueItem v{};
  std::string error;
  for (auto _ : state) {
    for (uint32_t r = 0; r < kRecords; ++r) {
      table.Go(r);
      if (!quoril::expr::Evaluate(*program, table, scratch, &v, &error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_UpperNameDtosBorn(benchmark::State& state) { EvaluateEveryRecord(state, "UPPER(NAME)+DTOS(BORN)"); }
void BM_StrAmount(benchmark::State& state) { EvaluateEveryRecord(state, "STR(AMOUNT,10,2)"); }
void BM_ForCondition(benchmark::State& state) {
  EvaluateEveryRecord(state, "AMOUNT > 0 .AND. \"AB\" $ UPPER(NAME) .OR. YEAR(BORN) < 1950");
}

BENCHMARK(BM_UpperNameDtosBorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrAmount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForCondition)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
