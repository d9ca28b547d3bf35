// Code-page detection (host/dbf/codepage_detect.cpp): names, language-driver
// bytes, and which source wins.
#include "host/dbf/format.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

TEST(CodePageNames, Normalized) {
  // Case, blanks, line ends and separators do not matter, so the raw text of a .cpg file can be
  // passed in. Bare numbers get their family's prefix: "1252" becomes "cp1252", "88591" becomes
  // "iso-8859-1".
  const std::pair<const char*, const char*> cases[] = {
      {"1252", "cp1252"},
      {"CP850", "cp850"},
      {" cp-866\r\n", "cp866"},
      {"windows-1250", "cp1250"},
      {"ANSI 1251", "cp1251"},
      {"OEM 437", "cp437"},
      {"UTF-8", "utf-8"},
      {"utf8", "utf-8"},
      {"ISO-8859-1", "iso-8859-1"},
      {"88591", "iso-8859-1"},
      {"ISO88592", "iso-8859-2"},
      {"KOI8-R", "koi8-r"},
      {"", ""},
      {"  \n", ""},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(CodePageFromName(text), name) << text;
  EXPECT_EQ(CodePageFromLanguageDriver(0x03), "cp1252");
  EXPECT_EQ(CodePageFromLanguageDriver(0x02), "cp850");
  EXPECT_EQ(CodePageFromLanguageDriver(0xC9), "cp1251");
  // A byte of zero and an unknown one both give the empty name.
  EXPECT_EQ(CodePageFromLanguageDriver(0x00), "");
  EXPECT_EQ(CodePageFromLanguageDriver(0xEE), "");
}

class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbfTable t;
    DbfCreateOptions options;
    options.bLanguageDriver = 0x57;
    const std::vector<DbfFieldDef> defs = SampleFields(false);
    ASSERT_TRUE(Ok(t.Create(path_, defs, options), t));
    EXPECT_EQ(t.CodePage().name, "cp1252");
    ASSERT_TRUE(Ok(t.Close(), t));
    // The language driver is the byte at offset 29 of the file's header.
    EXPECT_EQ(ReadBytes(path_)[29], 0x57);
  }
  // Opens the table afresh each time, so changes to the files between calls are seen.
  DbfCodePage Detect(const std::string& callerChoice) {
    DbfTable t;
    DbfOpenOptions options;
    options.codePage = callerChoice;
    EXPECT_TRUE(Ok(t.Open(path_, options), t));
    return t.CodePage();
  }
  ScratchDir dir_;
  // Built from dir_, which must therefore stay declared before it.
  std::string path_ = dir_ / "cp.dbf";
};

TEST_F(CodePageTest, CallerThenCpgFileThenLanguageDriver) {
  DbfCodePage cp = Detect("");
  EXPECT_EQ(cp.name, "cp1252");
  EXPECT_EQ(cp.source, DbfCodePageSource::kLanguageDriver);
  EXPECT_EQ(cp.bLanguageDriver, 0x57);

  // Same base name as the table. The header still says 0x57, so the .cpg file is seen to win.
  WriteBytes(dir_ / "cp.cpg", {'C', 'P', '8', '5', '0', '\n'});
  cp = Detect("");
  EXPECT_EQ(cp.name, "cp850");
  EXPECT_EQ(cp.source, DbfCodePageSource::kCpgFile);

  // The .cpg file still says CP850, so the caller's choice beats both.
  cp = Detect("Windows-1251");
  EXPECT_EQ(cp.name, "cp1251");
  EXPECT_EQ(cp.source, DbfCodePageSource::kCaller);
  EXPECT_EQ(cp.bLanguageDriver, 0x57);  // still reported as read

  WriteBytes(dir_ / "cp.cpg", {});  // an empty .cpg says nothing
  std::vector<uint8_t> bytes = ReadBytes(path_);
  // With the .cpg file empty, clearing this byte removes the last source.
  bytes[29] = 0;
  WriteBytes(path_, bytes);
  cp = Detect("");
  EXPECT_EQ(cp.name, "");
  EXPECT_EQ(cp.source, DbfCodePageSource::kNone);
}

}  // namespace
