// Tests of the code pages (host/codepage.cpp): sample characters each way,
// round trips of every byte, refusal of characters a code page lacks, the
// language-driver bytes, and the OEM <-> ANSI pairs behind RtStringConvert.
#include "host/codepage.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/settings.h"

using namespace quoril::host;

namespace {

// The round-trip and language-driver tests loop over this list, so a page added to CodePage must
// be added here as well. kNone is left out because it stands for no page.
const CodePage kAllPages[] = {CodePage::kCp437,  CodePage::kCp850,  CodePage::kCp852,
                              CodePage::kCp865,  CodePage::kCp866,  CodePage::kCp1250,
                              CodePage::kCp1251, CodePage::kCp1252, CodePage::kLatin1};

struct SampleCase {
  CodePage page;
  uint8_t uiByte;
  const char* szUtf8;
};

const SampleCase kSamples[] = {
    {CodePage::kCp437, 0x81, "\u00FC"},   {CodePage::kCp437, 0xE1, "\u00DF"},
    {CodePage::kCp437, 0xB0, "\u2591"},   {CodePage::kCp850, 0xD5, "\u0131"},
    {CodePage::kCp850, 0x9B, "\u00F8"},   {CodePage::kCp852, 0xA5, "\u0105"},
    {CodePage::kCp865, 0x9D, "\u00D8"},   {CodePage::kCp866, 0x80, "\u0410"},
    {CodePage::kCp1250, 0x8A, "\u0160"},  {CodePage::kCp1250, 0xB9, "\u0105"},
    {CodePage::kCp1251, 0xC0, "\u0410"},  {CodePage::kCp1252, 0x80, "\u20AC"},
    {CodePage::kCp1252, 0x81, "\u0081"},  // undefined in CP1252: its own C1 control
    {CodePage::kLatin1, 0xE9, "\u00E9"},  {CodePage::kLatin1, 0x41, "A"},
};

TEST(CodePageTest, SampleCharactersBothWays) {
  for (const SampleCase& c : kSamples) {
    std::string byte(1, static_cast<char>(c.uiByte));
    // The unary plus promotes the byte to int, so that it prints as a number and not as a
    // character.
    EXPECT_EQ(DecodeToUtf8(c.page, byte), c.szUtf8) << CodePageName(c.page) << " " << +c.uiByte;
    EncodeResult encoded = EncodeFromUtf8(c.page, c.szUtf8);
    EXPECT_TRUE(encoded.fOk);
    EXPECT_EQ(encoded.bytes, byte) << CodePageName(c.page) << " " << +c.uiByte;
  }
}

TEST(CodePageTest, EveryByteRoundTrips) {
  std::string all;
  // b is an int because a uint8_t would wrap to 0 before reaching 256.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (CodePage page : kAllPages) {
    // This holds only if a page gives each byte a character and no two bytes the same one. It does
    // not show that the characters are the right ones; the samples above do that.
    EncodeResult back = EncodeFromUtf8(page, DecodeToUtf8(page, all));
    EXPECT_TRUE(back.fOk) << CodePageName(page);
    EXPECT_EQ(back.bytes, all) << CodePageName(page);
  }
}

struct RefusedCase {
  CodePage page;
  const char* szUtf8;
  // Counted in bytes of the UTF-8 input, not in characters.
  size_t uiOffset;
  char32_t cBad;
};

TEST(CodePageTest, EncodeRefusesWhatThePageLacksAndBadUtf8) {
  // In the first case 'a' and 'b' encode and the euro sign at byte 2 stops the work. A character
  // the page lacks is reported by its code point, malformed input by kInvalidUtf8.
  const RefusedCase kCases[] = {
      {CodePage::kCp437, "ab\u20AC", 2, 0x20AC},
      {CodePage::kCp1252, "\u0416", 0, 0x0416},
      {CodePage::kLatin1, "x\U0001F600", 1, 0x1F600},
      {CodePage::kCp850, "ok\xC3", 2, EncodeResult::kInvalidUtf8},         // cut short
      {CodePage::kCp850, "\xC0\xAF", 0, EncodeResult::kInvalidUtf8},       // overlong '/'
      {CodePage::kCp850, "\xED\xA0\x80", 0, EncodeResult::kInvalidUtf8},   // a surrogate
      {CodePage::kCp850, "\x80", 0, EncodeResult::kInvalidUtf8},           // a lone tail byte
  };
  for (const RefusedCase& c : kCases) {
    EncodeResult r = EncodeFromUtf8(c.page, c.szUtf8);
    EXPECT_FALSE(r.fOk) << c.szUtf8;
    EXPECT_EQ(r.uiBadOffset, c.uiOffset) << c.szUtf8;
    EXPECT_EQ(r.cBad, c.cBad) << c.szUtf8;
    // The bytes encoded before the stop are kept. Comparing them with the input works because
    // every prefix here is ASCII; a case with other characters before the bad one needs its own
    // expected bytes.
    EXPECT_EQ(r.bytes, std::string(c.szUtf8, c.uiOffset));
  }
}

TEST(CodePageTest, NamesAndLanguageDrivers) {
  // Case does not matter, and a bare number or a "windows-" prefix will do. "utf-8" and the empty
  // name both give kNone.
  const std::pair<const char*, CodePage> kNames[] = {
      {"cp437", CodePage::kCp437},   {"CP1252", CodePage::kCp1252},
      {"1252", CodePage::kCp1252},   {"windows-1250", CodePage::kCp1250},
      {"latin1", CodePage::kLatin1}, {"ISO-8859-1", CodePage::kLatin1},
      {"cp866", CodePage::kCp866},   {"utf-8", CodePage::kNone},
      {"", CodePage::kNone},
  };
  for (const auto& [name, page] : kNames) EXPECT_EQ(CodePageByName(name), page) << name;

  // 0x03 and 0x57 both mean CP1252, so the way back from page to byte has to settle on one. The
  // loop over kAllPages accepts either, as long as it leads to the same page again.
  const std::pair<uint8_t, CodePage> kDrivers[] = {
      {0x01, CodePage::kCp437},  {0x02, CodePage::kCp850},  {0x03, CodePage::kCp1252},
      {0x57, CodePage::kCp1252}, {0x64, CodePage::kCp852},  {0x65, CodePage::kCp866},
      {0x66, CodePage::kCp865},  {0xC8, CodePage::kCp1250}, {0xC9, CodePage::kCp1251},
      {0x00, CodePage::kNone},   {0x7F, CodePage::kNone},
  };
  for (const auto& [driver, page] : kDrivers) {
    EXPECT_EQ(CodePageOfLanguageDriver(driver), page) << +driver;
  }
  for (CodePage page : kAllPages) {
    uint8_t driver = LanguageDriverOfCodePage(page);
    // Latin-1 has no language-driver byte. Its answer 0 reads back as kNone, so the round trip
    // below cannot hold for it.
    if (page == CodePage::kLatin1) {
      EXPECT_EQ(driver, 0);
    } else {
      EXPECT_EQ(CodePageOfLanguageDriver(driver), page) << CodePageName(page);
      EXPECT_EQ(CodePageByName(CodePageName(page)), page);
    }
  }
}

struct PairCase {
  ConversionPair pair;
  CodePage oem;
};

const PairCase kPairs[] = {{ConversionPair::kCp437ToCp1252, CodePage::kCp437},
                           {ConversionPair::kCp850ToCp1252, CodePage::kCp850}};

TEST(ConversionPairTest, BijectionThatKeepsSharedCharacters) {
  for (const PairCase& c : kPairs) {
    // One flag per result. If 256 bytes give 256 results without a repeat, every value is hit once
    // and the conversion can be undone.
    std::array<bool, 256> hit{};
    for (int b = 0; b < 256; ++b) {
      uint8_t x = static_cast<uint8_t>(b);
      // false converts from OEM to CP1252, true converts back.
      uint8_t a = ConvertByte(c.pair, false, x);
      EXPECT_FALSE(hit[a]) << "two bytes convert to " << +a;
      hit[a] = true;
      EXPECT_EQ(ConvertByte(c.pair, true, a), x);
      std::string oemText = DecodeToUtf8(c.oem, std::string(1, static_cast<char>(x)));
      // Where CP1252 has the character, the converted byte must stand for it: CP437's 0x81 is
      // U+00FC, which is 0xFC. Where it does not, as with the shade character 0xB0, any byte not
      // yet taken will do.
      if (EncodeFromUtf8(CodePage::kCp1252, oemText).fOk) {
        EXPECT_EQ(DecodeToUtf8(CodePage::kCp1252, std::string(1, static_cast<char>(a))), oemText)
            << CodePageName(c.oem) << " byte " << b;
      }
      if (b < 0x80) {
        EXPECT_EQ(a, x);  // ASCII, and so every ASCII key, stays as it is
      }
    }
  }
  EXPECT_EQ(ConvertByte(ConversionPair::kCp437ToCp1252, false, 0x81), 0xFC);  // u-umlaut
  EXPECT_EQ(ConvertByte(ConversionPair::kCp850ToCp1252, true, 0xF8), 0x9B);   // o-slash
}

class StringConvertTest : public testing::Test {
 protected:
  // The settings are shared by the whole process, so a pair left set would change the conversions
  // of later tests.
  void TearDown() override { ResetHostSettings(); }

  static void UsePair(ConversionPair pair) {
    // Starts from the current settings so that only the conversion changes.
    HostSettings s = CurrentSettings();
    s.conversion = pair;
    SetHostSettings(s);
  }
};

TEST_F(StringConvertTest, IdentityByDefault) {
  // A hex escape takes in all hex digits that follow; it ends here because 'l' is not one.
  char text[] = "M\x81ller";
  // Six bytes without the terminator, which stays in place for the comparison.
  RtStringConvert(text, text, 6);
  EXPECT_STREQ(text, "M\x81ller");
}

TEST_F(StringConvertTest, InPlaceAndBackForEveryByte) {
  for (const PairCase& c : kPairs) {
    UsePair(c.pair);
    char bytes[256];
    char copy[256];
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
    // Must come before the in-place call, which overwrites the source.
    RtStringConvert(copy, bytes, 256);
    RtStringConvert(bytes, bytes, 256);
    // Built with a length, because the data contains a zero byte.
    EXPECT_EQ(std::string(bytes, 256), std::string(copy, 256));
    RtStringConvertBack(bytes, bytes, 256);
    // Where char is signed, 0x80 would compare as -128 without the cast.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<uint8_t>(bytes[b]), b);
  }
  UsePair(ConversionPair::kCp437ToCp1252);
  char name[] = "M\x81ller";
  RtStringConvert(name, name, 6);
  EXPECT_STREQ(name, "M\xFCller");
}

}  // namespace
