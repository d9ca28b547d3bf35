// The tool's exit codes for its error cases, one table of invocations:
// 1 not found, 2 usage error, 3 runtime error (with the message on stderr).
#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

// people.dbf holds one record, so numbers 0 and 2 do not exist. wide.dbf has a numeric field of
// width 20, wide enough for a number to be refused for its digits and not for its width.
class ExitCodesTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "people.dbf", "--fields", cli_test::kPeopleFields});
    Ok({"append", "people.dbf", "NAME=Ann"});
    Ok({"create", "wide.dbf", "--fields", "BIG:N:20"});
  }
};

// One invocation and what it must yield. args leaves out the program name, which RunQuoril puts in
// front.
struct Case {
  std::vector<std::string> args;
  int exitCode;
  const char* stderrHas;  // a part of the message
};

TEST_F(ExitCodesTest, ErrorCases) {
  // The rows share one directory and run in order, so each must fail without leaving anything
  // behind. Several sit just past a limit: the long NAME has 21 characters for a width of 20,
  // 12345678.50 needs 11 places where AMOUNT has 10, and 2023 has no 29 February. The 17 digits
  // for BIG would fit its width of 20.
  const Case cases[] = {
      // 2: the command line is wrong
      {{}, 2, "subcommand"},
      {{"frobnicate", "people.dbf"}, 2, ""},
      {{"export"}, 2, "table"},
      {{"export", "people.dbf", "--format", "xml"}, 2, "xml"},
      {{"export", "people.dbf", "--deleted", "maybe"}, 2, "maybe"},
      {{"export", "people.dbf", "--fields", "NAME,NOPE"}, 2, "NOPE"},
      {{"export", "people.dbf", "--codepage", "cp999"}, 2, "cp999"},
      {{"append", "people.dbf", "NOPE=1"}, 2, "NOPE"},
      {{"append", "people.dbf", "NAME"}, 2, "FIELD=VALUE"},
      {{"append", "people.dbf", "AMOUNT=1,5"}, 2, "not a number"},
      {{"append", "people.dbf", "BORN=2023-02-29"}, 2, "not a date"},
      {{"append", "people.dbf", "ACTIVE=maybe"}, 2, "logical"},
      {{"update", "people.dbf", "NAME=x"}, 2, "--recno"},
      {{"create", "new.dbf", "--fields", "NAME:C"}, 2, "length"},
      {{"create", "new.dbf", "--fields", "NAME:C:ten"}, 2, "ten"},
      // 1: not found
      {{"update", "people.dbf", "--recno", "2", "NAME=x"}, 1, "no record 2"},
      {{"delete", "people.dbf", "--recno", "0"}, 1, "no record 0"},
      // 3: the operation failed
      {{"stat", "missing.dbf"}, 3, "quoril: open error 21/1001 (OS 2): missing.dbf"},
      {{"create", "people.dbf", "--fields", "NAME:C:5"}, 3, "exists"},
      {{"create", "new.dbf", "--fields", "NAME:C:0"}, 3, "create error 20/1013"},
      {{"append", "people.dbf", "NAME=123456789012345678901"}, 3, "holds 20"},
      {{"append", "people.dbf", "AMOUNT=1.234"}, 3, "decimals"},
      {{"append", "people.dbf", "AMOUNT=12345678.5"}, 3, "width"},
      {{"append", "wide.dbf", "BIG=12345678901234567"}, 3, "significant digits"},
      {{"--readonly", "append", "people.dbf", "NAME=x"}, 3, "read-only"},
      {{"pack", "people.dbf", "--shared"}, 3, "exclusive"},
      {{"export", "people.dbf", "--filter", "AMOUNT >"}, 3, "syntax error"},
      {{"import", "missing.csv", "people.dbf"}, 3, "missing.csv"},
      {{"import", "-", "people.dbf"}, 3, "no header"},
  };
  for (const Case& c : cases) {
    // RunQuoril is called directly because Ok expects exit code 0.
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    // The arguments are joined into one string so that a failed check names its row. The checks
    // are EXPECTs, so the remaining rows still run.
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.stderrHas)) << shown;
  }
  // Nothing above changed the table.
  EXPECT_EQ(Ok({"export", "people.dbf", "--fields", "NAME"}), "RECNO,NAME\n1,Ann\n");
}

TEST_F(ExitCodesTest, BadCsvLinesAreNamed) {
  const Case cases[] = {
      {{"import", "-", "people.dbf"}, 3, "line 2: 2 fields, the header has 1"},
      {{"import", "-", "people.dbf"}, 3, "never ends"},
      {{"import", "-", "people.dbf"}, 2, "'BOGUS' is not a field"},
      {{"import", "-", "people.dbf"}, 3, "line 3: field NAME"},
  };
  const char* inputs[] = {"NAME\nx,y\n", "NAME\n\"open\n", "NAME,BOGUS\nx,1\n",
                          "NAME\nok\n123456789012345678901\n"};
  // The four imports go into the same table one after another. The final export shows no "x", so
  // neither the line with too many fields nor the one under the unknown column left a record.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), cases[i].args, inputs[i]);
    EXPECT_EQ(r.exitCode, cases[i].exitCode) << inputs[i] << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(cases[i].stderrHas)) << inputs[i];
  }
  // The line before the bad one stays imported.
  EXPECT_EQ(Ok({"export", "people.dbf", "--fields", "NAME"}), "RECNO,NAME\n1,Ann\n2,ok\n");
}

// No fixture is used: the directory holds no table, so help must work without one.
TEST(Help, TheToolAndEachCommandExplainThemselves) {
  host_test::ScratchDir dir;
  for (const char* command : {"create", "import", "export", "stat", "append", "update", "delete",
                              "recall", "pack", "zap"}) {
    const cli_test::RunResult r = cli_test::RunQuoril(dir.path(), {command, "--help"});
    // Help is a success, with its text on standard output, not an error that prints usage.
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_THAT(r.out, HasSubstr("Example")) << command;
  }
  const cli_test::RunResult r = cli_test::RunQuoril(dir.path(), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // This option is checked in the tool's own help, since it may stand before the command.
  EXPECT_THAT(r.out, HasSubstr("--lock-timeout"));
}

}  // namespace
