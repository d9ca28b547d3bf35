// The tool's key-order commands, list, seek and count, on a table whose
// indexes the tool itself kept current while importing it: one table of
// invocations with their exit codes and output, and a check that reading
// changed no file.
#include <algorithm>
#include <map>

#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"
#include "tests/support/shared_child_index.h"

namespace {

using testing::HasSubstr;

// Records: 1 Cid 30, 2 Ann 10, 3 Bob 20, 4 Ann 40, 5 Dan 50.
// By NAME: 2 4 3 1 5. By AMOUNT: 2 3 1 4 5.
constexpr const char* kRecords =
    "NAME,AMOUNT,BORN\n"
    "Cid,30,1990-03-01\n"
    "Ann,10,1980-01-31\n"
    "Bob,20,1985-07-04\n"
    "Ann,40,1970-12-24\n"
    "Dan,50,2000-02-29\n";

// Holds one table of five records and an index on each of its three fields. The rows are in no key
// order, and two of them share the name Ann, so a listing by record number or one that drops
// duplicate keys cannot pass for the right one.
class KeyOrderTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // The indexes are written before the table has any record, so the keys the tests read are
    // those that import put there. Each key length equals the width of its field: 10 for NAME, 6
    // for AMOUNT, 8 for a date.
    cli_test::WriteIndexOn(PathOf("byname.ntx"), "NAME", 10);
    cli_test::WriteIndexOn(PathOf("byamount.ntx"), "AMOUNT", 6);
    cli_test::WriteIndexOn(PathOf("byborn.ntx"), "BORN", 8);
    Ok({"create", "people.dbf", "--fields", "NAME:C:10,AMOUNT:N:6,BORN:D"});
    // All three indexes must be named here: one left out would lack the five records, and the
    // cases that read by it would fail.
    Ok({"import", "-", "people.dbf", "--index", "byname.ntx,byamount.ntx,byborn.ntx"}, kRecords);
  }
};

// One invocation and what it must give. A refused one has its stdout ignored and is judged by exit
// code and stderr; the default says is empty, which any stderr contains, so a successful case
// leaves stderr unchecked.
struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string out;          // all of stdout (when the exit code is 0)
  const char* says = "";    // a part of stderr
};

TEST_F(KeyOrderTest, ListSeekAndCount) {
  const std::string t = "people.dbf";
  // Bounds and soft seeks are the least obvious cases. --top B --bottom C keeps Bob and Cid, since
  // a key that begins with the bottom value still counts as inside. --top 25 by AMOUNT leaves 30,
  // 40 and 50, records 1, 4 and 5, and --where then drops Dan. A soft seek of Bz passes Ann, Ann
  // and Bob and lands on Cid, key number 4. Exit code 1 stands for something not found, 2 for an
  // argument that cannot be used.
  const std::vector<Case> cases = {
      {{"list", t, "--index", "byname.ntx", "--fields", "NAME"}, 0, "RECNO,DELETED,NAME\n2,false,Ann\n4,false,Ann\n3,false,Bob\n1,false,Cid\n5,false,Dan\n"},
      {{"list", t, "--index", "byname.ntx", "--fields", "NAME", "--reverse", "--limit", "2"}, 0,
       "RECNO,DELETED,NAME\n5,false,Dan\n1,false,Cid\n"},
      {{"list", t, "--index", "byname.ntx", "--fields", "NAME", "--top", "B", "--bottom", "C"}, 0,
       "RECNO,DELETED,NAME\n3,false,Bob\n1,false,Cid\n"},
      {{"list", t, "--index", "byname.ntx,byamount.ntx", "--order", "2", "--fields", "AMOUNT"}, 0,
       "RECNO,DELETED,AMOUNT\n2,false,10\n3,false,20\n1,false,30\n4,false,40\n5,false,50\n"},
      {{"list", t, "--index", "byname.ntx,byamount.ntx", "--order", "byamount", "--fields", "NAME", "--top", "25",
        "--where", "NAME <> 'Dan'"},
       0, "RECNO,DELETED,NAME\n1,false,Cid\n4,false,Ann\n"},
      {{"list", t, "--index", "byborn.ntx", "--fields", "BORN", "--format", "json", "--limit", "2"}, 0,
       "[\n{\"RECNO\":4,\"DELETED\":false,\"BORN\":\"1970-12-24\"},\n{\"RECNO\":2,\"DELETED\":false,\"BORN\":\"1980-01-31\"}\n]\n"},
      {{"list", t, "--index", "byname.ntx", "--format", "table", "--limit", "1"}, 0,
       "RECNO  DEL  NAME        AMOUNT  BORN\n    2       Ann             10  1980-01-31\n"},
      {{"list", t, "--index", "byname.ntx,byamount.ntx", "--order", "3"}, 2, "", "no index 3"},
      {{"list", t, "--index", "byname.ntx", "--order", "bynothing"}, 2, "", "no index is named"},
      {{"list", t, "--index", "byamount.ntx", "--top", "abc"}, 2, "", "--top"},
      {{"list", t, "--index", "nosuch.ntx"}, 1, "", "nosuch.ntx"},
      {{"seek", t, "--index", "byname.ntx", "Bob", "--fields", "NAME"}, 0, "RECNO,DELETED,NAME\n3,false,Bob\n"},
      {{"seek", t, "--index", "byname.ntx", "Ann", "--all", "--keyno", "--fields", "NAME"}, 0,
       "RECNO,KEYNO,DELETED,NAME\n2,1,false,Ann\n4,2,false,Ann\n"},
      {{"seek", t, "--index", "byname.ntx", "Ann", "--last", "--fields", "NAME"}, 0, "RECNO,DELETED,NAME\n4,false,Ann\n"},
      {{"seek", t, "--index", "byname.ntx", "Bz", "--soft", "--keyno", "--fields", "NAME"}, 0,
       "RECNO,KEYNO,DELETED,NAME\n1,4,false,Cid\n"},
      {{"seek", t, "--index", "byname.ntx", "Bz"}, 1, "", "no key equals 'Bz'"},
      {{"seek", t, "--index", "byname.ntx", "Zed", "--soft"}, 1, "", "at or above"},
      {{"seek", t, "--index", "byborn.ntx", "19850704", "--fields", "NAME"}, 0, "RECNO,DELETED,NAME\n3,false,Bob\n"},
      {{"seek", t, "--index", "byborn.ntx", "1985-07-04", "--fields", "NAME"}, 0, "RECNO,DELETED,NAME\n3,false,Bob\n"},
      {{"seek", t, "--index", "byborn.ntx", "1985-13-04"}, 2, "", "not a date"},
      {{"seek", t, "--index", "byamount.ntx", "40", "--fields", "NAME"}, 0, "RECNO,DELETED,NAME\n4,false,Ann\n"},
      {{"seek", t, "--index", "byamount.ntx", "forty"}, 2, "", "VALUE"},
      {{"seek", t, "--index", "byname.ntx", "Ann", "--all", "--soft"}, 2, "", "excludes"},
      {{"count", t, "--index", "byname.ntx"}, 0, "5\n"},
      {{"count", t, "--index", "byname.ntx", "--top", "B", "--bottom", "C"}, 0, "2\n"},
      {{"count", t, "--index", "byamount.ntx", "--top", "25"}, 0, "3\n"},
  };
  // Taken after SetUp has filled the files and compared once after the last case, so the refused
  // commands are covered too. A difference names the file, not the command that made it.
  std::map<std::string, std::string> before;
  for (const char* file : {"people.dbf", "byname.ntx", "byamount.ntx", "byborn.ntx"}) {
    before[file] = cli_test::ReadFile(PathOf(file));
  }
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // RunQuoril instead of Ok, because many cases are meant to exit with 1 or 2.
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  for (const auto& [file, bytes] : before) EXPECT_EQ(cli_test::ReadFile(PathOf(file)), bytes) << file;
}

// Counts line ends, so a last line without one is not counted. The cast makes the signed result of
// std::count comparable with the unsigned limits below.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// An index whose 16 tree pages share their children: a walk in key order
// would meet about 3^15 keys. Every walk stops at the 17 x 51 keys that the
// file's pages can hold, with the words of a damaged index; also when no
// record it meets is written (the entries name records 1 and 2, deleted).
TEST_F(KeyOrderTest, WalksRoundADamagedIndexStop) {
  // 867 keys, the bound that the row count of each walk is held against.
  constexpr size_t kLimit = 17 * 51;
  ASSERT_TRUE(index_test::WriteWholeFile(PathOf("damaged.ntx"),
                                         index_test::SharedChildIndexImage("NAME", 10, "Ann", 16, 2)));
  // Marks the two records that the damaged entries name, so that the walk with --deleted hide
  // meets keys but has nothing to write. The damaged index is not named, as the command has no
  // need of it.
  Ok({"delete", "people.dbf", "--where", "RECNO() <= 2"});
  const std::string t = "people.dbf";
  // Forward, backward, by a filter, past deleted records and by seek --all. The filter matches
  // nobody and the hidden records are the ones the entries name, so those two walks write no row:
  // a stop that counted rows written would not end them.
  const std::vector<std::vector<std::string>> walks = {
      {"list", t, "--index", "damaged.ntx", "--fields", "NAME"},
      {"list", t, "--index", "damaged.ntx", "--fields", "NAME", "--reverse"},
      {"list", t, "--index", "damaged.ntx", "--where", "NAME = 'Nobody'"},
      {"--deleted", "hide", "list", t, "--index", "damaged.ntx"},
      {"seek", t, "--index", "damaged.ntx", "Ann", "--all", "--fields", "NAME"},
  };
  for (const std::vector<std::string>& args : walks) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // One line more than the keys, for the header: at most 868. It is an upper bound because the
    // walks that write no record stay far below it.
    EXPECT_LE(Lines(r.out), kLimit + 1);
    EXPECT_THAT(r.err, HasSubstr("damaged.ntx: the index's tree is damaged"));
    EXPECT_THAT(r.err, HasSubstr("quoril check"));
    EXPECT_THAT(r.err, HasSubstr("quoril reindex"));
  }
}

// list leaves out hidden deleted records and those of --where itself;
// --limit counts the records written.
TEST_F(KeyOrderTest, ListPassesOverHiddenAndUnchosenRecords) {
  // Marks records 2 and 4. Their keys stay in byname.ntx, which is why --deleted only can still
  // list both through the index.
  Ok({"delete", "people.dbf", "--where", "NAME = 'Ann'"});
  const std::vector<std::string> list = {"list", "people.dbf", "--index", "byname.ntx", "--fields", "NAME"};
  const std::vector<std::string> where = {"--where", "AMOUNT > 25"};
  // The options in before go ahead of the command name and those in after follow its own. In the
  // case with --limit 1 the walk meets 2 and 4 (hidden), then 3 (amount 20, not above 25), and
  // writes 1; a limit that counted keys met would have ended with no record at all.
  const struct {
    std::vector<std::string> before, after;
    std::string out;
  } cases[] = {
      {{}, where, "RECNO,DELETED,NAME\n4,true,Ann\n1,false,Cid\n5,false,Dan\n"},
      {{"--deleted", "hide"}, where, "RECNO,NAME\n1,Cid\n5,Dan\n"},
      {{"--deleted", "hide"}, {"--reverse", "--limit", "2"}, "RECNO,NAME\n5,Dan\n1,Cid\n"},
      {{"--deleted", "hide"}, {"--where", "AMOUNT > 25", "--limit", "1"}, "RECNO,NAME\n1,Cid\n"},
      {{"--deleted", "only"}, {}, "RECNO,DELETED,NAME\n2,true,Ann\n4,true,Ann\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.before;
    args.insert(args.end(), list.begin(), list.end());
    args.insert(args.end(), c.after.begin(), c.after.end());
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// The counterpart of the damaged index: the guard that ends an endless walk must not cut a sound
// one short. The 3005 keys here are well past the 867 at which the damaged walks stop, so a fixed
// cap of that size would show.
TEST_F(KeyOrderTest, ASoundIndexOfThousandsOfKeysIsListedWhole) {
  constexpr uint32_t kAdded = 3000;
  std::string rows = "NAME,AMOUNT\n";
  for (uint32_t r = 0; r < kAdded; ++r) rows += "N" + std::to_string(r) + "," + std::to_string(r % 1000) + "\n";
  // Names byname.ntx alone, so byamount.ntx and byborn.ntx fall behind the table; nothing below
  // reads them.
  Ok({"import", "-", "people.dbf", "--index", "byname.ntx"}, rows);
  // The header, the five records of SetUp and the 3000 added make 3006 lines, in either direction.
  EXPECT_EQ(Lines(Ok({"list", "people.dbf", "--index", "byname.ntx", "--fields", "NAME"})), 1 + 5 + kAdded);
  EXPECT_EQ(Lines(Ok({"list", "people.dbf", "--index", "byname.ntx", "--fields", "NAME", "--reverse"})),
            1 + 5 + kAdded);
}

}  // namespace
