// Tests of quoril import: RFC 4180 quoting (commas, quotes and line breaks
// inside fields, CRLF lines), standard input, appending to an existing
// table, the round trip of an export (CSV and JSON Lines), delimiters and
// encodings, and a bad line that leaves the table and its index as they were.
#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

// Feeds CSV or JSON Lines to import, from a file or standard input, and reads the table back
// through export, so that most checks compare plain text instead of the table's bytes. A table is
// either made by import itself from --fields or created first and appended to. Refusals are judged
// by exit code 2, the message with its line number and the unchanged table; with --skip-bad the
// good rows go in and the exit code is 0.
class ImportTest : public cli_test::CliTest {};

// Line ends are mixed on purpose, CRLF and a bare LF, and the header's letter case differs from
// the field names. The line break inside the quotes belongs to the note, and the empty line makes
// no record, so two records result.
constexpr const char* kQuotedCsv =
    "name,Amount,NOTES\r\n"
    "\"Smith, J.\",1.5,\"said \"\"hi\"\"\r\nthen left\"\r\n"
    "\n"
    "Plain,,\r\n";

TEST_F(ImportTest, QuotedFieldsWithCommasQuotesAndLineBreaks) {
  cli_test::WriteFile(PathOf("in.csv"), kQuotedCsv);
  Ok({"import", "in.csv", "t.dbf", "--fields", "NAME:C:20,AMOUNT:N:5:1,NOTES:M"});
  // Plain's two empty columns come back differently: the empty number as null, the empty memo as
  // an empty string.
  EXPECT_EQ(Ok({"export", "t.dbf", "--format", "jsonl"}),
            "{\"RECNO\":1,\"DELETED\":false,\"NAME\":\"Smith, J.\",\"AMOUNT\":1.5,\"NOTES\":\"said \\\"hi\\\"\\r\\nthen left\"}\n"
            "{\"RECNO\":2,\"DELETED\":false,\"NAME\":\"Plain\",\"AMOUNT\":null,\"NOTES\":\"\"}\n");
}

TEST_F(ImportTest, StandardInputAppendsToAnExistingTable) {
  Ok({"create", "t.dbf", "--fields", "NAME:C:10,N:N:3"});
  // The header's order is not the table's, so columns must be matched by name: 7 belongs in N
  // although NAME is the first field.
  EXPECT_EQ(Ok({"import", "-", "t.dbf"}, "N,NAME\n7,a\n8,b\n"), "imported 2 records\n");
  Ok({"import", "-", "t.dbf"}, "\xEF\xBB\xBFNAME\nc\n");  // a byte-order mark is no part of the name
  // The second input has no N column, which leaves that field blank in record 3.
  EXPECT_EQ(Ok({"export", "t.dbf"}), "RECNO,DELETED,NAME,N\n1,false,a,7\n2,false,b,8\n3,false,c,\n");
}

TEST_F(ImportTest, AnExportImportsAsItIs) {
  Ok({"create", "a.dbf", "--fields", cli_test::kPeopleFields});
  Ok({"append", "a.dbf", "NAME=Zoë, \"Z\"", "AMOUNT=1.25", "BORN=2001-02-03", "ACTIVE=Y", "NOTES=a\nb"});
  Ok({"append", "a.dbf", "NAME=gone"});
  Ok({"delete", "a.dbf", "--recno", "2"});
  const std::string csv = Ok({"export", "a.dbf", "--deleted", "show"});
  // The export's RECNO and DELETED columns are accepted without --ignore-extra, and record 2 has
  // to come back marked as deleted for the two exports to be equal.
  Ok({"import", "-", "b.dbf", "--fields", cli_test::kPeopleFields}, csv);
  EXPECT_EQ(Ok({"export", "b.dbf", "--deleted", "show"}), csv);
  const std::string jsonl = Ok({"export", "a.dbf", "--deleted", "show", "--format", "jsonl"});
  // No --format is given and standard input has no file name to go by, so the JSON Lines must be
  // recognised from the text.
  Ok({"import", "-", "c.dbf", "--fields", cli_test::kPeopleFields}, jsonl);
  EXPECT_EQ(Ok({"export", "c.dbf", "--deleted", "show"}), csv);
}

// The mark has to be removed before quotes are looked for; otherwise the quote is not the first
// character of its field and the name is not read as quoted.
TEST_F(ImportTest, AByteOrderMarkBeforeAQuotedName) {
  Ok({"create", "t.dbf", "--fields", "NAME:C:10,N:N:3"});
  EXPECT_EQ(Ok({"import", "-", "t.dbf"}, "\xEF\xBB\xBF\"NAME\",N\r\n\"a\",1\r\n"), "imported 1 record\n");
  EXPECT_EQ(Ok({"export", "t.dbf"}), "RECNO,DELETED,NAME,N\n1,false,a,1\n");
}

TEST_F(ImportTest, DelimitersAndEncodings) {
  Ok({"create", "t.dbf", "--fields", "CUSTNO:N:4,NAME:C:10"});
  struct Case {
    std::vector<std::string> options;
    std::string input;
  };
  // Each case carries the same row, 1 and Zoë, in another form, and all append to one table.
  const Case cases[] = {
      {{}, "CUSTNO;NAME\n1;Zoë\n"},                              // ';' detected
      {{}, "CUSTNO\tNAME\n1\tZoë\n"},                            // tab detected
      {{"--delimiter", "|"}, "CUSTNO|NAME\n1|Zoë\n"},
      {{"--encoding", "latin1"}, "CUSTNO,NAME\n1,Zo\xEB\n"},       // ISO-8859-1 ë
      {{"--encoding", "cp850", "--delimiter", ";"}, "CUSTNO;NAME\n1;Zo\x89\n"},
      {{"--format", "jsonl"}, "\n{\"CUSTNO\": 1, \"NAME\": \"Zoë\"}\n\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import", "-", "t.dbf"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args, c.input);
    EXPECT_EQ(r.exitCode, 0) << c.input << r.err;
  }
  // A wrongly decoded name fails the condition, and the export gets shorter. Expected are 26 bytes
  // of header and six rows of 15, or 116. This works while record numbers have one digit: from a
  // tenth case on, the rows would be longer.
  EXPECT_EQ(Ok({"export", "t.dbf", "--where", "TRIM(NAME) == 'Zoë' .AND. CUSTNO = 1"}).size(),
            std::string("RECNO,DELETED,CUSTNO,NAME\n").size() + std::size(cases) * std::string("1,false,1,Zoë\n").size());
  // A Latin-1 file read as UTF-8: the message says what to do.
  const cli_test::RunResult latin1 = Quoril({"import", "-", "t.dbf"}, "CUSTNO,NAME\n1,Zo\xEB\n");
  EXPECT_EQ(latin1.exitCode, 2);
  EXPECT_THAT(latin1.err, HasSubstr("line 2: NAME: the text is not UTF-8 (byte 0xEB at offset 2)"));
  EXPECT_THAT(latin1.err, HasSubstr("--encoding"));
}

// Numbers with a decimal comma, dates in another order and extra columns,
// each only when asked; a refused row imports nothing.
TEST_F(ImportTest, LocalFormsOnlyWhenAsked) {
  // A local form replaces the usual one: with DD.MM.YYYY an ISO date is refused. A point that
  // groups thousands, as in 1.234,50, is refused even with --decimal-comma.
  const struct {
    std::vector<std::string> options;
    std::string input;
    int exitCode;
    std::string exported;  // export's AMOUNT and BORN columns afterwards
  } cases[] = {
      {{"--decimal-comma"}, "AMOUNT;BORN\n1,50;2020-02-01\n", 0, "1.50,2020-02-01"},
      {{}, "AMOUNT;BORN\n1,50;2020-02-01\n", 2, ""},
      {{"--decimal-comma"}, "AMOUNT;BORN\n1.234,50;\n", 2, ""},
      {{"--date-format", "DD.MM.YYYY"}, "AMOUNT;BORN\n2;01.02.2020\n", 0, "2.00,2020-02-01"},
      {{"--date-format", "MM/DD/YYYY"}, "AMOUNT;BORN\n2;01/02/2020\n", 0, "2.00,2020-01-02"},
      {{"--date-format", "DD.MM.YYYY"}, "AMOUNT;BORN\n2;2020-02-01\n", 2, ""},
      {{}, "AMOUNT;BORN;EXTRA\n2;;x\n", 2, ""},
      {{"--ignore-extra"}, "AMOUNT;BORN;EXTRA\n2;;x\n", 0, "2.00,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // --force makes the table anew for each case, so an imported row is always record 1 and a
    // refused one leaves just the header.
    Ok({"create", "t.dbf", "--fields", "AMOUNT:N:8:2,BORN:D", "--force"});
    // The fixed ';' keeps the comma in 1,50 from being taken as a column separator.
    std::vector<std::string> args = {"import", "-", "t.dbf", "--delimiter", ";"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string exported = Ok({"export", "t.dbf", "--fields", "AMOUNT,BORN", "--deleted", "hide"});
    EXPECT_EQ(exported, c.exitCode == 0 ? "RECNO,AMOUNT,BORN\n1," + c.exported + "\n" : "RECNO,AMOUNT,BORN\n");
  }
}

TEST_F(ImportTest, JsonLinesBadLinesAreNamed) {
  Ok({"create", "t.dbf", "--fields", "NAME:C:10,N:N:3"});
  // Each line after the first is bad in its own way. 2.5 is refused, not rounded, because N has no
  // decimals.
  const std::string input =
      "{\"NAME\":\"a\",\"N\":1}\n"
      "{\"NAME\":\"b\",\"NAME\":\"c\"}\n"
      "[1,2]\n"
      "{\"NAM\":\"x\"}\n"
      "{\"N\":[1]}\n"
      "{\"NAME\":null,\"N\":2.5}\n"
      "not json\n";
  const cli_test::RunResult r = Quoril({"import", "-", "t.dbf", "--skip-bad"}, input);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "imported 1 record, skipped 6 bad lines\n");
  for (const char* says : {"line 2: the key \"NAME\" appears twice", "line 3: not a JSON object",
                           "line 4: 'NAM' is not a field of t.dbf (did you mean NAME?)",
                           "line 5: N: a list or object cannot be a field value",
                           "line 6: N: 2.5 has more decimals than the field (N 3)", "line 7: not JSON"}) {
    EXPECT_THAT(r.err, HasSubstr(says));
  }
  EXPECT_EQ(Ok({"export", "t.dbf"}), "RECNO,DELETED,NAME,N\n1,false,a,1\n");
}

TEST_F(ImportTest, ABadLineLeavesTableAndIndexAsTheyWere) {
  Ok({"create", "people.dbf", "--fields", cli_test::kPeopleFields});
  cli_test::WriteIndexOn(PathOf("byname.ntx"), "NAME", 20);
  // The memos make sure that people.dbt exists with content before the import, so it can be
  // compared as well.
  for (const char* name : {"Meier", "Abel", "Zorro"}) {
    Ok({"append", "people.dbf", "--index", "byname.ntx", std::string("NAME=") + name, "NOTES=memo"});
  }
  std::string csv = "NAME,AMOUNT,NOTES\n";
  for (int line = 2; line <= 1000; ++line) {
    const std::string name = line == 500 ? "a name too long for the field" : "n" + std::to_string(line);
    csv += name + "," + std::to_string(line) + ".5,memo " + std::to_string(line) + "\n";
  }
  cli_test::WriteFile(PathOf("in.csv"), csv);
  const std::vector<std::string> files = {"people.dbf", "people.dbt", "byname.ntx"};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(cli_test::ReadFile(PathOf(f)));

  const cli_test::RunResult refused = Quoril({"import", "in.csv", "people.dbf", "--index", "byname.ntx"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.err, HasSubstr("in.csv line 500: NAME: 'a name too long for the field' is longer than the "
                                     "field (C 20)"));
  EXPECT_THAT(refused.err, HasSubstr("1 bad line; nothing was imported"));
  // Comparing inside EXPECT_TRUE makes a failure print the file's name and not its bytes.
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(cli_test::ReadFile(PathOf(files[i])) == before[i]) << files[i];

  const cli_test::RunResult skipped =
      Quoril({"import", "in.csv", "people.dbf", "--index", "byname.ntx", "--skip-bad"});
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_EQ(skipped.out, "imported 998 records, skipped 1 bad line\n");
  EXPECT_THAT(skipped.err, HasSubstr("in.csv line 500: NAME: "));
  const std::string info = Ok({"info", "byname.ntx", "--json"});
  // The 3 names appended at the start and the 998 imported ones.
  EXPECT_THAT(info, HasSubstr("\"keys\":1001"));
  EXPECT_THAT(info, HasSubstr("\"problems\":[]"));
}

}  // namespace
