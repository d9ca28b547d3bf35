// Field values from text (field_values.h).
#include "cli/field_values.h"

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

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when number text fits a field of width bytes; like the table, a
// leading zero may go (".5" in a width of 2).
bool FitsWidth(std::string_view text, uint32_t width) {
  if (text.size() <= width) return true;
  const bool leadingZero = text.starts_with("0.") || text.starts_with("-0.");
  return leadingZero && text.size() - 1 <= width;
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
  std::string digits = std::string(whole) + std::string(fraction);
  const size_t first = digits.find_first_not_of('0');
  const size_t last = digits.find_last_not_of('0');
  if (first != std::string::npos && last - first + 1 > kExactDigits) {
    ThrowUsage(fmt::format("{}: {} has more than {} significant digits", field.name, text,
                           kExactDigits));
  }
  double value = 0;
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  std::from_chars(number.data(), number.data() + number.size(), value);
  if (!FitsWidth(NumberText(value, field.decimals), field.length)) {
    ThrowUsage(fmt::format("{}: {} is wider than the field ({})", field.name, text, Shape(field)));
  }
  return quoril::Value::Number(value);
}

quoril::Value DateOf(const quoril::FieldInfo& field, std::string_view text) {
  if (text.empty()) return quoril::Value::Date(0);
  std::string digits(text);
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) + std::string(text.substr(8, 2));
  }
  uint32_t day = 0;
  if (digits.size() == 8 && AllDigits(digits)) {
    day = quoril::DayNumber(std::stoi(digits.substr(0, 4)), static_cast<unsigned>(std::stoi(digits.substr(4, 2))),
                            static_cast<unsigned>(std::stoi(digits.substr(6, 2))));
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

std::string NumberText(double value, uint32_t decimals) {
  if (value == 0) value = 0;  // no "-0.00"
  return fmt::format("{:.{}f}", value, decimals);
}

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
