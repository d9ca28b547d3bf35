// Field values (host/dbf/fields.cpp): the number codecs, and the typed
// accessors' handling of blank, damaged and unfitting values.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "host/dbf/format.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

TEST(NumberText, Parse) {
  struct Case {
    const char* text;
    DbfNumberText kind;
    double value;
  };
  const Case cases[] = {
      {"      1.25", DbfNumberText::kNumber, 1.25},
      {"-12", DbfNumberText::kNumber, -12},
      {"+7", DbfNumberText::kNumber, 7},
      {".5", DbfNumberText::kNumber, 0.5},
      {"5.", DbfNumberText::kNumber, 5},
      {"1.5E+03 ", DbfNumberText::kNumber, 1500},
      {"42   ", DbfNumberText::kNumber, 42},
      {"          ", DbfNumberText::kBlank, 0},
      {"", DbfNumberText::kBlank, 0},
      {std::string_view("\0\0", 2).data(), DbfNumberText::kBlank, 0},
      {"1 2", DbfNumberText::kBad, 0},
      {"*****", DbfNumberText::kBad, 0},
      {"-", DbfNumberText::kBad, 0},
      {".", DbfNumberText::kBad, 0},
      {"1,5", DbfNumberText::kBad, 0},
      {"1e", DbfNumberText::kBad, 0},
      {"0x10", DbfNumberText::kBad, 0},
      {"1e999", DbfNumberText::kBad, 0},
      {"nan", DbfNumberText::kBad, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the parser itself writes 0 for blank and bad text: had it left
    // the output alone, the value check below would see -1.
    double value = -1;
    EXPECT_EQ(ParseNumberText(c.text, &value), c.kind) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

// Rounding works on the decimal digits, halves going away from zero. The double nearest 1.005 lies
// slightly below it, yet 1.01 is expected, and -2.5 gives -3. A result that rounds to zero loses
// its sign, so -0.001 gives 0.00. The zero before the point is dropped only when the width demands
// it: 0.5 in two columns is ".5", while -0.5 needs three.
TEST(NumberText, Format) {
  struct Case {
    double value;
    uint32_t width;
    uint32_t dec;
    const char* text;  // null: does not fit
  };
  // Rounding can add a digit, so the fit is judged afterwards: 999.995 becomes 1000.00, seven
  // characters for a width of six, while 999.994 stays at 999.99 and fits.
  const Case cases[] = {
      {1.25, 8, 2, "    1.25"},
      {1.005, 6, 2, "  1.01"},
      {2.675, 5, 2, " 2.68"},
      {-2.5, 4, 0, "  -3"},
      {0.5, 3, 0, "  1"},
      {0.4, 3, 0, "  0"},
      {-0.001, 5, 2, " 0.00"},
      {12345, 5, 0, "12345"},
      {123456, 5, 0, nullptr},
      {999.995, 6, 2, nullptr},
      {999.994, 6, 2, "999.99"},
      {0.5, 2, 1, ".5"},
      {-0.5, 3, 1, "-.5"},
      {-0.5, 2, 1, nullptr},
      {1e-9, 4, 2, "0.00"},
      {0, 1, 0, "0"},
      {1e15, 16, 0, "1000000000000000"},
      {123.456, 10, 5, " 123.45600"},
  };
  for (const Case& c : cases) {
    // The buffer is exactly as wide as the field and filled with '#', so a column the formatter
    // forgot to pad shows up in the comparison. No terminator is expected.
    std::string out(c.width, '#');
    const DbfNumberFit fit = FormatNumberText(c.value, c.width, c.dec, out.data());
    if (c.text == nullptr) {
      EXPECT_EQ(fit, DbfNumberFit::kTooWide) << c.value;
    } else {
      EXPECT_EQ(fit, DbfNumberFit::kFits) << c.value;
      EXPECT_EQ(out, c.text) << c.value;
    }
  }
  char out[8];
  EXPECT_EQ(FormatNumberText(std::nan(""), 8, 0, out), DbfNumberFit::kNotFinite);
  EXPECT_EQ(FormatNumberText(std::numeric_limits<double>::infinity(), 8, 0, out),
            DbfNumberFit::kNotFinite);
}

// A decimal n / 10^dec (n < 2^52) read from its text is written back as
// that text, and so is each of the two doubles beside it while they stay
// well inside half a unit of the last decimal (n < 2^49). The decimal's own
// double takes the integer way, its neighbours the text way: both give the
// same digits.
TEST(NumberText, FormatWritesBackTheDecimalRead) {
  // The constant seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 random(20);
  const uint64_t limit = uint64_t{1} << 52;
  // Adjacent doubles differ by at most 2^-52 of their value, so below 2^49 a neighbour moves by no
  // more than 1/8 of the last decimal. Near 2^52 the spacing is 0.5, and with no decimals the
  // upper neighbour of n would round to n + 1.
  const uint64_t neighboursLimit = uint64_t{1} << 49;
  for (int k = 0; k < 3000; ++k) {
    const uint32_t dec = static_cast<uint32_t>(random() % 16);
    // Small, large and boundary magnitudes alike.
    const uint64_t n = k % 3 == 0 ? random() % 100000 : k % 3 == 1 ? random() % limit : limit - 1 - random() % 1000;
    std::string digits = std::to_string(n);
    // Pads with zeros until one digit remains before the point. For n = 7 and dec = 3, three zeros
    // go in front, "0007" is split and the text is "0.007".
    if (digits.size() <= dec) digits.insert(0, dec + 1 - digits.size(), '0');
    const std::string text =
        dec == 0 ? digits : digits.substr(0, digits.size() - dec) + "." + digits.substr(digits.size() - dec);
    double value = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), value).ec, std::errc());
    // The width is the text's own length, so there is no padding and the leading zero of "0.007"
    // must be kept.
    const auto width = static_cast<uint32_t>(text.size());
    const double candidates[] = {value, std::nextafter(value, 0.0), std::nextafter(value, 1.0e300)};
    const size_t count = n < neighboursLimit ? std::size(candidates) : 1;
    for (size_t c = 0; c < count; ++c) {
      const double v = candidates[c];
      std::string out(width, '#');
      ASSERT_EQ(FormatNumberText(v, width, dec, out.data()), DbfNumberFit::kFits) << text;
      EXPECT_EQ(out, text) << v;
      // Zero is skipped because a negative zero is written without its minus, so "-" + text would
      // not match.
      if (n == 0) continue;
      std::string negative(width + 1, '#');
      ASSERT_EQ(FormatNumberText(-v, width + 1, dec, negative.data()), DbfNumberFit::kFits) << text;
      EXPECT_EQ(negative, "-" + text) << -v;
    }
  }
}

TEST(QuoteBytesTest, EscapesWhatIsNotPrintable) {
  // The quote character is escaped as well, so a quote inside the value can't be mistaken for the
  // closing one.
  EXPECT_EQ(QuoteBytes(std::string_view("A\x01\"", 3)), "\"A\\x01\\x22\"");
  // Only the first 64 bytes are shown; the dots stand outside the closing quote and so can't be
  // read as part of the value.
  EXPECT_EQ(QuoteBytes(std::string(100, 'x')), "\"" + std::string(64, 'x') + "\"...");
}

// Each test starts with a freshly made table of one record and no memo field, opened strict.
class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSample(path_, 1, false));
    ASSERT_TRUE(Ok(table_.Open(path_), table_));
  }
  // Writes raw bytes into field i of record 1 behind the table's back.
  void PokeRaw(uint32_t i, std::string_view raw) {
    // PutText takes the bytes without checking them against the field's type, which is how damaged
    // numbers, dates and logicals get in. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_TRUE(Ok(table_.PutText(i, raw), table_));
    ASSERT_TRUE(Ok(table_.Commit(), table_));
  }
  std::string Raw(uint32_t i) {
    std::string_view text;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a string.
    EXPECT_TRUE(Ok(table_.GetText(i, &text), table_));
    return std::string(text);
  }
  // Leniency is an option of Open, so changing it takes a close and a new open. The values poked
  // before are already committed and are read back from the file.
  void Reopen(bool fLenient) {
    ASSERT_TRUE(Ok(table_.Close(), table_));
    DbfOpenOptions options;
    options.fLenient = fLenient;
    ASSERT_TRUE(Ok(table_.Open(path_, options), table_));
  }

  // The order matters: path_ is built from dir_, and table_, declared last, is destroyed before
  // the directory object.
  ScratchDir dir_;
  std::string path_ = dir_ / "fields.dbf";
  DbfTable table_;
};

TEST_F(FieldsTest, ValuesThatDoNotFitAreErrorsAndChangeNothing) {
  const std::string before(reinterpret_cast<const char*>(table_.RecordBuffer()),
                           table_.RecordSize());
  // With two decimals this is "123456.70", nine characters for a field of eight.
  EXPECT_EQ(table_.PutNumber(kAmount, 123456.7), kGenDataWidth);
  EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubNumberWidth);
  EXPECT_NE(table_.LastError().detail.find("AMOUNT"), std::string::npos);
  EXPECT_EQ(table_.PutNumber(kAmount, std::nan("")), kGenDataType);
  EXPECT_EQ(table_.PutText(kName, "ELEVEN CHAR"), kGenDataWidth);
  EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubTextWidth);
  EXPECT_EQ(table_.PutNumber(kName, 1), kGenDataType);
  EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubWrongType);
  EXPECT_EQ(table_.PutDate(kBorn, 1), kGenDataType);  // before year 1
  EXPECT_EQ(table_.PutLogical(kBorn, DbfLogical::kTrue), kGenDataType);
  EXPECT_EQ(table_.PutText(99, "x"), kGenArgument);
  // One comparison after all the refusals covers the whole record, so a partial write by any of
  // them would show.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table_.RecordBuffer()), table_.RecordSize()),
            before);
  // A refused value must not mark the record as changed either.
  EXPECT_FALSE(table_.IsHot());
}

TEST_F(FieldsTest, BlankValuesReadAsEmpty) {
  ASSERT_TRUE(Ok(table_.PutBlank(kAmount), table_));
  ASSERT_TRUE(Ok(table_.PutDate(kBorn, 0), table_));
  ASSERT_TRUE(Ok(table_.PutLogical(kOk, DbfLogical::kUnset), table_));
  double amount = 1;
  bool blank = false;
  // The blank flag is what tells an empty field from a stored zero, since both give 0.
  ASSERT_TRUE(Ok(table_.GetNumber(kAmount, &amount, &blank), table_));
  EXPECT_EQ(amount, 0);
  EXPECT_TRUE(blank);
  uint32_t day = 1;
  ASSERT_TRUE(Ok(table_.GetDate(kBorn, &day), table_));
  EXPECT_EQ(day, 0u);
  EXPECT_EQ(Raw(kBorn), "        ");
  DbfLogical ok = DbfLogical::kTrue;
  ASSERT_TRUE(Ok(table_.GetLogical(kOk, &ok), table_));
  EXPECT_EQ(ok, DbfLogical::kUnset);
  // Eight zeros are a second spelling of the empty date, accepted on reading; PutDate writes
  // spaces.
  PokeRaw(kBorn, "00000000");
  ASSERT_TRUE(Ok(table_.GetDate(kBorn, &day), table_));
  EXPECT_EQ(day, 0u);
}

TEST_F(FieldsTest, LogicalBytes) {
  const std::pair<const char*, DbfLogical> cases[] = {
      {"T", DbfLogical::kTrue},  {"t", DbfLogical::kTrue},  {"Y", DbfLogical::kTrue},
      {"y", DbfLogical::kTrue},  {"F", DbfLogical::kFalse}, {"f", DbfLogical::kFalse},
      {"N", DbfLogical::kFalse}, {"n", DbfLogical::kFalse}, {"?", DbfLogical::kUnset},
      {" ", DbfLogical::kUnset},
  };
  for (const auto& [raw, expected] : cases) {
    PokeRaw(kOk, raw);
    DbfLogical value = DbfLogical::kFalse;
    ASSERT_TRUE(Ok(table_.GetLogical(kOk, &value), table_));
    EXPECT_EQ(value, expected) << raw;
  }
  // Reading accepts several letters, but false is written back as "F".
  ASSERT_TRUE(Ok(table_.PutLogical(kOk, DbfLogical::kFalse), table_));
  EXPECT_EQ(Raw(kOk), "F");
}

TEST_F(FieldsTest, DamagedValuesStrictAndLenient) {
  struct Case {
    uint32_t field;
    const char* raw;
    uint32_t sub;
  };
  const Case cases[] = {{kAmount, "  12x4.00", kDbfSubBadNumber},
                        {kBorn, "20231301", kDbfSubBadDate},
                        {kBorn, "2023-1-1", kDbfSubBadDate},
                        {kOk, "X", kDbfSubBadLogical}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Reopen(false);
    // The text is cut to the field's width: "  12x4.00" has nine characters and goes into AMOUNT
    // as "  12x4.0", which is still damaged.
    PokeRaw(c.field, std::string_view(c.raw).substr(0, table_.Fields()[c.field].uiLen));
    double number;
    uint32_t day;
    DbfLogical logical;
    // Captures by reference, so the same call serves the strict pass and, after the reopen, the
    // lenient one.
    auto get = [&] {
      return c.field == kAmount ? table_.GetNumber(kAmount, &number)
             : c.field == kBorn ? table_.GetDate(kBorn, &day)
                                : table_.GetLogical(kOk, &logical);
    };
    EXPECT_EQ(get(), kGenDataType);
    const HostError& e = table_.LastError();
    EXPECT_EQ(e.uiSubCode, c.sub);
    EXPECT_NE(e.detail.find("record 1"), std::string::npos) << e.detail;
    EXPECT_NE(e.detail.find(table_.Fields()[c.field].name), std::string::npos) << e.detail;
    EXPECT_NE(e.detail.find(std::string(c.raw).substr(0, 3)), std::string::npos) << e.detail;

    Reopen(true);
    // Counted after the open, so the difference is the warning of the one read below.
    const size_t warnings = table_.Warnings().size();
    // Values other than the empty ones, so that 0 and kUnset below can only come from the lenient
    // read.
    number = 5;
    day = 5;
    logical = DbfLogical::kTrue;
    ASSERT_TRUE(Ok(get(), table_));
    EXPECT_EQ(table_.Warnings().size(), warnings + 1);
    // Each of these three lines tests only the case's own field and holds trivially for the other
    // two.
    EXPECT_TRUE(c.field != kAmount || number == 0);
    EXPECT_TRUE(c.field != kBorn || day == 0);
    EXPECT_TRUE(c.field != kOk || logical == DbfLogical::kUnset);
  }
}

TEST_F(FieldsTest, DatesRoundTrip) {
  const uint32_t days[] = {DayNumberFromCivil(1, 1, 1), DayNumberFromCivil(1999, 12, 31),
                           DayNumberFromCivil(2024, 2, 29), DayNumberFromCivil(9999, 12, 31)};
  const char* texts[] = {"00010101", "19991231", "20240229", "99991231"};
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_TRUE(Ok(table_.PutDate(kBorn, days[k]), table_));
    EXPECT_EQ(Raw(kBorn), texts[k]);
    uint32_t day = 0;
    ASSERT_TRUE(Ok(table_.GetDate(kBorn, &day), table_));
    EXPECT_EQ(day, days[k]);
  }
  // The day after 9999-12-31 would need a five-digit year, which the eight-character date has no
  // room for.
  EXPECT_EQ(table_.PutDate(kBorn, DayNumberFromCivil(9999, 12, 31) + 1), kGenDataType);
}

}  // namespace
