// Field values from text (field_values.h).
#include "cli/field_values.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

// The most significant digits a double carries exactly through its
// shortest decimal form.
constexpr size_t kExactDigits = 15;

// "C 20", "N 10.2": the field's type and size as its description shows them.
std::string Shape(const quoril::FieldInfo& field) {
  if (field.decimals == 0) return fmt::format("{} {}", field.type, field.length);
  return fmt::format("{} {}.{}", field.type, field.length, field.decimals);
}

// True for empty text as well. NumberOf relies on this for "5." and ".5", where one side of the
// point is empty; callers that need digits check the size themselves.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of decimal digits. REQUIRES: AllDigits(digits), at most 9 of them.
unsigned DigitsValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// True when a number, written with the field's decimals as NumberText
// writes it, fits a field of width bytes; like the table, a leading zero
// may go (".5" in a width of 2). The number is given by its digits before
// the point (leading zeros dropped) and whether it is below zero.
// REQUIRES: the number has no more decimals than the field.
bool FitsWidth(std::string_view whole, bool negative, uint32_t decimals, uint32_t width) {
  const size_t size = (negative ? 1 : 0) + std::max<size_t>(whole.size(), 1) + (decimals > 0 ? decimals + 1 : 0);
  if (size <= width) return true;
  const bool leadingZero = whole.empty() && decimals > 0;  // "0.5", "-0.5"
  return leadingZero && size - 1 <= width;
}

// The double of number text, given also as its whole part without leading
// zeros and its fraction without trailing zeros. With at most kExactDigits
// of them, the digits form an integer that a double holds exactly, and one
// division by a power of ten (exact too) rounds the way the text reads;
// longer ones are read by from_chars.
double NumberValue(std::string_view text, std::string_view whole, std::string_view fraction) {
  constexpr double kPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double value = 0;
  if (whole.size() + fraction.size() <= kExactDigits) {
    uint64_t digits = 0;
    for (std::string_view part : {whole, fraction}) {
      for (char c : part) digits = digits * 10 + static_cast<uint64_t>(c - '0');
    }
    value = static_cast<double>(digits) / kPowersOfTen[fraction.size()];
    return text.front() == '-' ? -value : value;
  }
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return value;
}

quoril::Value NumberOf(const quoril::FieldInfo& field, std::string_view text) {
  if (text.empty()) return quoril::Value{};
  std::string_view body = text;
  if (body.front() == '-' || body.front() == '+') body.remove_prefix(1);
  const size_t point = body.find('.');
  std::string_view whole = body.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : body.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) {
    ThrowUsage(fmt::format("{}: '{}' is not a number", field.name, text));
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > field.decimals) {
    ThrowUsage(fmt::format("{}: {} has more decimals than the field ({})", field.name, text,
                           Shape(field)));
  }
  // The significant digits run from the first non-zero one of the whole
  // part (or of the fraction) to the last non-zero one of the fraction (or
  // of the whole part); the fraction has no trailing zeros any more.
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  size_t significant = 0;
  if (!whole.empty()) {
    significant = fraction.empty() ? whole.find_last_not_of('0') + 1 : whole.size() + fraction.size();
  } else if (!fraction.empty()) {
    significant = fraction.size() - fraction.find_first_not_of('0');
  }
  if (significant > kExactDigits) {
    ThrowUsage(fmt::format("{}: {} has more than {} significant digits", field.name, text,
                           kExactDigits));
  }
  const double value = NumberValue(text, whole, fraction);
  const bool negative = text.front() == '-' && significant > 0;  // "-0.00" is written "0.00"
  if (!FitsWidth(whole, negative, field.decimals, field.length)) {
    ThrowUsage(fmt::format("{}: {} is wider than the field ({})", field.name, text, Shape(field)));
  }
  return quoril::Value::Number(value);
}

quoril::Value DateOf(const quoril::FieldInfo& field, std::string_view text) {
  if (text.empty()) return quoril::Value::Date(0);
  // YYYYMMDD, or YYYY-MM-DD: where the month and the day stand.
  const bool dashed = text.size() == 10 && text[4] == '-' && text[7] == '-';
  const size_t month = dashed ? 5 : 4;
  const size_t dayAt = dashed ? 8 : 6;
  const std::string_view year = text.substr(0, 4);
  uint32_t day = 0;
  if ((dashed || text.size() == 8) && AllDigits(year) && AllDigits(text.substr(month, 2)) &&
      AllDigits(text.substr(dayAt, 2))) {
    day = quoril::DayNumber(static_cast<int>(DigitsValue(year)), DigitsValue(text.substr(month, 2)),
                            DigitsValue(text.substr(dayAt, 2)));
  }
  if (day == 0) {
    ThrowUsage(fmt::format("{}: '{}' is not a date (YYYYMMDD or YYYY-MM-DD)", field.name, text));
  }
  return quoril::Value::Date(day);
}

quoril::Value LogicalOf(const quoril::FieldInfo& field, std::string_view text) {
  if (text.empty()) return quoril::Value{};
  bool value = false;
  if (!ParseLogical(text, &value)) {
    ThrowUsage(fmt::format("{}: '{}' is not a logical value (T, F, Y or N)", field.name, text));
  }
  return quoril::Value::Logical(value);
}

quoril::Value TextOf(const quoril::FieldInfo& field, std::string_view text, const TextCodec& codec) {
  constexpr char kMemoEndMark = 0x1A;
  std::string bytes = codec.FromUtf8(text, field.name);
  if (field.type == 'M') {
    if (bytes.find(kMemoEndMark) != std::string::npos) {
      ThrowUsage(fmt::format("{}: a memo cannot hold the character 0x1A", field.name));
    }
  } else if (bytes.size() > field.length) {
    ThrowUsage(fmt::format("{}: '{}' is longer than the field ({})", field.name, text, Shape(field)));
  }
  return quoril::Value::Text(std::move(bytes));
}

}  // namespace

// Gives exactly the asked number of decimals: 12.5 with 2 is "12.50", and with 0 decimals there is
// no point at all.
std::string NumberText(double value, uint32_t decimals) {
  if (value == 0) value = 0;  // no "-0.00"
  return fmt::format("{:.{}f}", value, decimals);
}

// *pValue is written only on a match, so after a false return it still holds what the caller put
// there.
bool ParseLogical(std::string_view text, bool* pValue) {
  for (std::string_view yes : {"T", "Y", "TRUE"}) {
    if (EqualsIgnoringCase(text, yes)) {
      *pValue = true;
      return true;
    }
  }
  for (std::string_view no : {"F", "N", "FALSE"}) {
    if (EqualsIgnoringCase(text, no)) {
      *pValue = false;
      return true;
    }
  }
  return false;
}

std::vector<Assignment> ParseAssignments(const quoril::Table& table,
                                         const std::vector<std::string>& arguments) {
  std::vector<Assignment> assignments;
  std::set<int> seen;
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      ThrowUsage(fmt::format("'{}' is not FIELD=VALUE", argument));
    }
    const std::string name = argument.substr(0, equals);
    const int field = table.FieldIndex(name);
    if (field < 0) {
      ThrowUsage(fmt::format("{} has no field '{}'{}", table.Path(), name, DidYouMean(name, FieldNames(table))));
    }
    if (!seen.insert(field).second) ThrowUsage(fmt::format("field '{}' is given twice", name));
    assignments.push_back(Assignment{field, argument.substr(equals + 1)});
  }
  return assignments;
}

quoril::Value ValueOfText(const quoril::FieldInfo& field, std::string_view text,
                          const TextCodec& codec) {
  // C, M and any type not listed are handled as text.
  switch (field.type) {
    case 'N':
    case 'F':
      return NumberOf(field, text);
    case 'D':
      return DateOf(field, text);
    case 'L':
      return LogicalOf(field, text);
    default:
      return TextOf(field, text, codec);
  }
}

}  // namespace cli
