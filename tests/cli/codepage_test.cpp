// Tests of the tool's text conversion: UTF-8 on the command line and in
// the output, the table's code page in the file (CP850 here), --codepage
// over the table's own, and characters the code page cannot hold refused.
#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

class CodePageTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "de.dbf", "--fields", "NAME:C:10", "--codepage", "cp850"});
    Ok({"append", "de.dbf", "NAME=Müller"});
  }
};

constexpr size_t kLanguageDriverByte = 29;
constexpr char kCp850LanguageDriver = 0x02;

TEST_F(CodePageTest, Utf8IsStoredAsCp850BytesAndComesBackAsUtf8) {
  const std::string bytes = cli_test::ReadFile(PathOf("de.dbf"));
  ASSERT_GT(bytes.size(), kLanguageDriverByte);
  EXPECT_EQ(bytes[kLanguageDriverByte], kCp850LanguageDriver);
  EXPECT_NE(bytes.find("M\x81ller"), std::string::npos);
  EXPECT_EQ(Ok({"export", "de.dbf"}), "RECNO,DELETED,NAME\n1,false,Müller\n");
  EXPECT_THAT(Ok({"stat", "de.dbf"}), HasSubstr("code page:       CP850 (header)\nlanguage driver: 0x02\n"));
}

TEST_F(CodePageTest, TheOptionWinsOverTheHeader) {
  // 0x81 is ü in CP850 and has no character in CP1252 but U+0081.
  EXPECT_EQ(Ok({"export", "de.dbf", "--codepage", "cp437"}), "RECNO,DELETED,NAME\n1,false,Müller\n");
  EXPECT_EQ(Ok({"export", "de.dbf", "--codepage", "latin1"}), "RECNO,DELETED,NAME\n1,false,M\u0081ller\n");
  EXPECT_THAT(Ok({"stat", "de.dbf", "--codepage", "cp437"}), HasSubstr("CP437 (option)"));
}

TEST_F(CodePageTest, ACharacterTheCodePageLacksIsRefused) {
  for (const char* assignment : {"NAME=5 €", "NAME=Ωmega"}) {
    const cli_test::RunResult appended = Quoril({"append", "de.dbf", assignment});
    EXPECT_EQ(appended.exitCode, 2) << assignment;
    EXPECT_THAT(appended.err, HasSubstr("cannot be stored in code page CP850")) << assignment;
    EXPECT_EQ(Quoril({"update", "de.dbf", "--recno", "1", assignment}).exitCode, 2) << assignment;
  }
  EXPECT_EQ(Ok({"export", "de.dbf"}), "RECNO,DELETED,NAME\n1,false,Müller\n");
}

}  // namespace
