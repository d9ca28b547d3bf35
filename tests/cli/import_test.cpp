// Tests of quoril import: RFC 4180 quoting (commas, quotes and line breaks
// inside fields, CRLF lines), standard input, appending to an existing
// table, and the round trip of an export.
#include "tests/cli/cli_test_support.h"

namespace {

class ImportTest : public cli_test::CliTest {};

constexpr const char* kQuotedCsv =
    "name,Amount,NOTES\r\n"
    "\"Smith, J.\",1.5,\"said \"\"hi\"\"\r\nthen left\"\r\n"
    "\n"
    "Plain,,\r\n";

TEST_F(ImportTest, QuotedFieldsWithCommasQuotesAndLineBreaks) {
  cli_test::WriteFile(PathOf("in.csv"), kQuotedCsv);
  Ok({"import", "in.csv", "t.dbf", "--fields", "NAME:C:20,AMOUNT:N:5:1,NOTES:M"});
  EXPECT_EQ(Ok({"export", "t.dbf", "--format", "jsonl"}),
            "{\"RECNO\":1,\"NAME\":\"Smith, J.\",\"AMOUNT\":1.5,\"NOTES\":\"said \\\"hi\\\"\\r\\nthen left\"}\n"
            "{\"RECNO\":2,\"NAME\":\"Plain\",\"AMOUNT\":null,\"NOTES\":\"\"}\n");
}

TEST_F(ImportTest, StandardInputAppendsToAnExistingTable) {
  Ok({"create", "t.dbf", "--fields", "NAME:C:10,N:N:3"});
  Ok({"import", "-", "t.dbf"}, "N,NAME\n7,a\n8,b\n");
  Ok({"import", "-", "t.dbf"}, "\xEF\xBB\xBFNAME\nc\n");  // a byte-order mark is no part of the name
  EXPECT_EQ(Ok({"export", "t.dbf"}), "RECNO,NAME,N\n1,a,7\n2,b,8\n3,c,\n");
}

TEST_F(ImportTest, AnExportImportsAsItIs) {
  Ok({"create", "a.dbf", "--fields", cli_test::kPeopleFields});
  Ok({"append", "a.dbf", "NAME=Zoë, \"Z\"", "AMOUNT=1.25", "BORN=2001-02-03", "ACTIVE=Y", "NOTES=a\nb"});
  Ok({"append", "a.dbf", "NAME=gone"});
  Ok({"delete", "a.dbf", "--recno", "2"});
  const std::string csv = Ok({"export", "a.dbf", "--deleted", "show"});
  Ok({"import", "-", "b.dbf", "--fields", cli_test::kPeopleFields}, csv);
  EXPECT_EQ(Ok({"export", "b.dbf", "--deleted", "show"}), csv);
}

}  // namespace
