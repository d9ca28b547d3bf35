// QUORIL's side of quoril-bench (sides.h), through the C++ API as a program
// would use it: a runtime with a 64 MiB page cache, the table opened
// exclusive for the single-process rows and shared for the shared run.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/quoril.h"
#include "bench/main/sides.h"

namespace bench {

namespace {

// Runs each QUORIL operation on files in the workload's folder and returns the time it took.
// QuorilSide keeps one runtime for its whole life, but its methods create or open a table of their
// own, so the files carry the state from one call to the next. Appends has to come first, because
// it makes the table that Build and OpenWith open and the KEY index used by the seeks, the scan
// and the range counts. ChangeGroups needs BuildGroupIndex before it. The shared run and the mixed
// day work outside the class, with a runtime for each call.
constexpr const char* kTable = "/bench.dbf";
constexpr const char* kKeyIndex = "/key.ntx";
constexpr const char* kCompoundIndex = "/name.ntx";
constexpr const char* kGroupIndex = "/grp.ntx";
constexpr const char* kBornIndex = "/born.ntx";
constexpr const char* kPlainTable = "/plain.dbf";
constexpr const char* kImportTable = "/imported.dbf";
// The batched appends get files of their own, so the table and KEY index left by Appends stay
// untouched for the later operations.
constexpr const char* kBatchedTable = "/batched_key.dbf";
constexpr const char* kBatchedIndex = "/batched_key.ntx";
constexpr const char* kBatchedPlainTable = "/batched_plain.dbf";

// The values are positions in kFields and must keep its order: kAmount is 4 and AMOUNT is the
// fifth entry. The enum is unscoped so that a value converts to the int that ApplyChanges takes.
enum Field { kKey, kName, kBorn, kGrp, kAmount };

// Each table created here has this layout. ImportCommand spells out the same five fields with
// literal widths, so a change here has to be repeated there.
const std::vector<quoril::FieldDef> kFields = {{"KEY", 'C', kKeyLen, 0},
                                                {"NAME", 'C', kNameLen, 0},
                                                {"BORN", 'D', 8, 0},
                                                {"GRP", 'C', kGrpLen, 0},
                                                {"AMOUNT", 'N', 10, 2}};

quoril::RuntimeOptions Options() {
  quoril::RuntimeOptions options;
  // The SQLite side sizes its cache from the same constant, so changing it moves both sides
  // together.
  options.cacheBytes = kCacheBytes;
  return options;
}

// Cuts the text at fixed positions: "19840229" becomes 1984, 2 and 29. std::stoi reads base 10, so
// a month "08" is 8, and it throws when a piece does not start with a number.
uint32_t DayOf(const std::string& yyyymmdd) {
  return quoril::DayNumber(std::stoi(yyyymmdd.substr(0, 4)), static_cast<unsigned>(std::stoi(yyyymmdd.substr(4, 2))),
                           static_cast<unsigned>(std::stoi(yyyymmdd.substr(6, 2))));
}

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("QUORIL: ") + what);
}

// Puts every field of row into the current record; day is row.born's day number.
void PutRow(quoril::Table& table, const Row& row, uint32_t day) {
  // The caller appends or moves to a record first. The day comes in already converted, which lets
  // AppendAll keep date parsing out of its timed loop.
  table.Put(kKey, quoril::Value::Text(row.key));
  table.Put(kName, quoril::Value::Text(row.name));
  table.Put(kBorn, quoril::Value::Date(day));
  table.Put(kGrp, quoril::Value::Text(row.grp));
  table.Put(kAmount, quoril::Value::Number(row.amount));
}

class QuorilSide : public Side {
 public:
  const char* Name() const override { return "QUORIL"; }

  double Appends(const Workload& w) override {
    auto table = runtime_.Create(w.dir + kTable, kFields);
    quoril::IndexOptions key;
    key.key = "KEY";
    // The index exists before the first append, so the time includes keeping it up to date;
    // creating both files falls before the clock starts in AppendAll.
    table->CreateIndex(w.dir + kKeyIndex, key);
    return AppendAll(w, *table);
  }

  double AppendsNoIndex(const Workload& w) override {
    auto table = runtime_.Create(w.dir + kPlainTable, kFields);
    return AppendAll(w, *table);
  }

  double AppendsBatched(const Workload& w, bool withIndex) override {
    auto table = runtime_.Create(w.dir + (withIndex ? kBatchedTable : kBatchedPlainTable), kFields);
    if (withIndex) {
      quoril::IndexOptions key;
      key.key = "KEY";
      table->CreateIndex(w.dir + kBatchedIndex, key);
    }
    return AppendAll(w, *table, true);
  }

  void BuildBornIndex(const Workload& w) override { (void)Build(w, "BORN", kBornIndex); }

  double RangeCounts(const Workload& w) override {
    auto table = OpenWith(w, kKeyIndex);
    const auto start = std::chrono::steady_clock::now();
    bool right = true;
    for (const KeyRange& range : w.ranges) {
      table->SetScope(quoril::Value::Text(range.top), quoril::Value::Text(range.bottom));
      // KeyCount stands to the left of && so that it runs for each range even after a wrong count.
      // With right first, one miss would skip the remaining counts and shorten the time.
      right = table->KeyCount() == range.keys && right;
    }
    const double seconds = Since(start);
    Require(right, "a range count missed keys");
    return seconds;
  }

  std::string CheckCommand(const Workload& w, const std::string& tool) const override {
    // Single quotes keep a path with spaces as one argument. Only standard output is discarded, so
    // error text still shows and the exit status is the tool's own.
    return "'" + tool + "' check '" + w.dir + kTable + "' '" + w.dir + kKeyIndex + "' '" + w.dir + kCompoundIndex +
           "' '" + w.dir + kGroupIndex + "' '" + w.dir + kBornIndex + "' >/dev/null";
  }

  std::string ImportCommand(const Workload& w, const std::string& tool, const std::string& csv) const override {
    return "'" + tool + "' import '" + csv + "' '" + w.dir + kImportTable +
           "' --fields KEY:C:10,NAME:C:20,BORN:D,GRP:C:10,AMOUNT:N:10:2 >/dev/null";
  }

  double BuildKeyIndex(const Workload& w) override { return Build(w, "KEY", kKeyIndex); }
  // The key is the upper-cased name followed by the date as yyyymmdd text, so equal names sort by
  // date. SQLite's counterpart is upper(name) || born.
  double BuildCompoundIndex(const Workload& w) override { return Build(w, "UPPER(NAME)+DTOS(BORN)", kCompoundIndex); }
  void BuildGroupIndex(const Workload& w) override { (void)Build(w, "GRP", kGroupIndex); }

  double Seeks(const Workload& w) override {
    auto table = OpenWith(w, kKeyIndex);
    const auto start = std::chrono::steady_clock::now();
    size_t found = 0;
    double sum = 0;
    for (const std::string& key : w.targets) {
      if (table->Seek(quoril::Value::Text(key))) {
        ++found;
        // Reading AMOUNT makes each seek fetch from the record and not just find the key.
        sum += table->Get(kAmount).number;
      }
    }
    const double seconds = Since(start);
    // The sum must be nonzero as well, so an empty target list fails here although 0 found equals
    // 0 wanted.
    Require(found == w.targets.size() && sum != 0, "a seek did not find its key");
    return seconds;
  }

  double ScanInKeyOrder(const Workload& w) override {
    auto table = OpenWith(w, kKeyIndex);
    const auto start = std::chrono::steady_clock::now();
    size_t n = 0;
    double sum = 0;
    for (quoril::Table& record : table->InOrder()) {
      sum += record.Get(kAmount).number;
      ++n;
    }
    const double seconds = Since(start);
    Require(n == w.rows.size() && sum != 0, "the scan did not see every record");
    return seconds;
  }

  // Just the index over the changed field is open. The other three index expressions do not use
  // KEY, so they stay correct while closed; the same holds for GRP below.
  double ChangeKeys(const Workload& w) override { return ApplyChanges(w, kKeyIndex, kKey, w.keyChanges); }
  double ChangeGroups(const Workload& w) override { return ApplyChanges(w, kGroupIndex, kGrp, w.grpChanges); }

 private:
  // Appends every record to the open table, timed (in a batch when
  // batched); closes it.
  double AppendAll(const Workload& w, quoril::Table& table, bool batched = false) {
    // Dates are converted before the clock starts, so the time covers the table's work and not
    // string parsing.
    std::vector<uint32_t> days;
    days.reserve(w.rows.size());
    for (const Row& row : w.rows) days.push_back(DayOf(row.born));
    const auto start = std::chrono::steady_clock::now();
    // The optional stays empty for plain appends, so both variants share one loop.
    std::optional<quoril::Batch> batch;
    if (batched) batch.emplace(table);
    for (size_t i = 0; i < w.rows.size(); ++i) {
      table.Append();
      PutRow(table, w.rows[i], days[i]);
    }
    // The batch ends before its table is closed. Both steps are inside the time, so work left
    // until the end is counted.
    if (batch) batch->Finish();
    table.Close();
    return Since(start);
  }

  double Build(const Workload& w, const char* key, const char* file) {
    quoril::IndexOptions options;
    options.key = key;
    // Here opening and closing the table are part of the time, unlike in the methods that call
    // OpenWith before starting the clock.
    const auto start = std::chrono::steady_clock::now();
    auto table = runtime_.Open(w.dir + kTable);
    table->CreateIndex(w.dir + file, options);
    table->Close();
    return Since(start);
  }

  std::unique_ptr<quoril::Table> OpenWith(const Workload& w, const char* index) {
    auto table = runtime_.Open(w.dir + kTable);
    table->OpenIndex(w.dir + index);
    return table;
  }

  double ApplyChanges(const Workload& w, const char* index, int field, const std::vector<bench::Change>& changes) {
    auto table = OpenWith(w, index);
    const auto start = std::chrono::steady_clock::now();
    quoril::Batch batch(*table);
    for (const bench::Change& change : changes) {
      // Put acts on the current record, so the move has to come first.
      table->GoTo(change.recNo);
      table->Put(field, quoril::Value::Text(change.value));
      table->Commit();
    }
    batch.Finish();
    table->Close();
    return Since(start);
  }

  // Tables are locals of the methods, so they are gone before this runtime is destroyed.
  quoril::Runtime runtime_{Options()};
};

// The table and its KEY index opened shared, as each process of the shared run opens them.
std::unique_ptr<quoril::Table> OpenShared(quoril::Runtime& runtime, const std::string& dir) {
  quoril::OpenOptions options;
  options.shared = true;
  auto table = runtime.Open(dir + kTable, options);
  table->OpenIndex(dir + kKeyIndex);
  return table;
}

}  // namespace

std::unique_ptr<Side> MakeQuorilSide() { return std::make_unique<QuorilSide>(); }

namespace {

constexpr const char* kMixedTable = "/mixed.dbf";
// Each pair is a key expression and its file name. Building, opening and checking all loop over
// this list, so a new entry reaches all three.
const char* const kMixedKeys[][2] = {{"KEY", "/m_key.ntx"},   {"NAME", "/m_name.ntx"},
                                     {"BORN", "/m_born.ntx"}, {"GRP", "/m_grp.ntx"},
                                     {"AMOUNT", "/m_amount.ntx"}, {"UPPER(NAME)+DTOS(BORN)", "/m_compound.ntx"}};

// `quoril check` of a table and the indexes named, quoted for the shell.
std::string CheckOf(const std::string& tool, const std::string& table, const std::vector<std::string>& indexes) {
  // For table t and indexes a and b this gives 'tool' check 't' 'a' 'b' >/dev/null.
  std::string command = "'" + tool + "' check '" + table + "'";
  for (const std::string& index : indexes) command += " '" + index + "'";
  return command + " >/dev/null";
}

}  // namespace

std::vector<std::string> QuorilSeriesChecks(const Workload& w, const std::string& tool) {
  return {CheckOf(tool, w.dir + kTable,
                  {w.dir + kKeyIndex, w.dir + kCompoundIndex, w.dir + kGroupIndex, w.dir + kBornIndex}),
          CheckOf(tool, w.dir + kBatchedTable, {w.dir + kBatchedIndex})};
}

std::string QuorilMixedDayCheck(const Workload& w, const std::string& tool) {
  std::vector<std::string> indexes;
  for (const auto& index : kMixedKeys) indexes.push_back(w.dir + index[1]);
  return CheckOf(tool, w.dir + kMixedTable, indexes);
}

MixedCosts QuorilMixedDay(const Workload& w, uint32_t ops) {
  const std::string path = w.dir + kMixedTable;
  quoril::Runtime runtime(Options());
  {
    // The inner block ends this table's life before the same file is opened again for the timed
    // part.
    auto table = runtime.Create(path, kFields);
    for (const Row& row : w.rows) {
      table->Append();
      PutRow(*table, row, DayOf(row.born));
    }
    for (const auto& index : kMixedKeys) {
      quoril::IndexOptions options;
      options.key = index[0];
      table->CreateIndex(w.dir + index[1], options);
      // Closing after each build means the next index is created with no other one open.
      table->CloseIndexes();
    }
    table->Close();
  }
  auto table = runtime.Open(path);
  // With all six open, the timed operations have to keep each index current, which is the cost
  // being measured.
  for (const auto& index : kMixedKeys) table->OpenIndex(w.dir + index[1]);
  const std::vector<MixedOp> day = MixedOps(static_cast<uint32_t>(w.rows.size()), ops);
  // Both arrays are indexed by the numeric value of MixedKind. The append check on done[2] and the
  // returned order rely on update, delete and append being 0, 1 and 2.
  double seconds[3] = {};
  uint32_t done[3] = {};
  for (const MixedOp& op : day) {
    // op.row picks the source of new values, while op.recNo picks the record to change; a deletion
    // uses only the latter.
    const Row& row = w.rows[op.row];
    const auto start = std::chrono::steady_clock::now();
    switch (op.kind) {
      case MixedKind::kUpdate:
        table->GoTo(op.recNo);
        table->Put(kName, quoril::Value::Text(row.name));
        table->Put(kAmount, quoril::Value::Number(row.amount));
        break;
      case MixedKind::kDelete:
        table->GoTo(op.recNo);
        table->Delete();
        break;
      case MixedKind::kAppend:
        table->Append();
        PutRow(*table, row, DayOf(row.born));
        break;
    }
    table->Commit();
    const auto kind = static_cast<size_t>(op.kind);
    seconds[kind] += Since(start);
    ++done[kind];
  }
  // Deleted records are only marked and still count: 1000 rows with 30 deletions and 40 appends
  // must give 1040.
  Require(table->RecCount() == w.rows.size() + done[2], "the mixed day lost an append");
  table->Close();
  // Converts to mean microseconds: 0.006 seconds over 300 operations gives 20. A kind that was
  // never drawn gives 0 instead of a division by zero.
  auto micros = [&](size_t kind) { return done[kind] == 0 ? 0.0 : seconds[kind] * 1e6 / done[kind]; };
  return {micros(0), micros(1), micros(2)};
}

uint64_t QuorilReader(const std::string& dir, const std::vector<std::string>& targets, WallClock::time_point start,
                      WallClock::time_point end) {
  quoril::Runtime runtime(Options());
  auto table = OpenShared(runtime, dir);
  // The files are opened before the wait, so setup stays out of the window. The system clock lets
  // separate processes agree on start and end.
  std::this_thread::sleep_until(start);
  uint64_t ops = 0;
  double sum = 0;
  while (WallClock::now() < end) {
    // The remainder cycles through the targets: with three, operations 0 to 4 use 0, 1, 2, 0, 1.
    // The list must not be empty. A missed key still counts as an operation, since the writer may
    // have changed it.
    if (table->Seek(quoril::Value::Text(targets[ops % targets.size()]))) sum += table->Get(kAmount).number;
    ++ops;
  }
  Require(sum != 0, "the reader found nothing");
  return ops;
}

uint64_t QuorilWriter(const std::string& dir, uint32_t records, uint64_t seed, WallClock::time_point start,
                      WallClock::time_point end) {
  quoril::Runtime runtime(Options());
  auto table = OpenShared(runtime, dir);
  std::this_thread::sleep_until(start);
  uint64_t ops = 0;
  while (WallClock::now() < end) {
    // The running count is passed as the draw's number, so each turn asks for a different draw
    // from the same seed.
    const bench::Change change = DrawnChange(seed, ops, records);
    table->GoTo(change.recNo);
    table->Put(kKey, quoril::Value::Text(change.value));
    ++ops;
  }
  table->Close();
  return ops;
}

}  // namespace bench
