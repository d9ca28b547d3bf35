// Creating and rebuilding indexes through the API: each option of
// CreateIndex once, the indexes open before staying open and current,
// refusals before anything changes, Reindex, Pack and Zap. After each the
// index file verifies and holds exactly the records it should, in key order.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/index_check.h"
#include "api/index_report.h"
#include "api/quoril.h"
#include "tests/api/api_test_support.h"

namespace {

using quoril::IndexOptions;
using quoril::Value;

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

class IndexCreateTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    t_ = runtime_.Create(PathOf("people.dbf"), {{"NAME", 'C', 10, 0}, {"CITY", 'C', 10, 0}, {"AGE", 'N', 3, 0}});
    for (const Person& p : kPeople) Add(p);
  }
  void Add(const Person& p) {
    t_->Append();
    t_->Put("NAME", Value::Text(p.name));
    t_->Put("CITY", Value::Text(p.city));
    t_->Put("AGE", Value::Number(p.age));
    t_->Commit();
  }
  // The records in the controlling order.
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> out;
    for (t_->GoTop(); !t_->Eof(); t_->Skip()) out.push_back(t_->RecNo());
    return out;
  }
  // The index's tree verifies; a plain one (not custom) also agrees with
  // every record of the table. Closes the table.
  void ExpectSound(const std::string& file, bool custom = false) {
    t_->Close();
    const quoril::IndexReport report = quoril::InspectIndexFile(PathOf(file));
    EXPECT_EQ(report.problemCount, 0u) << file;
    if (custom) return;
    auto table = runtime_.Open(PathOf("people.dbf"));
    const quoril::CheckReport check = quoril::CheckIndex(*table, PathOf(file));
    EXPECT_TRUE(check.compared) << file;
    EXPECT_EQ(check.total, 0u) << file << ": " << (check.findings.empty() ? "" : check.findings[0].words);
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
template <class Fn>
IndexOptions With(const char* key, Fn&& change) {
  IndexOptions o = Key(key);
  change(o);
  return o;
}

TEST_F(IndexCreateTest, EachOptionAdmitsTheRecordsItShould) {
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
    t_->CreateIndex(PathOf("case.ntx"), c.options);
    EXPECT_EQ(t_->IndexCount(), 1u);
    EXPECT_EQ(Walk(), c.records);
    ExpectSound("case.ntx", c.custom);
    t_ = runtime_.Open(PathOf("people.dbf"));
  }
}

TEST_F(IndexCreateTest, AScanFollowsTheControllingIndexWhichStaysOpen) {
  t_->CreateIndex(PathOf("byage"), Key("AGE"));  // 19(6) 25(2) 25(5) 33(4) 40(1) ...
  EXPECT_TRUE(std::filesystem::exists(PathOf("byage.ntx")));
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
  t_->CreateIndex(PathOf("bycity.ntx"), Key("UPPER(CITY)"));  // over an open index's file
  EXPECT_EQ(t_->IndexCount(), 2u);
  EXPECT_EQ(t_->OrderInfo(1).key, "UPPER(CITY)");
  Add({"Xaver", "Aarau", 70});
  t_->SetOrder(2);
  EXPECT_EQ(Walk().back(), 9u);
  t_->Close();
  for (const char* file : {"byage.ntx", "bycity.ntx"}) {
    t_ = runtime_.Open(PathOf("people.dbf"));
    ExpectSound(file);
  }
}

TEST_F(IndexCreateTest, ProgressIsReportedAndCanEndAnInsertionBuild) {
  std::vector<uint64_t> seen;
  IndexOptions options = Key("NAME");
  options.progressEvery = 3;
  options.progress = [&](uint64_t records) {
    seen.push_back(records);
    return false;  // the sorted build goes on regardless
  };
  t_->CreateIndex(PathOf("plain.ntx"), options);
  EXPECT_EQ(seen, (std::vector<uint64_t>{3, 6}));
  EXPECT_EQ(t_->KeyCount(), 8u);
  seen.clear();
  options.unique = true;
  t_->CreateIndex(PathOf("stopped.ntx"), options);
  EXPECT_EQ(seen, (std::vector<uint64_t>{3}));
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 3, 2}));  // records 1 to 3

  options.progress = [](uint64_t) -> bool { throw std::runtime_error("stop"); };
  EXPECT_THROW(t_->CreateIndex(PathOf("thrown.ntx"), options), std::runtime_error);
  EXPECT_EQ(t_->IndexCount(), 1u);  // the new index, with the keys before the failure
  seen.clear();
  t_->Reindex([&](uint64_t records) { return seen.push_back(records), true; }, 4);
  EXPECT_EQ(seen, (std::vector<uint64_t>{4, 8}));
  EXPECT_EQ(t_->KeyCount(), 7u);
}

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
      {"key too long", Key(("NAME" + std::string(252, ' ')).c_str()), 34, quoril::kApiSubTextTooLong},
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
  auto bare = runtime_.Create(PathOf("bare.dbf"), {{"NAME", 'C', 10, 0}});
  IndexOptions follow = Key("NAME");
  follow.followOrder = true;
  EXPECT_EQ(api_test::Thrown([&] { bare->CreateIndex(PathOf("bare.ntx"), follow); }).SubCode(),
            quoril::kOrderSubNone);
}

TEST_F(IndexCreateTest, ReindexPackAndZapRebuildEveryOpenIndex) {
  t_->CreateIndex(PathOf("byname.ntx"), Key("NAME"));
  t_->Close();
  t_ = runtime_.Open(PathOf("people.dbf"));  // changes the indexes miss
  Add({"Xaver", "Aarau", 70});
  t_->GoTo(2);
  t_->Delete();
  t_->OpenIndex(PathOf("byname.ntx"));
  t_->Reindex();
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
  Add({"Xaver", "Aarau", 70});
  EXPECT_EQ(t_->KeyCount(), 1u);
  ExpectSound("byname.ntx");
}

}  // namespace
