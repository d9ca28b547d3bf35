// Speed of index creation through the driver: a sorted build of 1,000,000
// records with a 10-character key (DtxOrderCreate through the area's method
// table, the table opened through the API), and where its time goes.
//
//  BM_CreateBareField   key NAME, a bare field: keys copied from the records
//  BM_CreateExpression  key UPPER(NAME): every key evaluated
//  BM_TableFeed         the feed alone: the parent's GoTo over every record
//                       and the key copied out, no sort, no pages
//  BM_SortKeys          the sort alone: the same (key, record) pairs through
//                       SortInit .. SortEnd with a callback that does nothing
//  BM_SqliteCreateIndex SQLite's CREATE INDEX on the same keys, in memory
// The build's page writing is the rest of BM_CreateBareField.
#include <stdlib.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "abi/coding.h"
#include "abi/exports.h"
#include "abi/sort.h"
#include "abi/work_area.h"
#include "api/quoril.h"
#include "api/table_access.h"
#include "base/driver.h"

namespace {

constexpr uint32_t kRecords = 1'000'000;
constexpr uint32_t kKeyLen = 10;

// Random 10-letter names, the same in every benchmark.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out(kRecords);
    uint64_t state = 42;
    for (std::string& s : out) {
      s.resize(kKeyLen);
      for (char& c : s) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        c = static_cast<char>('A' + ((state * 0x2545F4914F6CDD1Dull) >> 33) % 26);
      }
    }
    return out;
  }();
  return names;
}

// A scratch directory holding the table (one C 10 field NAME), removed at exit.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quoril_create_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    WriteTable(dir_ + "/t.dbf");
    table_ = runtime_.Open(dir_ + "/t.dbf");
  }
  ~Workspace() {
    table_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  WorkArea* Area() const { return quoril::detail::AreaOf(*table_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

 private:
  static void WriteTable(const std::string& path) {
    const uint32_t headerSize = 32 + 32 + 1;
    std::vector<uint8_t> bytes(headerSize, 0);
    bytes[0] = 0x03;
    bytes[1] = 124;
    bytes[2] = bytes[3] = 1;
    PutU32Le(&bytes[4], kRecords);
    PutU16Le(&bytes[8], headerSize);
    PutU16Le(&bytes[10], 1 + kKeyLen);
    bytes[29] = 0x03;
    std::memcpy(&bytes[32], "NAME", 4);
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = kKeyLen;
    bytes[headerSize - 1] = 0x0D;
    for (const std::string& name : Names()) {
      bytes.push_back(' ');
      bytes.insert(bytes.end(), name.begin(), name.end());
    }
    bytes.push_back(0x1A);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    (void)!std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::string dir_;
  quoril::Runtime runtime_;
  std::unique_ptr<quoril::Table> table_;
};

Workspace& Space() {
  static Workspace space;
  return space;
}

void Create(benchmark::State& state, const char* szKey) {
  WorkArea* area = Space().Area();
  OrderCreateInfo info{};
  const std::string file = Space().Path("t.ntx");
  std::memcpy(info.abFileName, file.c_str(), file.size());
  std::memcpy(info.abKeyExpr, szKey, std::strlen(szKey));
  for (auto _ : state) {
    if (CallMethod<kSlotOrderCreate>(area->pMethods, area, &info) != 0) {
      state.SkipWithError("order create failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRecords});
}

void BM_CreateBareField(benchmark::State& state) { Create(state, "NAME"); }
void BM_CreateExpression(benchmark::State& state) { Create(state, "UPPER(NAME)"); }

void BM_TableFeed(benchmark::State& state) {
  WorkArea* area = Space().Area();
  const MethodPtr* parent = SuperTable(area);
  std::vector<uint8_t> out(size_t{kRecords} * (kKeyLen + 4));
  for (auto _ : state) {
    uint8_t* p = out.data();
    (void)CallMethod<kSlotGoTo>(parent, area, 1u);
    while (area->fPositioned) {
      (void)CallMethod<kSlotLoadRecord>(area->pMethods, area, reinterpret_cast<uintptr_t>(p));
      std::memcpy(p, area->pRecordBuffer + area->aFieldOffsets[0], kKeyLen);
      PutU32Le(p + kKeyLen, area->ulRecNo);
      p += kKeyLen + 4;
      (void)CallMethod<kSlotGoTo>(parent, area, area->ulRecNo + 1);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRecords});
}

int32_t Ignore(WorkArea*, const uint8_t*) { return 0; }

void BM_SortKeys(benchmark::State& state) {
  for (auto _ : state) {
    SortContext context{};
    (void)SortInit(&context, kRecords, kKeyLen + 4, 2, 63);
    SortColumn(&context, 0, 0, kKeyLen, kSortColumnText);
    SortColumn(&context, 1, kKeyLen, 4, kSortColumnRecNo);
    uint32_t next = 0;
    while (next < kRecords && SortNextBuffer(&context) == 0) {
      SortBuffer* buffer = context.lpBuffer;
      uint32_t n = 0;
      for (; n < buffer->uiCapacity && next < kRecords; ++n, ++next) {
        uint8_t* p = buffer->lpRecords + size_t{n} * (kKeyLen + 4);
        std::memcpy(p, Names()[next].data(), kKeyLen);
        PutU32Le(p + kKeyLen, next + 1);
      }
      buffer->uiFilled = n;
      (void)SortPutBuffer(&context);
    }
    (void)SortOutput(&context, 0, Ignore, nullptr);
    (void)SortEnd(&context);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kRecords});
}

void BM_SqliteCreateIndex(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(name TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr);
  for (const std::string& name : Names()) {
    sqlite3_bind_text(insert, 1, name.data(), kKeyLen, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "CREATE INDEX i ON t(name)", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(db, "DROP INDEX i", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * int64_t{kRecords});
}

}  // namespace

BENCHMARK(BM_CreateBareField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateExpression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFeed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCreateIndex)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
