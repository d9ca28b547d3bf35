// Key bytes of every value type, and the sortable form of number texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "abi/number_key.h"
#include "abi/values.h"
#include "host/dates.h"
#include "keys/build_key.h"
#include "base/ntx_info.h"

using namespace quoril::host;

namespace {

// Runs number texts through DtxFixNumericKey and ValueItems through DtxBuildKey, then compares the
// resulting bytes. A ValueItem's uiType decides whether the number or the integer member of its
// value is filled in, and text travels as a pointer in uData. Hex makes the bytes readable in
// failures; other checks build strings of explicit length, since keys may contain zeros. Buffers
// are often prefilled with a pattern so that bytes a call wrote can be told from bytes it left.
std::string Hex(const uint8_t* p, uint32_t n) {
  std::string out;
  char buf[4];
  for (uint32_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02X ", p[i]);
    out += buf;
  }
  // Drops the blank after the last byte; with n = 0 there is none, and pop_back on an empty string
  // is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

struct FixCase {
  const char* text;
  uint32_t width;
  uint32_t decimals;
  const char* expected;  // hex bytes
};

TEST(NumberKey, WorkedExamples) {
  const FixCase cases[] = {
      {"  1.50", 6, 2, "30 30 31 2E 35 30"},
      {" -1.50", 6, 2, "2C 2C 2B 2E 27 2C"},
      {"-12.25", 6, 2, "2C 2B 2A 2E 2A 27"},
      {"      ", 6, 2, "30 30 30 2E 30 30"},
      {"    0", 5, 0, "30 30 30 30 30"},
      {" -5", 3, 0, "2C 2C 27"},
      {"-10", 3, 0, "2C 2B 2C"},
      {"***", 3, 0, "2A 2A 2A"},      // not a number: unchanged
      {"-**", 3, 0, "2C 32 32"},      // only the first character is tested for a sign
      {"  ", 2, 3, "30 30"},          // decimals wider than the text: no point to place
  };
  for (const FixCase& c : cases) {
    uint8_t buffer[16] = {};
    std::memcpy(buffer, c.text, c.width);
    MakeNumberKey(buffer, c.width, c.decimals);
    EXPECT_EQ(Hex(buffer, c.width), c.expected) << '"' << c.text << '"';
  }
}

ValueItem NumberItem(double v) {
  ValueItem item{};
  item.uiType = kTypeDouble;
  item.value.dNumber = v;
  return item;
}

TEST(BuildKey, NumbersSortBytewise) {
  // Must stay in ascending order for the is_sorted check; -1000.50 exactly fills the 8 characters.
  const double numbers[] = {-1000.5, -10, -5, -1.25, -0.5, 0, 0.25, 1, 9.99, 10, 250.75};
  std::vector<std::string> keys;
  for (double v : numbers) {
    ValueItem item = NumberItem(v);
    uint8_t key[kKeyBufferSize];
    ASSERT_EQ(DtxBuildKey(&item, 8, 2, key), 0);
    keys.emplace_back(reinterpret_cast<char*>(key), 8);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << ::testing::PrintToString(keys);
}

TEST(BuildKey, EachTypeAndTheBytesAfterIt) {
  uint8_t key[kKeyBufferSize];
  std::memset(key, 0xEE, sizeof key);

  ValueItem logical{};
  logical.uiType = kTypeLogical;
  logical.value.uData = 1;
  ASSERT_EQ(DtxBuildKey(&logical, 1, 0, key), 0);
  EXPECT_EQ(Hex(key, 3), "54 00 00");
  logical.value.uData = 0;
  ASSERT_EQ(DtxBuildKey(&logical, 1, 0, key), 0);
  EXPECT_EQ(Hex(key, 2), "46 00");

  ValueItem date{};
  date.uiType = kTypeDate;
  date.value.uData = DayNumberFromCivil(2024, 2, 29);
  ASSERT_EQ(DtxBuildKey(&date, 8, 0, key), 0);
  // Length 9 takes in the zero after the eight digits.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 9), std::string("20240229\0", 9));
  date.value.uData = 0;
  ASSERT_EQ(DtxBuildKey(&date, 8, 0, key), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), "        ");

  // Refilled because the earlier calls left zeros that would hide missing padding.
  std::memset(key, 0xEE, sizeof key);
  ValueItem text{};
  text.uiType = kTypeString;
  text.value.uData = reinterpret_cast<uintptr_t>("AB\0CD");
  ASSERT_EQ(DtxBuildKey(&text, 10, 0, key), 0);
  EXPECT_EQ(text.uiLen, 2u);  // cut at the embedded zero
  EXPECT_EQ(Hex(key, 10), "41 42 00 00 00 00 00 00 00 00");

  text.value.uData = 0;  // a null text is an empty string
  ASSERT_EQ(DtxBuildKey(&text, 4, 0, key), 0);
  EXPECT_EQ(text.uiLen, 0u);
  // The first two bytes still held "AB", so this shows they were cleared.
  EXPECT_EQ(Hex(key, 4), "00 00 00 00");
}

TEST(BuildKey, LongTextIsCutToTheBuffer) {
  std::vector<char> text(400, 'x');
  text.back() = '\0';
  ValueItem item{};
  item.uiType = kTypeString;
  item.value.uData = reinterpret_cast<uintptr_t>(text.data());
  // The 8 extra bytes keep the check past kKeyBufferSize inside the array.
  uint8_t key[kKeyBufferSize + 8];
  std::memset(key, 0xEE, sizeof key);
  ASSERT_EQ(DtxBuildKey(&item, 256, 0, key), 0);
  EXPECT_EQ(item.uiLen, kKeyBufferSize);
  EXPECT_EQ(key[kKeyBufferSize - 1], 'x');
  EXPECT_EQ(key[kKeyBufferSize], 0xEE);  // nothing past the buffer
}

TEST(BuildKey, RefusedTypesLeaveTheBufferAlone) {
  for (uint32_t type : {uint32_t{kTypeNone}, uint32_t{kTypeCode}, uint32_t{kTypeHandle}, 99u}) {
    ValueItem item{};
    item.uiType = type;
    // Distinct nonzero values make a cleared or overwritten byte show.
    uint8_t key[4] = {1, 2, 3, 4};
    EXPECT_EQ(DtxBuildKey(&item, 4, 0, key), -1);
    EXPECT_EQ(Hex(key, 4), "01 02 03 04");
  }
}

TEST(BuildKey, AnOrdersKeyTypeAdmitsItsOwnTypeAndEveryNumberTag) {
  const struct {
    uint32_t value, key;
    bool admitted;
  } cases[] = {
      {kTypeString, kTypeString, true},    {kTypeDate, kTypeDate, true},
      {kTypeLogical, kTypeLogical, true},  {kTypeInteger, kTypeDouble, true},
      {kTypeNumeric, kTypeInteger, true},  {kTypeDouble, kTypeNumeric, true},
      {kTypeDouble, kTypeString, false},   {kTypeString, kTypeDouble, false},
      {kTypeDate, kTypeString, false},     {kTypeLogical, kTypeInteger, false},
      {kTypeString, kTypeDate, false},     {kTypeNone, kTypeString, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DtxIsOfKeyType(c.value, c.key), c.admitted) << "value " << c.value << ", key " << c.key;
  }
}

}  // namespace
