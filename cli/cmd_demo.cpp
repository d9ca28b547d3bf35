// quoril demo: the whole system at work on a generated customer table.
// It writes the table (with a memo file), creates one index of every kind,
// seeks, lists a page in key order and a scoped range, counts keys in a
// scope, changes, appends and deletes records with every index open (so
// each change reaches every index), packs (which rebuilds them all), and
// checks the table and every index against each other. Everything goes
// through the C++ API, as a program of its own would do it.
//
// The records depend on their numbers alone (cli/demo_data.h), so two runs
// with the same --records print the same lines; only the timings, always
// the last thing on their line in parentheses, differ. Exit 0 when the
// check finds every file sound, 1 otherwise.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/index_check.h"
#include "cli/commands.h"
#include "cli/demo_data.h"
#include "cli/errors.h"
#include "cli/progress.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Shows the system at work, in seconds, on a generated table of customers:
the table and its memo file written into DIR (default ./demo; existing demo
files there are replaced), one index of every kind created (a character key
on two fields, a numeric key, a date key, a unique key, a FOR-conditional
key, a descending key), seeks, a page listed in name order, a scoped range
listed and counted, records changed, appended and deleted with every index
kept current, the table packed (every index rebuilt), and at the end the
table and every index checked against each other, as 'quoril check' does.

The records depend on --records alone: two runs print the same lines apart
from the timings in parentheses. Exit 0 when the check finds every file
sound, 1 otherwise.

Examples:
  quoril demo

  quoril demo --dir /tmp/demo --records 1000000
)";

constexpr uint32_t kDefaultRecords = 200'000;
// The demo needs at least this many records: deletion starts at record 100, so with fewer than 97,
// even the three appended ones would leave none to delete.
constexpr uint32_t kMinRecords = 100;
// Leaves ample room in uint32_t for the appended record numbers and for the deletion loop's last
// step past the end.
constexpr uint32_t kMaxRecords = 10'000'000;
// Used both for writing the table and for creating the indexes, so both report progress at the
// same interval.
constexpr uint32_t kProgressEvery = 4096;
constexpr uint32_t kPageSize = 8;       // records in a listed page
constexpr uint32_t kDeleteEvery = 100;  // every 100th record is deleted
constexpr uint32_t kAppended = 3;
constexpr const char* kTableFile = "customers.dbf";

using Clock = std::chrono::steady_clock;

// Reads the clock when it is called, so the place of the call decides what is timed. The steady
// clock keeps a change of the system time out of the result.
std::string Took(Clock::time_point start) {
  return fmt::format("({:.2f} s)", std::chrono::duration<double>(Clock::now() - start).count());
}

void Heading(const char* title) { fmt::print("\n== {}\n", title); }

// One index the demo creates, and what it shows.
struct DemoIndex {
  const char* file;
  const char* order;  // the order's name, as the file's base name gives it
  const char* kind;
  quoril::IndexOptions options;
};

// The names in the table below and the options set after it are joined by position alone: a row
// inserted or moved there needs the numbers below changed too. The order names are also repeated
// as text in the seeks, counts and changes.
std::vector<DemoIndex> DemoIndexes() {
  std::vector<DemoIndex> indexes = {
      {"names.ntx", "NAMES", "character key on two fields", {}},
      {"ids.ntx", "IDS", "numeric key", {}},
      {"born.ntx", "BORN", "date key", {}},
      {"cities.ntx", "CITIES", "unique key: one entry per city", {}},
      {"debtors.ntx", "DEBTORS", "FOR condition: customers who owe", {}},
      {"richest.ntx", "RICHEST", "descending key: largest balance first", {}},
  };
  // UPPER makes the stored keys upper case, so the texts sought later are written in upper case as
  // well.
  indexes[0].options.key = "UPPER(LAST)+UPPER(FIRST)";
  indexes[1].options.key = "ID";
  indexes[2].options.key = "BORN";
  indexes[3].options.key = "UPPER(CITY)";
  indexes[3].options.unique = true;
  indexes[4].options.key = "UPPER(LAST)+UPPER(FIRST)";
  // Only records with a balance below zero get a key, so a change of AMOUNT can add a key to this
  // index or remove one.
  indexes[4].options.condition = "AMOUNT < 0";
  indexes[5].options.key = "AMOUNT";
  indexes[5].options.descending = true;
  return indexes;
}

// Works on its own copy and cuts blanks at the end only; a text of nothing but blanks becomes
// empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One record as a line: number, then the fields a reader looks at.
std::string RecordLine(quoril::Table& t) {
  // Reads the record the table stands on, so the caller must have placed it on one. The inactive
  // case prints six blanks, the length of "active", which keeps the lines equally long.
  return fmt::format("{:>8}  {:>7}  {:<16} {:<12} {:<10} {:>10.2f}  {}  {}", t.RecNo(),
                     static_cast<uint32_t>(t.Get("ID").number), Trimmed(t.Get("LAST").text),
                     Trimmed(t.Get("FIRST").text), Trimmed(t.Get("CITY").text), t.Get("AMOUNT").number,
                     quoril::IsoDate(t.Get("BORN").day), t.Get("ACTIVE").logical ? "active" : "      ");
}

void ColumnHeads() {
  fmt::print("{:>8}  {:>7}  {:<16} {:<12} {:<10} {:>10}  {:<10}\n", "record", "ID", "LAST", "FIRST", "CITY",
             "AMOUNT", "BORN");
}

// Lists at most limit records from the current one on, in the controlling order.
void ListFromHere(quoril::Table& t, uint32_t limit) {
  ColumnHeads();
  // Skip also runs after the last line printed, so on reaching the limit the table stands one
  // record beyond the listed page. Reaching Eof first ends the list early, and an empty range
  // prints just the heads.
  for (uint32_t n = 0; n < limit && !t.Eof(); ++n, t.Skip()) fmt::print("{}\n", RecordLine(t));
}

// Runs the stages in a fixed order on one open table. WriteTable fills table_, CreateIndexes adds
// the orders that later stages select by name, and Check closes the table and opens it afresh.
// Stages leave their order and position behind, so each selects what it needs before it reads.
class Demo {
 public:
  // Holds the runtime by reference, so the runtime must outlive the demo.
  Demo(quoril::Runtime& runtime, std::filesystem::path dir, uint32_t records)
      : runtime_(runtime), dir_(std::move(dir)), records_(records) {}

  int Run() {
    const Clock::time_point start = Clock::now();
    fmt::print("QUORIL demo: {} customers in {}\n", records_, dir_.string());
    WriteTable();
    CreateIndexes();
    Seeks();
    Pages();
    Counts();
    Changes();
    Pack();
    const bool sound = Check();
    fmt::print("\n{} {}\n", sound ? "done: every file is sound" : "done: the check found problems", Took(start));
    return sound ? kExitOk : kExitNotFound;
  }

 private:
  std::string PathOf(const char* file) const { return (dir_ / file).string(); }

  void WriteTable() {
    Heading("a table of customers, with a memo file");
    const Clock::time_point start = Clock::now();
    {
      // The inner block ends the life of the progress display before the summary line is printed.
      Progress progress("writing", records_);
      table_ = WriteCustomers(
          runtime_, PathOf(kTableFile), records_, [&progress](uint64_t n) { progress.Update(n, n); },
          kProgressEvery);
    }
    // Worked out from the interval and not counted in the file; the division rounds down.
    const uint32_t memos = records_ / kMemoEvery;
    fmt::print("{}: {} records of {} fields; {} memos in {} {}\n", kTableFile, table_->RecCount(),
               table_->Fields().size(), memos, std::filesystem::path(table_->MemoPath()).filename().string(),
               Took(start));
  }

  void CreateIndexes() {
    Heading("one index of every kind (each stays open and current from now on)");
    // Taken by reference and not const, because the progress callback is stored in the index's own
    // options before the index is created.
    for (DemoIndex& index : indexes_) {
      const Clock::time_point start = Clock::now();
      {
        Progress progress(index.file, records_);
        index.options.progress = [&progress](uint64_t n) {
          progress.Update(n, n);
          return true;
        };
        index.options.progressEvery = kProgressEvery;
        table_->CreateIndex(PathOf(index.file), index.options);
      }
      // Puts the options back together as one readable clause; for debtors.ntx it gives
      // "UPPER(LAST)+UPPER(FIRST) FOR AMOUNT < 0".
      std::string key = index.options.key;
      if (index.options.unique) key += " UNIQUE";
      if (!index.options.condition.empty()) key += " FOR " + index.options.condition;
      if (index.options.descending) key += " DESCENDING";
      // KeyCount follows no SetOrder here, so the line relies on the index just created being the
      // controlling one.
      fmt::print("{:<12} {:<44} {:>7} keys  {}  {}\n", index.file, key, table_->KeyCount(), index.kind,
                 Took(start));
    }
  }

  // Seeks value in the order and says what it found.
  void SeekAndShow(const char* order, const std::string& shown, const quoril::Value& value, bool soft) {
    table_->SetOrder(order);
    const Clock::time_point start = Clock::now();
    const bool found = table_->Seek(value, {.soft = soft});
    // Taken before KeyNumber, KeyCount and RecordLine do their work, so the time shown is that of
    // the seek alone.
    const std::string took = Took(start);
    std::string what = fmt::format("{:<8} seek {:<22}", order, shown + (soft ? " (soft)" : ""));
    // Three outcomes are told apart: Eof means there is no record to show, a true result is a
    // match, and a false one away from Eof means the seek stopped on a following key.
    if (table_->Eof()) {
      fmt::print("{} not found {}\n", what, took);
      return;
    }
    fmt::print("{} {}: key {} of {} {}\n", what, found ? "found" : "next above", table_->KeyNumber(),
               table_->KeyCount(), took);
    fmt::print("  {}\n", RecordLine(*table_));
  }

  void Seeks() {
    Heading("seeks (text shorter than the key is a prefix)");
    // The last name is padded to 16 characters so that ZOE falls where the first name starts in
    // the combined key: SCHMIDT takes 7, then 9 blanks, then ZOE.
    const std::string schmidtZoe = fmt::format("{:<16}ZOE", "SCHMIDT");
    SeekAndShow("NAMES", "\"MILLER\"", quoril::Value::Text("MILLER"), false);
    SeekAndShow("NAMES", "\"SCHMIDT\" + \"ZOE\"", quoril::Value::Text(schmidtZoe), false);
    SeekAndShow("NAMES", "\"MILLERS\"", quoril::Value::Text("MILLERS"), false);
    // The same text as the seek before, now soft, so the output shows the two kinds of seek side
    // by side.
    SeekAndShow("NAMES", "\"MILLERS\"", quoril::Value::Text("MILLERS"), true);
    // Integer division: 200000 records give 100000, and 101 give 50.
    SeekAndShow("IDS", std::to_string(records_ / 2), quoril::Value::Number(records_ / 2), false);
    SeekAndShow("BORN", "1970-01-01", quoril::Value::Date(quoril::DayNumber(1970, 1, 1)), true);
    SeekAndShow("RICHEST", "0.00", quoril::Value::Number(0), true);
  }

  void Pages() {
    Heading("a page in name order, from the first key that begins with \"M\"");
    table_->SetOrder("NAMES");
    // Soft, so that the page starts at the next key even if no name begins with M.
    table_->Seek(quoril::Value::Text("M"), {.soft = true});
    ListFromHere(*table_, kPageSize);

    const uint32_t from = quoril::DayNumber(1970, 5, 1), to = quoril::DayNumber(1970, 5, 2);
    Heading("a scoped range: the customers born from 1970-05-01 to 1970-05-02, by birth date");
    table_->SetOrder("BORN");
    // Both ends belong to the scope, so it covers two whole days of birth dates.
    table_->SetScope(quoril::Value::Date(from), quoril::Value::Date(to));
    // Moves to the first key inside the scope, as the seek before left the table on some other
    // record.
    table_->GoTop();
    const uint32_t inScope = table_->KeyCount();
    ListFromHere(*table_, kPageSize);
    // Shows the size of the whole range, not the number of lines left out: with 11 in scope, 8 are
    // listed and this says 11.
    if (inScope > kPageSize) fmt::print("  ... {} records in the range\n", inScope);
    // Lifted here so that later stages don't work inside these two days.
    table_->ClearScope();
  }

  // The keys of order between top and bottom (text prefixes), counted.
  void CountScope(const char* order, const char* top, const char* bottom, const char* meaning) {
    table_->SetOrder(order);
    table_->SetScope(quoril::Value::Text(top), quoril::Value::Text(bottom));
    const Clock::time_point start = Clock::now();
    const uint32_t n = table_->KeyCount();
    fmt::print("{:<8} from \"{}\" to \"{}\": {} keys ({}) {}\n", order, top, bottom, n, meaning, Took(start));
    table_->ClearScope();
  }

  void Counts() {
    Heading("counting keys in a scope");
    CountScope("NAMES", "SCH", "SCH", "names that begin with SCH");
    // The bottom is a prefix too, so a name such as CZERNY still counts; a plain "C" would serve
    // as well.
    CountScope("NAMES", "A", "CZ", "names from A to C");
    CountScope("DEBTORS", "MILLER", "MILLER", "the Millers who owe");
    table_->SetOrder("CITIES");
    std::string cities;
    // The index is unique, so the walk meets each distinct city key once and the list has no
    // repeats.
    for (quoril::Table& t : table_->InOrder()) cities += (cities.empty() ? "" : ", ") + Trimmed(t.Get("CITY").text);
    fmt::print("CITIES   {} keys: {}\n", table_->KeyCount(), cities);
    table_->SetOrder("RICHEST");
    fmt::print("RICHEST  the top three:\n");
    // The walk over the cities moved the table, so it must return to the top; in this descending
    // order that is the largest balance.
    table_->GoTop();
    ListFromHere(*table_, 3);
  }

  // Leaves the given order selected, so a caller that depends on another order must set it again.
  uint32_t KeysOf(const char* order) {
    table_->SetOrder(order);
    return table_->KeyCount();
  }

  void Changes() {
    Heading("changes, with all six indexes kept current");
    const Clock::time_point start = Clock::now();
    // Must be read before record 1 changes, or there would be nothing to compare the later count
    // with.
    const uint32_t debtorsBefore = KeysOf("DEBTORS");
    table_->GoTo(1);
    // The old values are copied before the two Puts, because Get afterwards returns the new ones.
    const std::string oldName = Trimmed(table_->Get("LAST").text);
    const double oldAmount = table_->Get("AMOUNT").number;
    table_->Put("LAST", quoril::Value::Text("ZYLSTRA"));
    // The sign is chosen to move the record across the FOR condition: -40.00 becomes 250.00 and
    // its key leaves DEBTORS, while 40.00 or zero becomes -250.00 and a key is added.
    table_->Put("AMOUNT", quoril::Value::Number(oldAmount < 0 ? 250.0 : -250.0));
    table_->Commit();
    fmt::print("record 1: LAST {} -> ZYLSTRA, AMOUNT {:.2f} -> {:.2f}\n", oldName, oldAmount,
               table_->Get("AMOUNT").number);
    SeekAndShow("NAMES", "\"ZYLSTRA\"", quoril::Value::Text("ZYLSTRA"), false);
    fmt::print("DEBTORS  {} keys before, {} after\n", debtorsBefore, KeysOf("DEBTORS"));

    for (uint32_t n = 1; n <= kAppended; ++n) {
      table_->Append();
      // Numbering goes on from the generated records, so with 200000 of them the new customers are
      // made from 200001 to 200003.
      PutCustomer(*table_, MakeCustomer(records_ + n));
    }
    table_->Commit();
    fmt::print("appended {} customers: records {} to {}; IDS now holds {} keys\n", kAppended, records_ + 1,
               records_ + kAppended, KeysOf("IDS"));

    uint32_t deleted = 0;
    // With 200003 records this visits 100, 200 and so on to 200000, which makes 2000. Deleting
    // only marks a record, so RecCount stays the same during the loop.
    for (uint32_t recNo = kDeleteEvery; recNo <= table_->RecCount(); recNo += kDeleteEvery, ++deleted) {
      table_->GoTo(recNo);
      table_->Delete();
    }
    table_->Commit();
    fmt::print("deleted {} records (every {}th); they keep their keys until the pack {}\n", deleted, kDeleteEvery,
               Took(start));
  }

  void Pack() {
    Heading("pack: the deleted records removed, every open index rebuilt");
    const Clock::time_point start = Clock::now();
    // Read first, since the pack lowers the count: 200003 records with 2000 deleted become 198003.
    const uint32_t before = table_->RecCount();
    table_->Pack();
    fmt::print("{} records before, {} after {}\n", before, table_->RecCount(), Took(start));
    for (const DemoIndex& index : indexes_) fmt::print("{:<12} {:>7} keys\n", index.file, KeysOf(index.order));
  }

  // Checks the table and every index as `quoril --exclusive check` does:
  // read-only, and exclusive, since no other program has the demo's files,
  // so that the records are read through the page cache (a shared check
  // reads each record from the file, as another program may change it).
  bool Check() {
    Heading("check: the table and every index, each entry against the records");
    // The working table must be closed before its files can be opened exclusively. It isn't opened
    // again, so no stage that uses table_ may follow this one.
    table_->Close();
    quoril::OpenOptions options;
    options.shared = false;
    options.readOnly = true;
    options.lenient = true;
    std::unique_ptr<quoril::Table> table = runtime_.Open(PathOf(kTableFile), options);
    std::vector<quoril::CheckReport> reports = {quoril::CheckTable(*table)};
    bool sound = reports.back().Sound();
    fmt::print("{:<14} {}\n", kTableFile, Verdict(reports.back(), "records"));
    for (const DemoIndex& index : indexes_) {
      const Clock::time_point start = Clock::now();
      const quoril::CheckReport report = quoril::CheckIndex(*table, PathOf(index.file));
      // The report is made before this line, so a problem in one file doesn't keep the later
      // indexes from being checked; one bad report is enough to make the result false.
      sound = sound && report.Sound();
      fmt::print("{:<14} {} {}\n", index.file, Verdict(report, "keys"), Took(start));
      for (const quoril::CheckFinding& finding : report.findings) fmt::print("  {}: {}\n", finding.kind, finding.words);
    }
    table->Close();
    return sound;
  }

  // Uses the report's total, which can be larger than the number of findings it lists.
  static std::string Verdict(const quoril::CheckReport& report, const char* items) {
    if (report.Sound()) return fmt::format("sound ({} {})", report.items, items);
    return fmt::format("{} problems ({} {})", report.total, report.items, items);
  }

  quoril::Runtime& runtime_;
  std::filesystem::path dir_;
  uint32_t records_;
  // Null until WriteTable has run; the other stages use it without a test.
  std::unique_ptr<quoril::Table> table_;
  std::vector<DemoIndex> indexes_ = DemoIndexes();
};

struct Args {
  std::string dir = "demo";
  uint32_t records = kDefaultRecords;
};

int Run(const Args& args, Context& context) {
  std::error_code error;
  // A folder that already exists is no error here. The error_code form is used so that a failure
  // becomes the command's own message instead of a filesystem exception.
  std::filesystem::create_directories(args.dir, error);
  if (error) ThrowFailure(fmt::format("{}: cannot create the folder: {}", args.dir, error.message()));
  Demo demo(context.runtime, args.dir, args.records);
  return demo.Run();
}

}  // namespace

Command AddDemoCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "demo", "show the system at work on a generated customer table", kUsage);
  sub->add_option("--dir", args->dir, "the folder of the demo's files (default ./demo)");
  // The range is enforced during parsing, so the demo doesn't test the number again.
  sub->add_option("--records", args->records, "the number of customers (default 200000)")
      ->check(CLI::Range(kMinRecords, kMaxRecords));
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
