// Creating and rebuilding indexes through the API: each option of
// CreateIndex once, the indexes open before staying open and current,
// refusals before anything changes, failed creations over an existing index
// file and over none, a creation over an existing file, Reindex, Pack and
// Zap. After each the index file verifies and holds exactly the records it
// should, in key order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "api/index_check.h"
#include "api/index_report.h"
#include "api/quoril.h"
#include "host/sort/sort_faults.h"
#include "tests/api/api_test_support.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace {

using quoril::IndexOptions;
using quoril::Value;

// The people are chosen so that orderings differ: "anna" is in lower case and occurs twice
// (records 2 and 5), so a plain name key, a case-folded one and a unique one give three different
// results.
struct Person {
  const char* name;
  const char* city;
  int age;
};

// Records 1 to 8.
const std::vector<Person> kPeople = {
    {"Maria", "Bern", 40}, {"anna", "Zug", 25},  {"Otto", "Bern", 61}, {"Berta", "Chur", 33},
    {"anna", "Basel", 25}, {"Zeno", "Zug", 19}, {"Carl", "Bern", 50}, {"Dora", "Chur", 44},
};

// Fixture with people.dbf open in t_ and no index yet. The tests build index files beside it in
// the scratch directory and compare walks, file bytes and directory listings.
class IndexCreateTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    t_ = runtime_.Create(PathOf("people.dbf"), {{"NAME", 'C', 10, 0}, {"CITY", 'C', 10, 0}, {"AGE", 'N', 3, 0}});
    for (const Person& p : kPeople) Add(p);
  }
  // Indexes open in t_ must receive the new record's key too; tests use this to show that an index
  // is still maintained.
  void Add(const Person& p) {
    t_->Append();
    t_->Put("NAME", Value::Text(p.name));
    t_->Put("CITY", Value::Text(p.city));
    t_->Put("AGE", Value::Number(p.age));
    t_->Commit();
  }
  // The records in the controlling order.
  std::vector<uint32_t> Walk() {
    // Leaves the table at end of file, so a test that cares about the current record must read
    // RecNo before calling this.
    std::vector<uint32_t> out;
    for (t_->GoTop(); !t_->Eof(); t_->Skip()) out.push_back(t_->RecNo());
    return out;
  }
  // The index's tree verifies; a plain one (not custom) also agrees with
  // every record of the table. Closes the table.
  void ExpectSound(const std::string& file, bool custom = false) {
    // A caller that goes on must assign a newly opened table to t_ afterwards, and t_ must be open
    // on entry.
    t_->Close();
    const quoril::IndexReport report = quoril::InspectIndexFile(PathOf(file));
    EXPECT_EQ(report.problemCount, 0u) << file;
    // An index built by a limited scan lacks records on purpose, so comparing it with the whole
    // table would report them as findings.
    if (custom) return;
    auto table = runtime_.Open(PathOf("people.dbf"));
    const quoril::CheckReport check = quoril::CheckIndex(*table, PathOf(file));
    // Without this check, zero findings could also mean that nothing was compared.
    EXPECT_TRUE(check.compared) << file;
    EXPECT_EQ(check.total, 0u) << file << ": " << (check.findings.empty() ? "" : check.findings[0].words);
  }

  // The bytes of a file in the scratch directory.
  std::string Bytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The names of the scratch directory's files.
  std::set<std::string> Names() const {
    // A set makes listings comparable, since a directory is iterated in no particular order.
    // Comparing whole listings also exposes leftover temporary files, whatever they are called.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::unique_ptr<quoril::Table> t_;
};

struct OptionCase {
  const char* what;
  IndexOptions options;
  std::vector<uint32_t> records;  // the index's records in key order
  bool custom;                    // scanned under limits: not every record is due a key
};

IndexOptions Key(const char* key) {
  IndexOptions o;
  o.key = key;
  return o;
}
// Sets the key first and then hands the options to change by reference, which lets a table of
// cases state one altered field inline.
template <class Fn>
IndexOptions With(const char* key, Fn&& change) {
  IndexOptions o = Key(key);
  change(o);
  return o;
}

TEST_F(IndexCreateTest, EachOptionAdmitsTheRecordsItShould) {
  // Capitals sort before lower case, so NAME puts both annas last, and equal keys follow record
  // number (2 before 5). Unique keeps the first of them and drops 5. WHILE stops at the first
  // record that fails: Otto, record 3, is 61, which leaves 1 and 2 even though later people are
  // under 60. Next 3 takes records 1 to 3, start 6 takes 6 to 8, and record 2 with next 3 takes 2
  // to 4; the result is then listed by name, giving 4, 3, 2.
  const OptionCase cases[] = {
      {"field key", Key("NAME"), {4, 7, 8, 1, 3, 6, 2, 5}, false},
      {"expression key", Key("UPPER(NAME)"), {2, 5, 4, 7, 8, 1, 3, 6}, false},
      {"FOR", With("NAME", [](IndexOptions& o) { o.condition = "CITY = 'Bern'"; }), {7, 1, 3}, false},
      {"unique", With("UPPER(NAME)", [](IndexOptions& o) { o.unique = true; }), {2, 4, 7, 8, 1, 3, 6}, false},
      {"descending", With("CITY+NAME", [](IndexOptions& o) { o.descending = true; }), {2, 6, 8, 4, 3, 1, 7, 5},
       false},
      {"WHILE", With("NAME", [](IndexOptions& o) { o.whileCondition = "AGE < 60"; }), {1, 2}, true},
      {"next", With("NAME", [](IndexOptions& o) { o.next = 3; }), {1, 3, 2}, true},
      {"record", With("NAME", [](IndexOptions& o) { o.record = 4; }), {4}, true},
      {"start", With("NAME", [](IndexOptions& o) { o.start = 6; }), {7, 8, 6}, true},
      {"record and next", With("NAME", [](IndexOptions& o) { o.record = 2, o.next = 3; }), {4, 3, 2}, true},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // From the second case on this replaces the file the previous case left. The table has just
    // been opened without indexes, hence the count of one.
    t_->CreateIndex(PathOf("case.ntx"), c.options);
    EXPECT_EQ(t_->IndexCount(), 1u);
    EXPECT_EQ(Walk(), c.records);
    ExpectSound("case.ntx", c.custom);
    t_ = runtime_.Open(PathOf("people.dbf"));
  }
}

TEST_F(IndexCreateTest, AScanFollowsTheControllingIndexWhichStaysOpen) {
  // Also shows that a path without an extension gets .ntx.
  t_->CreateIndex(PathOf("byage"), Key("AGE"));  // 19(6) 25(2) 25(5) 33(4) 40(1) ...
  EXPECT_TRUE(std::filesystem::exists(PathOf("byage.ntx")));
  // Following byage, the scan meets 6, 2, 5, 4 and stops at Maria, who is 40; by name that is 4,
  // 6, 2, 5. In record order it would stop at once, because Maria is record 1.
  IndexOptions options = With("NAME", [](IndexOptions& o) {
    o.followOrder = true;
    o.whileCondition = "AGE < 40";
  });
  t_->CreateIndex(PathOf("young.ntx"), options);
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{4, 6, 2, 5}));
  ASSERT_EQ(t_->IndexCount(), 2u);
  EXPECT_EQ(t_->OrderInfo(1).file, PathOf("young.ntx"));
  EXPECT_EQ(t_->OrderInfo(2).file, PathOf("byage.ntx"));
  options.whileCondition.clear();
  options.next = 2;
  // Creating young.ntx made it number 1 and controlling, so byage must be selected again to be the
  // one followed. Its first two records are 6 and 2; following young.ntx would give 4 and 6, and
  // record order 1 and 2.
  t_->SetOrder(2);
  t_->CreateIndex(PathOf("first2.ntx"), options);
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{6, 2}));
  EXPECT_EQ(t_->IndexCount(), 3u);
}

TEST_F(IndexCreateTest, IndexesOpenBeforeStayOpenAndCurrent) {
  t_->CreateIndex(PathOf("byage.ntx"), Key("AGE"));
  IndexOptions named = Key("CITY");
  named.name = "ByCityAndMore";  // 13 characters
  t_->CreateIndex(PathOf("bycity.ntx"), named);
  ASSERT_EQ(t_->IndexCount(), 2u);
  EXPECT_EQ(t_->OrderInfo(1).name, "BYCITYANDMORE");
  EXPECT_TRUE(t_->OrderInfo(1).controlling);
  EXPECT_EQ(t_->OrderInfo(2).file, PathOf("byage.ntx"));
  // The replaced index keeps a single entry in the list instead of being opened a second time, so
  // the count stays at two.
  t_->CreateIndex(PathOf("bycity.ntx"), Key("UPPER(CITY)"));  // over an open index's file
  EXPECT_EQ(t_->IndexCount(), 2u);
  EXPECT_EQ(t_->OrderInfo(1).key, "UPPER(CITY)");
  // Age 70 is the highest, so the new record 9 must come last in byage.ntx, which is number 2.
  Add({"Xaver", "Aarau", 70});
  t_->SetOrder(2);
  EXPECT_EQ(Walk().back(), 9u);
  t_->Close();
  for (const char* file : {"byage.ntx", "bycity.ntx"}) {
    // ExpectSound closes t_, so each round needs it open again.
    t_ = runtime_.Open(PathOf("people.dbf"));
    ExpectSound(file);
  }
}

TEST_F(IndexCreateTest, ProgressIsReportedAndCanEndAnInsertionBuild) {
  std::vector<uint64_t> seen;
  IndexOptions options = Key("NAME");
  options.progressEvery = 3;
  // The callback refers to seen, which is why the vector is cleared between builds that share
  // these options.
  options.progress = [&](uint64_t records) {
    seen.push_back(records);
    return false;  // the sorted build goes on regardless
  };
  t_->CreateIndex(PathOf("plain.ntx"), options);
  // Eight records reported every three give 3 and 6; there is no closing report for the remaining
  // two.
  EXPECT_EQ(seen, (std::vector<uint64_t>{3, 6}));
  EXPECT_EQ(t_->KeyCount(), 8u);
  seen.clear();
  // A unique index is built by inserting keys, and there a false from the callback ends the scan.
  // The creation still succeeds, with an index of the records read so far.
  options.unique = true;
  t_->CreateIndex(PathOf("stopped.ntx"), options);
  EXPECT_EQ(seen, (std::vector<uint64_t>{3}));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 3, 2}));  // records 1 to 3

  options.progress = [](uint64_t) -> bool { throw std::runtime_error("stop"); };
  EXPECT_THROW(t_->CreateIndex(PathOf("thrown.ntx"), options), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(PathOf("thrown.ntx")));  // a failed creation
  EXPECT_EQ(t_->IndexCount(), 2u);                               // stopped.ntx and plain.ntx again
  t_->CloseIndexes();
  t_->OpenIndex(PathOf("stopped.ntx"));
  seen.clear();
  // Reindex scans the whole table, so the index that stopped after three records becomes complete:
  // seven keys from eight records, as the two annas share one.
  t_->Reindex([&](uint64_t records) { return seen.push_back(records), true; }, 4);
  EXPECT_EQ(seen, (std::vector<uint64_t>{4, 8}));
  EXPECT_EQ(t_->KeyCount(), 7u);
}

// These errors must be found before the target file is created or the open index is closed. A
// subCode of 0 in a case means that it isn't compared.
TEST_F(IndexCreateTest, RefusalsChangeNothing) {
  t_->CreateIndex(PathOf("byage.ntx"), Key("AGE"));
  struct Refusal {
    const char* what;
    IndexOptions options;
    uint32_t genCode, subCode;
  } cases[] = {
      {"no key", Key(""), 1, 0},
      {"key that does not compile", Key("NAME +"), 7, 0},
      {"FOR that does not compile", With("NAME", [](IndexOptions& o) { o.condition = "NOSUCH > 1"; }), 7, 0},
      {"key too long", Key(("NAME" + std::string(252, ' ')).c_str()), 34,
       static_cast<uint32_t>(quoril::ApiSubCode::kTextTooLong)},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const quoril::Error e = api_test::Thrown([&] { t_->CreateIndex(PathOf("new.ntx"), c.options); });
    EXPECT_EQ(e.Kind(), quoril::ErrorKind::kInvalid) << e.what();
    EXPECT_EQ(e.GenCode(), c.genCode) << e.what();
    if (c.subCode != 0) {
      EXPECT_EQ(e.SubCode(), c.subCode);
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("new.ntx")));
    EXPECT_EQ(t_->IndexCount(), 1u);
  }
  // A table with no index open has no order to follow, which must be an error and not a silent
  // scan in record order.
  auto bare = runtime_.Create(PathOf("bare.dbf"), {{"NAME", 'C', 10, 0}});
  IndexOptions follow = Key("NAME");
  follow.followOrder = true;
  EXPECT_EQ(api_test::Thrown([&] { bare->CreateIndex(PathOf("bare.ntx"), follow); }).SubCode(),
            quoril::kOrderSubNone);
}

struct FailureCase {
  const char* what;
  IndexOptions options;
  SortFault fault;  // SortFault::kCount: none
  uint32_t genCode;  // of the Error thrown; 0: the progress callback's own exception
};

// Whatever ends a creation, an existing file keeps its bytes, a new one is
// gone, no temporary file stays, and the indexes open before are open again
// with the same controlling one.
TEST_F(IndexCreateTest, AFailedCreationLeavesAnOldFileAsItWasAndNoNewOne) {
  // Closed again so that old.ntx stands for an existing file that isn't open, unlike byname.ntx.
  // The third target, new.ntx, doesn't exist.
  t_->CreateIndex(PathOf("old.ntx"), Key("CITY"));
  t_->CloseIndexes();
  t_->CreateIndex(PathOf("byage.ntx"), Key("AGE"));
  t_->CreateIndex(PathOf("byname.ntx"), Key("NAME"));  // 1, byage.ntx 2
  t_->SetOrder(2);
  // Fail on record 3 (Otto, 61) only: a division by zero, a FOR that gives a number.
  const char* const failingKey = "IIF(AGE > 60, 1 / 0, NAME)";
  auto following = [](IndexOptions o) {
    o.followOrder = true;
    return o;
  };
  const FailureCase cases[] = {
      {"key failing on a later record", Key(failingKey), SortFault::kCount, 33},
      {"FOR failing on a later record", With("NAME", [](IndexOptions& o) { o.condition = "IIF(AGE > 60, 3, .T.)"; }),
       SortFault::kCount, 33},
      {"key failing in a scan that follows byage.ntx", following(Key(failingKey)), SortFault::kCount, 33},
      {"sort failing at its start", Key("CITY"), SortFault::kInit, 11},
      {"sort failing at its output", Key("CITY"), SortFault::kOutput, 11},
      {"progress callback throwing", With("NAME", [](IndexOptions& o) {
         o.progressEvery = 2;
         o.progress = [](uint64_t) -> bool { throw std::runtime_error("stop"); };
       }),
       SortFault::kCount, 0},
  };
  const std::string old = Bytes("old.ntx");
  const std::string byname = Bytes("byname.ntx");
  const std::set<std::string> names = Names();
  for (const FailureCase& c : cases) {
    // Six cases over three targets, less the one skipped pair, make 17 failed creations in a row
    // on the same open table, so any damage would carry into the next round.
    for (const char* target : {"old.ntx", "byname.ntx", "new.ntx"}) {
      if (c.options.followOrder && std::string(target) == "byname.ntx") continue;  // open: refused, below
      SCOPED_TRACE(std::string(c.what) + " over " + target);
      if (c.fault != SortFault::kCount) SortFailAt(c.fault, 1);
      try {
        t_->CreateIndex(PathOf(target), c.options);
        ADD_FAILURE() << "no failure";
      } catch (const quoril::Error& e) {
        EXPECT_EQ(e.GenCode(), c.genCode) << e.what();
        EXPECT_EQ(std::string(e.what()).find(".tmp"), std::string::npos) << e.what();
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(c.genCode, 0u) << e.what();
      }
      // Disarms a fault that didn't fire, which would otherwise hit a later creation.
      SortClearFaults();
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
      EXPECT_TRUE(Bytes("old.ntx") == old) << "old.ntx changed";
      EXPECT_TRUE(Bytes("byname.ntx") == byname) << "byname.ntx changed";
      EXPECT_EQ(Names(), names);
      // Fatal, since the lines below ask for orders 1 and 2.
      ASSERT_EQ(t_->IndexCount(), 2u);
      EXPECT_EQ(t_->OrderInfo(1).file, PathOf("byname.ntx"));
      EXPECT_EQ(t_->OrderInfo(2).file, PathOf("byage.ntx"));
      EXPECT_EQ(t_->Order(), 2u);
    }
  }
  // The scan would read through byage.ntx while its target byname.ntx is open in the same table.
  // The refusal names the file and leaves both indexes open.
  const quoril::Error refused = api_test::Thrown([&] { t_->CreateIndex(PathOf("byname.ntx"), following(Key("CITY"))); });
  EXPECT_EQ(std::string(refused.what()),
            PathOf("byname.ntx") +
                ": open already in this program, as an index of this table (create error 20/1106, OS 32)");
  EXPECT_EQ(t_->IndexCount(), 2u);
  Add({"Xaver", "Aarau", 70});  // reaches both indexes
  t_->Close();
  for (const char* file : {"byage.ntx", "byname.ntx"}) {
    t_ = runtime_.Open(PathOf("people.dbf"));
    ExpectSound(file);
  }
}

// Runs fn in a child process whose files may not grow past limit bytes.
int32_t WithFileLimit(uint64_t limit, const std::function<int32_t()>& fn) {
  // The limit is lowered in a child because an unprivileged process can't raise its hard limit
  // again. SIGXFSZ must be ignored, or the first write past the limit would kill the child instead
  // of failing with an error the code can report. The value -1000 keeps a failed setup apart from
  // the results fn returns.
  return host_test::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return -1000;
    return fn();
  });
}

TEST_F(IndexCreateTest, AFullDiskDuringTheBuildLeavesAnOldFileAsItWasAndNoNewOne) {
  t_->CreateIndex(PathOf("old.ntx"), Key("NAME"));  // two pages
  t_->CloseIndexes();
  // With 408 records the new index outgrows the four pages allowed below, while the two-page
  // old.ntx fits. The table itself may be larger than the limit, as the child just reads it.
  for (int n = 0; n < 400; ++n) {
    t_->Append();
    t_->Put("NAME", Value::Text("n" + std::to_string(n)));
    t_->Commit();
  }
  t_->Close();
  const std::string old = Bytes("old.ntx");
  const std::set<std::string> names = Names();
  for (const char* target : {"old.ntx", "new.ntx"}) {
    SCOPED_TRACE(target);
    // The general code of the Error, -1 when none came, -2 when it named another file.
    const int32_t result = WithFileLimit(4 * kPageSize, [&] {
      auto table = runtime_.Open(PathOf("people.dbf"));
      try {
        table->CreateIndex(PathOf(target), Key("NAME"));
      } catch (const quoril::Error& e) {
        // The error must name the file the caller asked for, not a temporary one. The outcome
        // travels as a number because expectations failing in the child wouldn't reach this
        // process.
        return e.FileName() == PathOf(target) ? static_cast<int32_t>(e.GenCode()) : -2;
      }
      return -1;
    });
    EXPECT_EQ(result, 24);
    EXPECT_TRUE(Bytes("old.ntx") == old) << "old.ntx changed";
    EXPECT_EQ(Names(), names);
  }
}

// The new file holds what a creation in place writes (the order's name
// too, which the header holds only when given), takes the old one's
// permissions, and opens under the old one's path and name.
TEST_F(IndexCreateTest, ACreationOverAnIndexWritesWhatOneInPlaceWrites) {
  t_->CreateIndex(PathOf("byage.ntx"), Key("AGE"));
  // The record lists stay empty here: the expected order is walked from fresh.ntx, built with the
  // same options.
  const OptionCase cases[] = {
      {"plain", Key("NAME"), {}, false},
      {"named, FOR, descending", With("CITY+NAME", [](IndexOptions& o) {
         o.name = "People";
         o.condition = "AGE > 20";
         o.descending = true;
       }),
       {}, false},
      {"unique", With("UPPER(NAME)", [](IndexOptions& o) { o.unique = true; }), {}, false},
      {"following byage.ntx", With("NAME", [](IndexOptions& o) {
         o.followOrder = true;
         o.whileCondition = "AGE < 40";
       }),
       {}, true},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    t_->CloseIndexes();
    t_->OpenIndex(PathOf("byage.ntx"));
    // Removed so that fresh.ntx is built where no file exists; on the first round there is nothing
    // to remove, which is no error.
    std::filesystem::remove(PathOf("fresh.ntx"));
    t_->CreateIndex(PathOf("fresh.ntx"), c.options);
    const std::vector<uint32_t> walked = Walk();
    t_->CreateIndex(PathOf("over.ntx"), Key("AGE"));  // another index first
    t_->CloseIndexes();
    // Differs from the usual permissions of a new file, so a replacement that didn't copy them
    // would show.
    std::filesystem::permissions(PathOf("over.ntx"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::group_read);
    t_->OpenIndex(PathOf("byage.ntx"));
    t_->CreateIndex(PathOf("over.ntx"), c.options);
    EXPECT_EQ(t_->OrderInfo(1).file, PathOf("over.ntx"));
    EXPECT_EQ(t_->OrderInfo(1).name, c.options.name.empty() ? "OVER" : "PEOPLE");
    EXPECT_TRUE(t_->OrderInfo(1).controlling);
    EXPECT_EQ(t_->OrderInfo(2).file, PathOf("byage.ntx"));
    // A creation leaves the table on the first key's record. This must be read before Walk moves
    // to the end.
    EXPECT_EQ(t_->RecNo(), walked.front());
    EXPECT_EQ(Walk(), walked);
    // The indexes are closed before their files are read and compared. The unnamed ones match
    // although they open as OVER and FRESH, since that name comes from the file and isn't stored.
    t_->CloseIndexes();
    EXPECT_TRUE(Bytes("over.ntx") == Bytes("fresh.ntx")) << "over.ntx differs from fresh.ntx";
    EXPECT_EQ(std::filesystem::status(PathOf("over.ntx")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(Names(), (std::set<std::string>{"people.dbf", "byage.ntx", "fresh.ntx", "over.ntx"}));
  }
}

TEST_F(IndexCreateTest, AnIndexOpenInAnotherProgramIsRefusedAndLeftAsItWas) {
  t_->CreateIndex(PathOf("byname.ntx"), Key("NAME"));
  t_->CloseIndexes();
  const std::string old = Bytes("byname.ntx");
  const std::set<std::string> names = Names();
  const std::string path = PathOf("byname.ntx");
  host_test::ChildProcess other(
      [&] { return RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareExclusive, nullptr, nullptr) >= 0 ? 0 : 1; });
  // Waits until the other process holds the file; otherwise the creation below could run first and
  // succeed.
  ASSERT_EQ(other.Result(), 0);
  const quoril::Error e = api_test::Thrown([&] { t_->CreateIndex(path, Key("CITY")); });
  EXPECT_EQ(e.Kind(), quoril::ErrorKind::kInUse);
  EXPECT_EQ(std::string(e.what()), path + ": open in another program without sharing (create error 20/1106, OS 32)");
  EXPECT_TRUE(Bytes("byname.ntx") == old) << "byname.ntx changed";
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(t_->IndexCount(), 0u);
  // Ends the other process and with it the exclusive hold, after which the same creation goes
  // through.
  other.Finish();
  t_->CreateIndex(path, Key("CITY"));
  EXPECT_EQ(t_->OrderInfo(1).key, "CITY");
}

TEST_F(IndexCreateTest, ReindexPackAndZapRebuildEveryOpenIndex) {
  t_->CreateIndex(PathOf("byname.ntx"), Key("NAME"));
  t_->Close();
  t_ = runtime_.Open(PathOf("people.dbf"));  // changes the indexes miss
  Add({"Xaver", "Aarau", 70});
  t_->GoTo(2);
  t_->Delete();
  // The index still has its eight old keys here, while the table has nine records.
  t_->OpenIndex(PathOf("byname.ntx"));
  t_->Reindex();
  // Deleting just marks record 2, so Reindex still gives it a key: 8 + 1 = 9. Pack below removes
  // the record and leaves eight.
  EXPECT_EQ(t_->KeyCount(), 9u);
  ExpectSound("byname.ntx");

  t_ = runtime_.Open(PathOf("people.dbf"));
  t_->OpenIndex(PathOf("byname.ntx"));
  t_->Pack();
  EXPECT_EQ(t_->KeyCount(), 8u);
  ExpectSound("byname.ntx");

  t_ = runtime_.Open(PathOf("people.dbf"));
  t_->OpenIndex(PathOf("byname.ntx"));
  t_->Zap();
  EXPECT_EQ(t_->KeyCount(), 0u);
  // Shows that the emptied index still takes keys after Zap.
  Add({"Xaver", "Aarau", 70});
  EXPECT_EQ(t_->KeyCount(), 1u);
  ExpectSound("byname.ntx");
}

}  // namespace
