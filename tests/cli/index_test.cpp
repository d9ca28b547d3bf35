// quoril index and reindex, and the index files of pack, zap and import:
// each option of index once, the summary and --quiet, an index over an
// existing file (a failed one leaves it as it was), reindex, pack and zap
// with and without --index, and import --index keeping its indexes current
// or rebuilding them. After each, the index checks sound against the table
// (a custom one: its tree) and lists exactly the records it should.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace {

using cli_test::RunResult;
using testing::HasSubstr;

// Records 1 to 8.
constexpr const char* kPeople =
    "NAME,CITY,AGE\nMaria,Bern,40\nanna,Zug,25\nOtto,Bern,61\nBerta,Chur,33\n"
    "anna,Basel,25\nZeno,Zug,19\nCarl,Bern,50\nDora,Chur,44\n";

class IndexTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    cli_test::WriteFile(PathOf("in.csv"), kPeople);
    Ok({"import", "in.csv", "people.dbf", "--fields", "NAME:C:10,CITY:C:10,AGE:N:3"});
  }
  // The record numbers of the index, in its key order.
  std::vector<int> Listed(const std::string& index) {
    std::istringstream lines(Ok({"list", "people.dbf", "--index", index, "--fields", "NAME"}));
    std::vector<int> records;
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) records.push_back(std::stoi(line));
    return records;
  }
  // The index agrees with the table; a custom one may lack records, so only its tree is checked.
  void ExpectSound(const std::string& index, bool custom) {
    if (custom) {
      EXPECT_THAT(Ok({"info", index, "--json"}), HasSubstr("\"problems\":[]")) << index;
    } else {
      EXPECT_THAT(Ok({"check", "people.dbf", index}), HasSubstr(index + ": sound")) << index;
    }
  }
};

struct Case {
  std::vector<std::string> options;
  std::vector<int> records;
  bool custom;
};

TEST_F(IndexTest, EachOptionAdmitsTheRecordsItShould) {
  const Case cases[] = {
      {{"--key", "NAME"}, {4, 7, 8, 1, 3, 6, 2, 5}, false},
      {{"--key", "UPPER(NAME)", "--for", "CITY <> 'Zug'"}, {5, 4, 7, 8, 1, 3}, false},
      {{"--key", "UPPER(NAME)", "--unique"}, {2, 4, 7, 8, 1, 3, 6}, false},
      {{"--key", "CITY+NAME", "--descending"}, {2, 6, 8, 4, 3, 1, 7, 5}, false},
      {{"--key", "NAME", "--while", "AGE < 60"}, {1, 2}, true},
      {{"--key", "NAME", "--next", "3"}, {1, 3, 2}, true},
      {{"--key", "NAME", "--record", "4"}, {4}, true},
      {{"--key", "NAME", "--start", "6"}, {7, 8, 6}, true},
      {{"--key", "NAME", "--follow", "byage.ntx", "--while", "AGE < 40"}, {4, 6, 2, 5}, true},
  };
  Ok({"index", "people.dbf", "byage.ntx", "--key", "AGE", "--quiet"});
  for (const Case& c : cases) {
    std::vector<std::string> args = {"index", "people.dbf", "case.ntx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(c.options));
    const RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::MatchesRegex("case.ntx: (replaced, )?[0-9]+ keys? in [0-9.]+ s\n"));
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is no terminal
    EXPECT_EQ(Listed("case.ntx"), c.records);
    ExpectSound("case.ntx", c.custom);
  }
  EXPECT_EQ(Ok({"index", "people.dbf", "named", "--key", "CITY", "--name", "ByCity", "--quiet"}), "");
  EXPECT_THAT(Ok({"info", "named.ntx"}), HasSubstr("ByCity"));
  const RunResult bad = Quoril({"index", "people.dbf", "bad.ntx", "--key", "NOSUCH"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_THAT(bad.err, HasSubstr("unknown field NOSUCH"));
  EXPECT_EQ(Quoril({"index", "people.dbf", "bad.ntx", "--key", "NAME", "--follow", "none.ntx"}).exitCode, 1);
}

TEST_F(IndexTest, AFailedIndexOverAnExistingFileLeavesItAsItWas) {
  Ok({"index", "people.dbf", "byname.ntx", "--key", "NAME", "--quiet"});
  // Failing on record 3 (Otto, 61) only.
  const struct {
    std::vector<std::string> options;
    std::string says;  // a part of stderr
  } cases[] = {
      {{"--key", "IIF(AGE > 60, 1 / 0, NAME)"}, "people.dbf: division by zero"},
      {{"--key", "NAME", "--for", "IIF(AGE > 60, 3, .T.)"},
       "the key expression or the FOR condition gives no usable value on a record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"index", "people.dbf", "byname.ntx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::map<std::string, std::string> before = cli_test::Snapshot(dir_.path());
    const RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(r.err, testing::Not(HasSubstr(".tmp"))) << r.err;
    EXPECT_TRUE(cli_test::Snapshot(dir_.path()) == before) << "a file changed";
  }
  // One that succeeds writes what an index into a new file writes.
  Ok({"index", "people.dbf", "fresh.ntx", "--key", "UPPER(NAME)", "--quiet"});
  Ok({"index", "people.dbf", "byname.ntx", "--key", "UPPER(NAME)", "--quiet"});
  EXPECT_TRUE(cli_test::ReadFile(PathOf("byname.ntx")) == cli_test::ReadFile(PathOf("fresh.ntx")));
  ExpectSound("byname.ntx", false);
}

// Records 3 on give a number where the first two give text: no index, over a
// new file (none is left) or an existing one (kept as it was).
TEST_F(IndexTest, AKeyOfAnotherTypeOnARecordFailsTheIndex) {
  Ok({"index", "people.dbf", "byname.ntx", "--key", "NAME", "--quiet"});
  for (const char* file : {"fresh.ntx", "byname.ntx"}) {
    SCOPED_TRACE(file);
    const std::map<std::string, std::string> before = cli_test::Snapshot(dir_.path());
    const RunResult r = Quoril({"index", "people.dbf", file, "--key", "IIF(RECNO() > 2, 97, NAME)"});
    EXPECT_EQ(r.exitCode, 2) << r.err;  // a key that gives no usable value: a bad value, not a missing file
    EXPECT_THAT(r.err, HasSubstr(std::string(file) + ": the key expression or the FOR condition gives no usable "
                                                     "value on a record"));
    EXPECT_TRUE(cli_test::Snapshot(dir_.path()) == before) << "a file changed";
  }
}

TEST_F(IndexTest, ReindexPackAndZapRebuildTheIndexesListed) {
  Ok({"index", "people.dbf", "byname.ntx", "--key", "NAME", "--quiet"});
  Ok({"index", "people.dbf", "bern.ntx", "--key", "AGE", "--for", "CITY = 'Bern'", "--quiet"});
  Ok({"append", "people.dbf", "NAME=Xaver", "CITY=Bern", "AGE=70"});  // behind the indexes' backs
  EXPECT_THAT(Ok({"reindex", "people.dbf", "byname.ntx", "bern.ntx"}),
              testing::MatchesRegex("byname.ntx: 9 keys\nbern.ntx: 4 keys\nrebuilt 2 indexes in [0-9.]+ s\n"));
  ExpectSound("byname.ntx", false);
  ExpectSound("bern.ntx", false);

  Ok({"delete", "people.dbf", "--where", "CITY = 'Bern'", "--index", "byname.ntx,bern.ntx"});
  const RunResult packed = Quoril({"pack", "people.dbf", "--index", "byname.ntx,bern.ntx"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  EXPECT_EQ(packed.out, "packed: 4 records removed, 2 indexes rebuilt\n");
  EXPECT_EQ(Listed("byname.ntx"), (std::vector<int>{2, 5, 4, 1, 3}));  // Berta Dora Zeno anna anna
  ExpectSound("bern.ntx", false);

  const RunResult zapped = Quoril({"zap", "people.dbf"});
  EXPECT_EQ(zapped.exitCode, 0);
  EXPECT_EQ(zapped.out, "zapped: 5 records removed, 0 indexes rebuilt\n");
  EXPECT_THAT(zapped.err, HasSubstr("no longer match it; rebuild them with 'quoril reindex people.dbf"));
  EXPECT_THAT(Quoril({"pack", "people.dbf"}).err, HasSubstr("quoril reindex"));
  Ok({"zap", "people.dbf", "--index", "byname.ntx"});
  // Once the index had 5 stale keys beside the new record's.
  Ok({"append", "people.dbf", "--index", "byname.ntx", "NAME=Abel"});
  EXPECT_EQ(Ok({"count", "people.dbf", "--index", "byname.ntx"}), "1\n");
  ExpectSound("byname.ntx", false);
}

TEST_F(IndexTest, ImportKeepsItsIndexesCurrentOrRebuildsThemWhenMany) {
  Ok({"index", "people.dbf", "byname.ntx", "--key", "UPPER(NAME)", "--quiet"});
  Ok({"index", "people.dbf", "young.ntx", "--key", "NAME", "--for", "AGE < 30", "--quiet"});
  cli_test::WriteFile(PathOf("few.csv"), "NAME,AGE\nFritz,20\n");
  EXPECT_EQ(Ok({"import", "few.csv", "people.dbf", "--index", "byname.ntx,young.ntx"}), "imported 1 record\n");
  std::string many = "NAME,AGE\n";
  for (int i = 0; i < 12000; ++i) many += "n" + std::to_string(i) + "," + std::to_string(i % 90) + "\n";
  cli_test::WriteFile(PathOf("many.csv"), many);
  // A conditional index is kept current whatever the size.
  EXPECT_EQ(Ok({"import", "many.csv", "people.dbf", "--index", "byname.ntx,young.ntx"}), "imported 12000 records\n");
  ExpectSound("young.ntx", false);
  EXPECT_EQ(Ok({"import", "many.csv", "people.dbf", "--index", "byname.ntx"}),
            "imported 12000 records\nrebuilt the indexes at the end (faster than keeping them current for this "
            "many rows)\n");
  EXPECT_EQ(Ok({"count", "people.dbf", "--index", "byname.ntx"}), "24009\n");
  ExpectSound("byname.ntx", false);
}

}  // namespace
