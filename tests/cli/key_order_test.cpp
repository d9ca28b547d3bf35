// The tool's key-order commands, list, seek and count, on a table whose
// indexes the tool itself kept current while importing it: one table of
// invocations with their exit codes and output, and a check that reading
// changed no file.
#include <map>

#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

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

class KeyOrderTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    cli_test::WriteIndexOn(PathOf("byname.ntx"), "NAME", 10);
    cli_test::WriteIndexOn(PathOf("byamount.ntx"), "AMOUNT", 6);
    cli_test::WriteIndexOn(PathOf("byborn.ntx"), "BORN", 8);
    Ok({"create", "people.dbf", "--fields", "NAME:C:10,AMOUNT:N:6,BORN:D"});
    Ok({"import", "-", "people.dbf", "--index", "byname.ntx,byamount.ntx,byborn.ntx"}, kRecords);
  }
};

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string out;          // all of stdout (when the exit code is 0)
  const char* says = "";    // a part of stderr
};

TEST_F(KeyOrderTest, ListSeekAndCount) {
  const std::string t = "people.dbf";
  const std::vector<Case> cases = {
      {{"list", t, "--index", "byname.ntx", "--fields", "NAME"}, 0, "RECNO,NAME\n2,Ann\n4,Ann\n3,Bob\n1,Cid\n5,Dan\n"},
      {{"list", t, "--index", "byname.ntx", "--fields", "NAME", "--reverse", "--limit", "2"}, 0,
       "RECNO,NAME\n5,Dan\n1,Cid\n"},
      {{"list", t, "--index", "byname.ntx", "--fields", "NAME", "--top", "B", "--bottom", "C"}, 0,
       "RECNO,NAME\n3,Bob\n1,Cid\n"},
      {{"list", t, "--index", "byname.ntx,byamount.ntx", "--order", "2", "--fields", "AMOUNT"}, 0,
       "RECNO,AMOUNT\n2,10\n3,20\n1,30\n4,40\n5,50\n"},
      {{"list", t, "--index", "byname.ntx,byamount.ntx", "--order", "byamount", "--fields", "NAME", "--top", "25",
        "--where", "NAME <> 'Dan'"},
       0, "RECNO,NAME\n1,Cid\n4,Ann\n"},
      {{"list", t, "--index", "byborn.ntx", "--fields", "BORN", "--format", "json", "--limit", "2"}, 0,
       "[\n{\"RECNO\":4,\"BORN\":\"1970-12-24\"},\n{\"RECNO\":2,\"BORN\":\"1980-01-31\"}\n]\n"},
      {{"list", t, "--index", "byname.ntx", "--format", "table", "--limit", "1"}, 0,
       "RECNO  NAME        AMOUNT  BORN\n    2  Ann             10  1980-01-31\n"},
      {{"list", t, "--index", "byname.ntx,byamount.ntx", "--order", "3"}, 2, "", "no index 3"},
      {{"list", t, "--index", "byname.ntx", "--order", "bynothing"}, 2, "", "no index is named"},
      {{"list", t, "--index", "byamount.ntx", "--top", "abc"}, 2, "", "--top"},
      {{"list", t, "--index", "nosuch.ntx"}, 1, "", "nosuch.ntx"},
      {{"seek", t, "--index", "byname.ntx", "Bob", "--fields", "NAME"}, 0, "RECNO,NAME\n3,Bob\n"},
      {{"seek", t, "--index", "byname.ntx", "Ann", "--all", "--keyno", "--fields", "NAME"}, 0,
       "RECNO,KEYNO,NAME\n2,1,Ann\n4,2,Ann\n"},
      {{"seek", t, "--index", "byname.ntx", "Ann", "--last", "--fields", "NAME"}, 0, "RECNO,NAME\n4,Ann\n"},
      {{"seek", t, "--index", "byname.ntx", "Bz", "--soft", "--keyno", "--fields", "NAME"}, 0,
       "RECNO,KEYNO,NAME\n1,4,Cid\n"},
      {{"seek", t, "--index", "byname.ntx", "Bz"}, 1, "", "no key equals 'Bz'"},
      {{"seek", t, "--index", "byname.ntx", "Zed", "--soft"}, 1, "", "at or above"},
      {{"seek", t, "--index", "byborn.ntx", "19850704", "--fields", "NAME"}, 0, "RECNO,NAME\n3,Bob\n"},
      {{"seek", t, "--index", "byborn.ntx", "1985-07-04", "--fields", "NAME"}, 0, "RECNO,NAME\n3,Bob\n"},
      {{"seek", t, "--index", "byborn.ntx", "1985-13-04"}, 2, "", "not a date"},
      {{"seek", t, "--index", "byamount.ntx", "40", "--fields", "NAME"}, 0, "RECNO,NAME\n4,Ann\n"},
      {{"seek", t, "--index", "byamount.ntx", "forty"}, 2, "", "VALUE"},
      {{"seek", t, "--index", "byname.ntx", "Ann", "--all", "--soft"}, 2, "", "excludes"},
      {{"count", t, "--index", "byname.ntx"}, 0, "5\n"},
      {{"count", t, "--index", "byname.ntx", "--top", "B", "--bottom", "C"}, 0, "2\n"},
      {{"count", t, "--index", "byamount.ntx", "--top", "25"}, 0, "3\n"},
  };
  std::map<std::string, std::string> before;
  for (const char* file : {"people.dbf", "byname.ntx", "byamount.ntx", "byborn.ntx"}) {
    before[file] = cli_test::ReadFile(PathOf(file));
  }
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  for (const auto& [file, bytes] : before) EXPECT_EQ(cli_test::ReadFile(PathOf(file)), bytes) << file;
}

}  // namespace
