// Null numbers: a numeric field of asterisks (the overflow mark, which
// shapelib writes for a null number) or of blanks reads as null, in CSV,
// JSON and the table format and as a null Value of the API, with one note a
// field on stderr; a field that mixes asterisks with digits is still damage;
// update FIELD= writes a null as blanks.
#include <cstdlib>

#include <gmock/gmock.h>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

bool HaveShapelib() {
  return std::system("command -v dbfcreate >/dev/null 2>&1 && command -v dbfadd >/dev/null 2>&1") == 0;
}

class NullNumbersTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (!HaveShapelib()) GTEST_SKIP() << "shapelib's dbfcreate and dbfadd are not installed";
    // Empty values are what dbfadd stores as null: asterisks over the field.
    const std::string table = PathOf("s.dbf");
    const std::string script = "dbfcreate " + table + " -s NAME 6 -n AMOUNT 8 2 -n QTY 4 0 && dbfadd " + table +
                               " Ann 12.5 3 && dbfadd " + table + " Bob '' '' && dbfadd " + table + " Cy 7 ''";
    ASSERT_EQ(std::system(script.c_str()), 0);
    ASSERT_THAT(cli_test::ReadFile(table), HasSubstr("********"));  // shapelib wrote its null mark
  }
};

TEST_F(NullNumbersTest, AShapelibTableReadsWithNulls) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"export", "s.dbf"}, "RECNO,DELETED,NAME,AMOUNT,QTY\n1,false,Ann,12.50,3\n2,false,Bob,,\n3,false,Cy,7.00,\n"},
      {{"export", "s.dbf", "--format", "jsonl", "--deleted", "hide"},
       "{\"RECNO\":1,\"NAME\":\"Ann\",\"AMOUNT\":12.50,\"QTY\":3}\n"
       "{\"RECNO\":2,\"NAME\":\"Bob\",\"AMOUNT\":null,\"QTY\":null}\n"
       "{\"RECNO\":3,\"NAME\":\"Cy\",\"AMOUNT\":7.00,\"QTY\":null}\n"},
      {{"--lenient", "export", "s.dbf", "--fields", "QTY"}, "RECNO,DELETED,QTY\n1,false,3\n2,false,\n3,false,\n"},
      {{"list", "s.dbf", "--format", "table", "--deleted", "hide"},
       "RECNO  NAME      AMOUNT   QTY\n    1  Ann        12.50     3\n    2  Bob\n    3  Cy          7.00\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // One note a field, however many records held the mark.
    if (c.args[0] != "--lenient") {
      EXPECT_THAT(r.err, HasSubstr("note: s.dbf: field AMOUNT: 1 value of asterisks (the overflow mark) read as null\n"));
    }
    EXPECT_THAT(r.err, HasSubstr("note: s.dbf: field QTY: 2 values of asterisks (the overflow mark) read as null\n"));
  }
}

TEST_F(NullNumbersTest, TheApiGivesANullValueThatSaysItWasTheMark) {
  quoril::Runtime runtime;
  auto table = runtime.Open(PathOf("s.dbf"));
  table->GoTo(2);
  const quoril::Value amount = table->Get("AMOUNT");
  EXPECT_EQ(amount.kind, quoril::Value::Kind::kNull);
  EXPECT_TRUE(amount.overflowMark);
  EXPECT_EQ(amount.length, 8u);
  EXPECT_EQ(amount.decimals, 2u);
  table->GoTo(1);
  EXPECT_EQ(table->Get("AMOUNT").number, 12.5);
  EXPECT_FALSE(table->Get("AMOUNT").overflowMark);
}

TEST_F(NullNumbersTest, MarksBlanksAndDamageInAField) {
  std::string bytes = cli_test::ReadFile(PathOf("s.dbf"));
  const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  const size_t amountOfRecord1 = header + 1 + 6;
  const struct {
    std::string field;  // record 1's AMOUNT, 8 bytes
    int exitCode;
    std::string amount;  // the CSV cell
  } cases[] = {
      {"   *****", 0, ""},   // a mark right-aligned, as an overflow is written
      {"        ", 0, ""},   // blanks
      {"**12.50*", 3, ""},   // asterisks among digits are damage
      {"  12.5  ", 0, "12.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.field + "'");
    bytes.replace(amountOfRecord1, 8, c.field);
    cli_test::WriteFile(PathOf("s.dbf"), bytes);
    const cli_test::RunResult r = Quoril({"export", "s.dbf", "--fields", "AMOUNT", "--limit", "1"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.out, "RECNO,DELETED,AMOUNT\n1,false," + c.amount + "\n");
    }
  }
}

TEST_F(NullNumbersTest, CheckNotesTheMarkAndTheRepairLeavesIt) {
  const std::string before = cli_test::ReadFile(PathOf("s.dbf"));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "s.dbf"},
                                               std::vector<std::string>{"check", "--repair", "s.dbf"}}) {
    SCOPED_TRACE(args.back() + " " + args[1]);
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("note: NumberOverflowMark: field QTY: 2 values of asterisks (the overflow mark) "
                                 "read as null"));
    EXPECT_EQ(cli_test::ReadFile(PathOf("s.dbf")), before);
  }
}

TEST_F(NullNumbersTest, UpdateWritesANullAsBlanks) {
  EXPECT_EQ(Ok({"update", "s.dbf", "--recno", "1", "AMOUNT="}), "updated 1 record\n");
  const std::string bytes = cli_test::ReadFile(PathOf("s.dbf"));
  const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  EXPECT_EQ(bytes.substr(header + 1 + 6, 8), std::string(8, ' '));
  EXPECT_EQ(Ok({"export", "s.dbf", "--fields", "AMOUNT", "--limit", "1", "--format", "jsonl"}),
            "{\"RECNO\":1,\"DELETED\":false,\"AMOUNT\":null}\n");
}

}  // namespace
