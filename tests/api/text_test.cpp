// Tests of text through the API: the UTF-8 option (every character of every
// code page in and out, refusals that change nothing, expressions), code-page
// names and the language-driver byte of new tables, and the near-miss lookup.
#include <fstream>

#include <gmock/gmock.h>

#include "tests/api/api_test_support.h"

namespace {

using quoril::Error;
using quoril::Value;
using api_test::Thrown;
using testing::HasSubstr;

class TextTest : public api_test::ApiTest {};

// Bytes 0x01..0xFF: every character of a code page but NUL.
std::string EveryByte() {
  // Index i holds byte i + 1, 255 bytes in all. The counter is an int because an 8-bit one could
  // never reach 256 and the loop would not end.
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// name is both the option given to Create and the exact text CodePage() must give back, so its
// lower case matters.
struct PageCase {
  const char* name;
  uint8_t languageDriver;
};

// Two tests walk this list. The round-trip test also reopens the cp1252.dbf made from it, so that
// entry has to stay.
const PageCase kCreatable[] = {
    {"cp437", 0x01}, {"cp850", 0x02}, {"cp1252", 0x03}, {"cp852", 0x64},
    {"cp866", 0x65}, {"cp865", 0x66}, {"cp1250", 0xC8}, {"cp1251", 0xC9},
};

TEST_F(TextTest, Utf8RoundTripsEveryCharacterOfEachCodePage) {
  const std::string bytes = EveryByte();
  // The width counts stored bytes, not UTF-8 bytes. The 128 bytes from 0x80 up take two or more
  // bytes each in UTF-8, so the text put is at least 127 + 256 = 383 bytes long and still has to
  // fit in 255.
  const std::vector<quoril::FieldDef> fields = {{"T", 'C', static_cast<uint32_t>(bytes.size()), 0}};
  for (const PageCase& page : kCreatable) {
    const std::string path = PathOf(std::string(page.name) + ".dbf");
    // If two bytes gave the same character here, the raw comparison below could not get both back,
    // so the test also shows that the mapping is one to one.
    const std::string utf8 = quoril::TextConverter(page.name).ToUtf8(bytes);
    quoril::CreateOptions create;
    create.codePage = page.name;
    create.utf8 = true;
    auto t = runtime_.Create(path, fields, create);
    t->Append();
    t->Put("T", Value::Text(utf8));
    t->Commit();
    EXPECT_EQ(t->Get("T").text, utf8) << page.name;
    t->Close();
    auto raw = runtime_.Open(path);  // without the option: the stored bytes
    raw->GoTop();
    EXPECT_EQ(raw->Get("T").text, bytes) << page.name;
  }
  // ISO-8859-1 as the caller's code page over a table that names another.
  quoril::OpenOptions open;
  // The option overrides the header, which still names cp1252. The two pages differ from 0x80 to
  // 0x9F: 0x80 is U+0080 in ISO-8859-1 and the euro sign in cp1252.
  open.codePage = "latin1";
  open.utf8 = true;
  auto t = runtime_.Open(PathOf("cp1252.dbf"), open);
  t->GoTop();
  const std::string latin1 = quoril::TextConverter("iso-8859-1").ToUtf8(bytes);
  t->Put("T", Value::Text(latin1));
  t->Commit();
  EXPECT_EQ(t->Get("T").text, latin1);
  t->Close();
  auto raw = runtime_.Open(PathOf("cp1252.dbf"));
  raw->GoTop();
  // The record held these same bytes before the second write, so converting by ISO-8859-1 in both
  // directions must reproduce them.
  EXPECT_EQ(raw->Get("T").text, bytes);
}

TEST_F(TextTest, ARefusedTextChangesNothing) {
  quoril::CreateOptions create;
  create.codePage = "cp850";
  create.utf8 = true;
  auto t = runtime_.Create(PathOf("de.dbf"), api_test::kPeopleFields, create);
  t->Append();
  // Committed first, so that there is a stored value for the refusals to leave alone.
  t->Put("NAME", Value::Text("Zoë"));
  t->Commit();
  struct Case {
    std::string text;
    quoril::ApiSubCode subCode;
    const char* says;
  };
  // The first two texts are valid UTF-8 with a character CP850 lacks. In the third, 0xEB opens a
  // three-byte sequence that never follows; Z and o come before it, hence offset 2.
  const Case cases[] = {
      {"Ωmega", quoril::ApiSubCode::kUnmappable, "NAME: the character 'Ω' (U+03A9) cannot be stored in code page CP850"},
      {"5 €", quoril::ApiSubCode::kUnmappable, "U+20AC"},
      {"Zo\xEB", quoril::ApiSubCode::kBadUtf8, "NAME: the text is not UTF-8 (byte 0xEB at offset 2)"},
  };
  for (const Case& c : cases) {
    const Error e = Thrown([&] { t->Put("NAME", Value::Text(c.text)); });
    EXPECT_EQ(e.GenCode(), 33u) << e.what();
    // Both refusals share the general code and the kind, so the sub code is what tells them apart.
    EXPECT_TRUE(e.Is(c.subCode)) << e.what();
    EXPECT_EQ(e.Kind(), quoril::ErrorKind::kInvalid);
    EXPECT_THAT(e.what(), HasSubstr(c.says));
  }
  // Had a refused Put left a pending change, this commit would write it and the next read would
  // show it.
  t->Commit();
  EXPECT_EQ(t->Get("NAME").text, "Zoë");
  // Expressions speak UTF-8 too, both ways.
  t->SetFilter("NAME = 'Zoë'");
  // The literal has to be converted before it is compared: ë is C3 AB in UTF-8 but a single byte
  // in the table, so unconverted it would match nothing and the table would be at its end.
  t->GoTop();
  EXPECT_FALSE(t->Eof());
  EXPECT_EQ(t->Eval("TRIM(NAME) + 'ß'").text, "Zoëß");
}

TEST_F(TextTest, CodePageNamesAreCheckedAndNewTablesNameTheirs) {
  for (const PageCase& page : kCreatable) {
    quoril::CreateOptions create;
    create.codePage = page.name;
    create.replace = true;  // one table made again for each code page
    runtime_.Create(PathOf("t.dbf"), api_test::kPeopleFields, create)->Close();
    // Opened without options, so the code page can come from nowhere but the header byte that
    // Create wrote.
    auto t = runtime_.Open(PathOf("t.dbf"));
    EXPECT_EQ(t->LanguageDriver(), page.languageDriver) << page.name;
    EXPECT_EQ(t->CodePage(), page.name);
    EXPECT_EQ(t->CodePageSource(), "header");
  }
  quoril::CreateOptions latin1;
  latin1.codePage = "latin1";
  // ISO-8859-1 is accepted when a table is opened but has no language-driver byte, so a new table
  // could not record it.
  const Error noByte = Thrown([&] { runtime_.Create(PathOf("l.dbf"), api_test::kPeopleFields, latin1); });
  EXPECT_TRUE(noByte.Is(quoril::ApiSubCode::kNoLanguageDriver));
  EXPECT_THAT(noByte.what(), HasSubstr("a new table can be CP437, CP850"));

  quoril::OpenOptions unknown;
  unknown.codePage = "klingon";
  const Error e = Thrown([&] { runtime_.Open(PathOf("t.dbf"), unknown); });
  EXPECT_TRUE(e.Is(quoril::ApiSubCode::kCodePage));
  EXPECT_EQ(e.Kind(), quoril::ErrorKind::kInvalid);
  EXPECT_THAT(e.what(), HasSubstr("known: CP437, CP850, CP852, CP865, CP866, CP1250, CP1251, CP1252, ISO-8859-1, UTF-8"));
}

TEST_F(TextTest, Utf8OfACodePageWithoutConversionFailsToOpen) {
  runtime_.Create(PathOf("jp.dbf"), api_test::kPeopleFields)->Close();
  {
    // in together with out keeps the existing contents, where out alone would empty the file. The
    // block closes the stream, and so writes the byte out, before the table is opened.
    std::fstream file(PathOf("jp.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(29);
    file.put('\x13');  // the language driver of CP932
  }
  quoril::OpenOptions open;
  open.utf8 = true;
  const Error e = Thrown([&] { runtime_.Open(PathOf("jp.dbf"), open); });
  EXPECT_THAT(e.what(), HasSubstr("cannot be converted to UTF-8: unknown code page 'cp932'"));
  EXPECT_NO_THROW(runtime_.Open(PathOf("jp.dbf"))->Close());  // closed again, and open without the option
}

TEST(NearestName, FindsNearMissesOnly) {
  const std::vector<std::string> commands = {"export", "import", "stat", "update"};
  struct Case {
    const char* name;
    const char* nearest;
  };
  // An empty nearest means no suggestion. Case is ignored, and one missing letter or two swapped
  // neighbours still match, but "exp" is three letters short of "export" and finds nothing.
  const Case cases[] = {
      {"expor", "export"}, {"exprot", "export"}, {"STAT", "stat"},
      {"sat", "stat"},     {"udpate", "update"}, {"zap", ""},
      {"exp", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoril::NearestName(c.name, commands), c.nearest) << c.name;
}

}  // namespace
