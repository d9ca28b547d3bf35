// Bad input through the tool as one table of cases: values of the wrong type
// or too long, expressions that name nothing or give no condition (also on
// some records only), dates that do not exist, names with path tricks, and
// option values out of range, command lines that do not parse, folders
// where a table is expected and names that match several files only when
// case is ignored. Each gives its exit code and a message in
// words, a long value is cut in it, and no file changes (every file's bytes
// compared, and no file added).
#include <filesystem>
#include <map>

#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

class BadInputTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "people.dbf", "--fields", cli_test::kPeopleFields});
    Ok({"append", "people.dbf", "NAME=Ann", "AMOUNT=1", "BORN=2020-01-31", "ACTIVE=T"});
    Ok({"append", "people.dbf", "NAME=Bob", "AMOUNT=5", "BORN=2021-02-28", "ACTIVE=F"});
    for (const char* key : {"NAME", "AMOUNT", "BORN", "ACTIVE"}) {
      Ok({"index", "people.dbf", std::string("by") + key + ".ntx", "--key", key, "--quiet"});
    }
  }
};

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string says;  // a part of stderr
};

TEST_F(BadInputTest, EachIsRefusedInWordsAndChangesNothing) {
  const std::string huge(100000, 'x');
  const std::string cut = "'" + std::string(60, 'x') + "...' (100000 characters)";
  // True on record 1 (AMOUNT 1), a number on record 2.
  const std::string someRecords = "IIF(AMOUNT > 1, 3, .T.)";
  const Case cases[] = {
      // seek and scope values of the wrong type for the key
      {{"seek", "people.dbf", "--index", "byAMOUNT.ntx", "abc"}, 2, "VALUE: 'abc' is not a number"},
      {{"seek", "people.dbf", "--index", "byBORN.ntx", "2023-02-30"}, 2, "'2023-02-30' is not a date"},
      {{"seek", "people.dbf", "--index", "byACTIVE.ntx", "maybe"}, 2, "is not a logical value"},
      {{"seek", "people.dbf", "--index", "byNAME.ntx", huge}, 2, "VALUE: " + cut + " is longer than the field"},
      {{"count", "people.dbf", "--index", "byBORN.ntx", "--top", "20231301"}, 2, "--top: '20231301' is not a date"},
      {{"list", "people.dbf", "--index", "byAMOUNT.ntx", "--bottom", "1,5"}, 2, "--bottom: '1,5' is not a number"},
      // unknown fields and functions, conditions that are none
      {{"export", "people.dbf", "--where", "NOSUCH > 1"}, 2, "unknown field NOSUCH"},
      {{"export", "people.dbf", "--where", "NOFUNC(NAME)"}, 2, "unknown function NOFUNC"},
      {{"index", "people.dbf", "new.ntx", "--key", "NOFUNC(NAME)"}, 2, "unknown function NOFUNC"},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME", "--for", "AMOUNT"}, 2,
       "--for: 'AMOUNT' is not a condition: it gives a number"},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME", "--while", "NAME"}, 2,
       "--while: 'NAME' is not a condition: it gives text"},
      {{"export", "people.dbf", "--where", "NAME + '" + huge + "' = 'x'"}, 2, "...\" ("},
      // conditions that fail on some records only
      {{"export", "people.dbf", "--where", someRecords}, 2, "not a logical value"},
      {{"delete", "people.dbf", "--where", someRecords}, 2, "not a logical value"},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME", "--for", someRecords}, 2,
       "the key expression or the FOR condition gives no usable value on a record"},
      // values that do not fit their field
      {{"append", "people.dbf", "NAME=" + huge}, 2, "NAME: " + cut + " is longer than the field (C 20)"},
      {{"update", "people.dbf", "--recno", "1", "AMOUNT=" + huge}, 2, "AMOUNT: " + cut + " is not a number"},
      {{"append", "people.dbf", "AMOUNT=12abc"}, 2, "AMOUNT: '12abc' is not a number"},
      {{"append", "people.dbf", "AMOUNT=" + std::string(100000, '9')}, 2, "(100000 characters) has more than"},
      {{"append", "people.dbf", "BORN=2023-02-29"}, 2, "not a date"},
      {{"append", "people.dbf", "BORN=2024-13-01"}, 2, "not a date"},
      {{"append", "people.dbf", "BORN=20240431"}, 2, "not a date"},
      // names with path tricks where a name is expected
      {{"index", "people.dbf", "new.ntx", "--key", "NAME", "--name", "../evil"}, 2,
       "--name: '../evil' is not an order name"},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME", "--name", "a\\b"}, 2, "is not an order name"},
      {{"list", "people.dbf", "--index", "byNAME.ntx", "--order", "../byNAME"}, 2, "no index is named ../byNAME"},
      {{"export", "people.dbf", "--fields", "../NAME"}, 2, "has no field '../NAME'"},
      {{"seek", "people.dbf", "--index", ".", "Ann"}, 2, "is a folder, not an index file"},
      // option values out of range
      {{"lock", "people.dbf", "byNAME.ntx", "--write", "--hold", "nan"}, 2, "--hold: 'nan' is not a number of seconds"},
      {{"lock", "people.dbf", "byNAME.ntx", "--write", "--hold", "-1"}, 2, "--hold: '-1'"},
      {{"lock", "people.dbf", "byNAME.ntx", "--write", "--hold", "inf"}, 2, "--hold: 'inf'"},
      {{"lock", "people.dbf", "byNAME.ntx", "--write", "--hold", "x" + huge}, 2, "(100001 characters)"},
      {{"export", "people.dbf", "--limit", "0"}, 2, "--limit: '0' is not a whole number from 1"},
      {{"export", "people.dbf", "--limit", "1.5"}, 2, "--limit: '1.5'"},
      {{"delete", "people.dbf", "--recno", "99999999999"}, 2, "from 1 to 4294967295"},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME", "--next", "-3"}, 2, "--next: '-3'"},
      {{"--lock-timeout", "-1", "stat", "people.dbf"}, 2, "quoril: --lock-timeout: '-1'"},
      // command lines that do not parse, with the prefix of every other message
      {{"stat", "people.dbf", "--nosuch"}, 2, "quoril: The following argument was not expected: --nosuch"},
      {{"stat"}, 2, "quoril: table is required"},
      {{}, 2, "quoril: A subcommand is required"},
      {{"export", "people.dbf", "--limit"}, 2, "quoril: --limit: 1 required"},
      {{"export", "people.dbf", "--format", "xml"}, 2, "quoril: --format: xml not in {csv,json,jsonl}"},
      // a folder where a table is expected, by its name or with the extension added
      {{"export", "adir"}, 2, "quoril: adir: is a folder, not a table file"},
      {{"export", "bdir.dbf"}, 2, "quoril: bdir.dbf: is a folder, not a table file"},
      {{"check", "bdir.dbf"}, 2, "bdir.dbf: is a folder, not a table file"},
      // stat and check take a folder of tables: this one holds none
      {{"stat", "adir"}, 1, "quoril: adir: no tables (.dbf) or index files (.ntx) in this folder"},
      {{"check", "adir"}, 1, "quoril: adir: no tables (.dbf) or index files (.ntx) in this folder"},
      {{"append", "adir", "NAME=Ann"}, 2, "adir: is a folder, not a table file"},
      {{"create", "bdir", "--fields", "NAME:C:5", "--force"}, 2, "bdir.dbf: is a folder, not a table file"},
      // several files whose names differ from the one given only in case
      {{"list", "people.dbf", "--index", "cased.ntx"}, 1,
       "cased.ntx not found; CASED.NTX, Cased.ntx differ from it only in case: give one of them"},
      {{"stat", "twice.dbf"}, 1, "twice.dbf not found; TWICE.DBF, Twice.dbf differ from it only in case"},
  };
  std::filesystem::create_directory(PathOf("adir"));
  std::filesystem::create_directory(PathOf("bdir.dbf"));
  for (const char* name : {"CASED.NTX", "Cased.ntx"}) {
    std::filesystem::copy_file(PathOf("byNAME.ntx"), PathOf(name));
  }
  for (const char* name : {"TWICE.DBF", "Twice.dbf"}) {
    std::filesystem::copy_file(PathOf("people.dbf"), PathOf(name));
  }
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = cli_test::Snapshot(dir_.path());
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a.substr(0, 80) + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err.substr(0, 500);
    EXPECT_THAT(r.err, HasSubstr(c.says)) << shown;
    EXPECT_LT(r.err.size(), 500u) << shown;
    EXPECT_TRUE(cli_test::Snapshot(dir_.path()) == before) << shown << ": a file changed";
  }
}

}  // namespace
