// Tests of the number text (__Str, host/number_text.cpp) and the date text
// (RtDateString, host/date_text.cpp) that numeric and date keys are built from.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/dates.h"

using namespace quoril::host;

namespace {

// The tag and the matching member of value are set together, because __Str picks the number's
// representation by uiType.
ValueItem IntegerItem(int64_t lValue) {
  ValueItem item{};
  item.uiType = kTypeInteger;
  item.value.lInteger = lValue;
  return item;
}

// The tag is a parameter so that the same double can also be passed as kTypeNumeric.
ValueItem DoubleItem(double dValue, uint32_t uiType = kTypeDouble) {
  ValueItem item{};
  item.uiType = uiType;
  item.value.dNumber = dValue;
  return item;
}

// Width and decimals reach __Str as tagged items too, not as plain integers. The result is a
// std::string of its own, so callers can compare it after both locals are gone.
std::string Str(const ValueItem& number, int64_t lWidth, int64_t lDecimals) {
  ValueItem width = IntegerItem(lWidth);
  ValueItem decimals = IntegerItem(lDecimals);
  return __Str(&number, &width, &decimals);
}

// lWidth counts every column, including sign and decimal point: -12.25 with two decimals exactly
// fills six.
struct DoubleCase {
  double dValue;
  int64_t lWidth;
  int64_t lDecimals;
  const char* szExpected;
};

// Rounding cases use values whose binary form misleads: the double 1.005 lies just below 1.005,
// yet must give 1.01. A result too wide for the field becomes asterisks over the full width, never
// a shortened number.
const DoubleCase kDoubleCases[] = {
    {1.5, 6, 2, "  1.50"},
    {-1.5, 6, 2, " -1.50"},
    {-12.25, 6, 2, "-12.25"},
    {0, 5, 0, "    0"},
    {-5, 3, 0, " -5"},
    {-10, 3, 0, "-10"},
    {1000, 3, 0, "***"},
    {-100, 3, 0, "***"},  // the sign needs a column too
    {2.675, 5, 2, " 2.68"},  // as the decimal text reads, not as the binary double
    {1.005, 4, 2, "1.01"},
    {0.125, 4, 2, "0.13"},
    {-2.5, 3, 0, " -3"},  // half away from zero
    {0.5, 1, 0, "1"},
    {0.49999999999999994, 1, 0, "0"},
    {9.995, 5, 2, "10.00"},  // the carry grows the integer part
    {9.995, 4, 2, "****"},
    {-0.004, 5, 2, " 0.00"},  // no "-0.00"
    {-0.0, 4, 1, " 0.0"},
    {1e-300, 4, 2, "0.00"},
    {123456789012.0, 12, 0, "123456789012"},
    {1e20, 5, 0, "*****"},
    {1e20, 21, 0, "100000000000000000000"},
    {0.1 + 0.2, 19, 17, "0.30000000000000004"},
    {3.14159, 8, 3, "   3.142"},
    {0.5, 3, 2, "***"},  // "0.50" needs four columns
};

TEST(NumberTextTest, DoublesAsDecimalTextReads) {
  for (const DoubleCase& c : kDoubleCases) {
    EXPECT_EQ(Str(DoubleItem(c.dValue), c.lWidth, c.lDecimals), c.szExpected)
        << c.dValue << " width " << c.lWidth << " decimals " << c.lDecimals;
  }
}

// Same value, width and decimals as a kTypeDouble row above, so both tags must yield identical
// text.
TEST(NumberTextTest, NumericTagReadsTheDouble) {
  EXPECT_EQ(Str(DoubleItem(-1.5, kTypeNumeric), 6, 2), " -1.50");
}

struct IntegerCase {
  int64_t lValue;
  int64_t lWidth;
  int64_t lDecimals;
  const char* szExpected;
};

// The extremes guard against a detour through double, which would turn 2^53 + 1 into
// 9007199254740992, and against negating INT64_MIN, whose magnitude does not fit int64_t. That
// value has 19 digits plus a sign, hence 20 columns fit and 19 do not.
const IntegerCase kIntegerCases[] = {
    {5, 6, 2, "  5.00"},
    {-5, 3, 0, " -5"},
    {0, 3, 1, "0.0"},
    {9007199254740993, 16, 0, "9007199254740993"},  // 2^53 + 1, not representable as a double
    {INT64_MAX, 19, 0, "9223372036854775807"},
    {INT64_MIN, 20, 0, "-9223372036854775808"},
    {INT64_MIN, 19, 0, "*******************"},
};

TEST(NumberTextTest, IntegersExactly) {
  for (const IntegerCase& c : kIntegerCases) {
    EXPECT_EQ(Str(IntegerItem(c.lValue), c.lWidth, c.lDecimals), c.szExpected) << c.lValue;
  }
}

// The asterisks fill the width whatever the decimals.
TEST(NumberTextTest, NotFiniteOrNotANumberGivesAsterisks) {
  EXPECT_EQ(Str(DoubleItem(1.0 / 0.0), 4, 0), "****");
  EXPECT_EQ(Str(DoubleItem(-1.0 / 0.0), 4, 0), "****");
  EXPECT_EQ(Str(DoubleItem(0.0 / 0.0), 4, 1), "****");
  ValueItem text{};
  text.uiType = kTypeString;
  EXPECT_EQ(Str(text, 3, 0), "***");
}

TEST(NumberTextTest, WidthLimits) {
  EXPECT_EQ(Str(IntegerItem(7), 0, 0), "");
  EXPECT_EQ(Str(IntegerItem(7), -3, 0), "");
  std::string wide = Str(IntegerItem(7), 300, 0);  // cut to 256: the longest key
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide.back(), '7');
  EXPECT_EQ(wide.find_first_not_of(' '), 255u);
  // One digit, the point and 253 decimals make exactly 255 columns, so the text fits without
  // padding.
  std::string manyDecimals = Str(DoubleItem(1.25), 255, 253);
  ASSERT_EQ(manyDecimals.size(), 255u);
  EXPECT_EQ(manyDecimals.substr(0, 5), "1.250");
  // Too many decimals for the width give asterisks, while a negative count is taken as zero.
  EXPECT_EQ(Str(IntegerItem(1), 4, 1000), "****");
  EXPECT_EQ(Str(IntegerItem(1), 4, -2), "   1");
}

struct DateCase {
  int32_t iYear;
  uint32_t uiMonth;
  uint32_t uiDay;
  const char* szExpected;
};

TEST(DateTextTest, EightDigitsOrEightBlanks) {
  const DateCase kCases[] = {
      {2000, 1, 1, "20000101"}, {1, 1, 1, "00010101"}, {9999, 12, 31, "99991231"},
      {2024, 2, 29, "20240229"}, {1999, 12, 31, "19991231"},
  };
  for (const DateCase& c : kCases) {
    uint32_t day = DayNumberFromCivil(c.iYear, c.uiMonth, c.uiDay);
    // Day 0 stands for no date and prints as blanks, so a failed conversion must stop the test
    // here.
    ASSERT_NE(day, 0u);
    EXPECT_STREQ(RtDateString(day), c.szExpected);
  }
  EXPECT_STREQ(RtDateString(0), "        ");
  // A literal day number pins the absolute scale: the round trips above would still pass if both
  // functions were shifted by the same number of days.
  EXPECT_STREQ(RtDateString(2451545), "20000101");
}

}  // namespace
