// Tests of quoril export: each format checked byte for byte on a small
// table, the deleted-record modes, --fields, --where, --limit and --output.
#include <filesystem>

#include "tests/cli/cli_test_support.h"

namespace {

// Record 1 fills every field, record 2 is deleted and has a negative amount but no date, and
// record 3 has only a name, so the formats must show empty values of each type.
class ExportTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "people.dbf", "--fields", cli_test::kPeopleFields});
    // The quotes, comma and line break are what CSV has to quote and JSON has to escape. The date
    // goes in as 19700131 and is expected back as 1970-01-31.
    Ok({"append", "people.dbf", "NAME=Ann \"A\", Jr.", "AMOUNT=12.5", "BORN=19700131", "ACTIVE=t",
        "NOTES=two\nlines"});
    Ok({"append", "people.dbf", "NAME=Bob", "AMOUNT=-3", "ACTIVE=N"});
    Ok({"append", "people.dbf", "NAME=Cy"});
    Ok({"delete", "people.dbf", "--recno", "2"});
  }
};

TEST_F(ExportTest, CsvByDefault) {
  EXPECT_EQ(Ok({"export", "people.dbf"}),
            "RECNO,DELETED,NAME,AMOUNT,BORN,ACTIVE,NOTES\n"
            "1,false,\"Ann \"\"A\"\", Jr.\",12.50,1970-01-31,true,\"two\nlines\"\n"
            "2,true,Bob,-3.00,,false,\n"
            "3,false,Cy,,,,\n");
}

TEST_F(ExportTest, JsonArray) {
  // An empty number, date or logical becomes null, while an empty memo becomes an empty string.
  // Numbers keep the field's two decimals, so 12.5 prints as 12.50.
  EXPECT_EQ(Ok({"export", "people.dbf", "--format", "json"}),
            "[\n"
            "{\"RECNO\":1,\"DELETED\":false,\"NAME\":\"Ann \\\"A\\\", Jr.\",\"AMOUNT\":12.50,\"BORN\":\"1970-01-31\","
            "\"ACTIVE\":true,\"NOTES\":\"two\\nlines\"},\n"
            "{\"RECNO\":2,\"DELETED\":true,\"NAME\":\"Bob\",\"AMOUNT\":-3.00,\"BORN\":null,\"ACTIVE\":false,\"NOTES\":\"\"},\n"
            "{\"RECNO\":3,\"DELETED\":false,\"NAME\":\"Cy\",\"AMOUNT\":null,\"BORN\":null,\"ACTIVE\":null,\"NOTES\":\"\"}\n"
            "]\n");
}

TEST_F(ExportTest, JsonLinesWithTheDeletedKey) {
  // Keys follow the order given to --fields, here AMOUNT before NAME, after the leading RECNO and
  // DELETED.
  EXPECT_EQ(Ok({"export", "people.dbf", "--format", "jsonl", "--fields", "AMOUNT,NAME", "--deleted", "show"}),
            "{\"RECNO\":1,\"DELETED\":false,\"AMOUNT\":12.50,\"NAME\":\"Ann \\\"A\\\", Jr.\"}\n"
            "{\"RECNO\":2,\"DELETED\":true,\"AMOUNT\":-3.00,\"NAME\":\"Bob\"}\n"
            "{\"RECNO\":3,\"DELETED\":false,\"AMOUNT\":null,\"NAME\":\"Cy\"}\n");
}

TEST_F(ExportTest, DeletedRecordsHiddenAndFiltered) {
  // The global option may also stand before the command.
  EXPECT_EQ(Ok({"--deleted", "hide", "export", "people.dbf", "--fields", "NAME"}),
            "RECNO,NAME\n1,\"Ann \"\"A\"\", Jr.\"\n3,Cy\n");
  // Record 3's empty AMOUNT does not count as below zero, so only the -3 matches.
  EXPECT_EQ(Ok({"export", "people.dbf", "--fields", "NAME", "--filter", "AMOUNT < 0", "--deleted", "show"}),
            "RECNO,DELETED,NAME\n2,true,Bob\n");
  EXPECT_EQ(Ok({"export", "people.dbf", "--format", "json", "--where", "AMOUNT > 100"}), "[]\n");
}

TEST_F(ExportTest, WhereLimitAndOutputFile) {
  // Records 1 (by amount) and 2 (by its mark) both match, and the limit then keeps the first.
  EXPECT_EQ(Ok({"export", "people.dbf", "--fields", "NAME", "--where", "DELETED() .OR. AMOUNT = 12.5", "--limit", "1"}),
            "RECNO,DELETED,NAME\n1,false,\"Ann \"\"A\"\", Jr.\"\n");
  EXPECT_EQ(Ok({"export", "people.dbf", "--fields", "NAME", "--limit", "2", "--output", "out.csv"}), "");
  EXPECT_EQ(cli_test::ReadFile(PathOf("out.csv")), "RECNO,DELETED,NAME\n1,false,\"Ann \"\"A\"\", Jr.\"\n2,true,Bob\n");
  // A failed export leaves no file behind; the table's own file is refused.
  EXPECT_EQ(Quoril({"export", "people.dbf", "--where", "NOPE", "--output", "bad.csv"}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(PathOf("bad.csv")));
  EXPECT_EQ(Quoril({"export", "people.dbf", "--output", "people.dbf"}).exitCode, 2);
  // Reading record 3 after the refused export shows that the table's contents survived it.
  EXPECT_EQ(Ok({"export", "people.dbf", "--fields", "NAME", "--where", "RECNO() = 3"}), "RECNO,DELETED,NAME\n3,false,Cy\n");
}

}  // namespace

// A lenient read of damaged bytes says on stderr what it put in their place.
TEST(LenientExport, NamesEachSubstitutedValueOnStderr) {
  test_support::ScratchDir dir;
  auto run = [&](std::initializer_list<std::string> args) { return cli_test::RunQuoril(dir.path(), args); };
  ASSERT_EQ(run({"create", "t.dbf", "--fields", "NAME:C:4,AMT:N:8:2"}).exitCode, 0);
  ASSERT_EQ(run({"append", "t.dbf", "NAME=A", "AMT=1.5"}).exitCode, 0);
  std::string bytes = cli_test::ReadFile(dir / "t.dbf");
  // Bytes 8 and 9 of a DBF file hold the header length, low byte first. The casts keep a byte of
  // 0x80 or more from turning negative and spoiling the sum.
  const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  // Skips the deletion flag (1 byte) and NAME (4). The replacement is exactly as long as the
  // field, 8 characters, so nothing after it shifts.
  bytes.replace(header + 1 + 4, 8, " XX7798.");  // record 1's AMT
  cli_test::WriteFile(dir / "t.dbf", bytes);
  const cli_test::RunResult r = run({"--lenient", "export", "t.dbf"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "RECNO,DELETED,NAME,AMT\n1,false,A,0.00\n");
  EXPECT_NE(r.err.find("warning: t.dbf: record 1, field AMT (N, width 8): \" XX7798.\" is not a number; read as 0"),
            std::string::npos)
      << r.err;
}
