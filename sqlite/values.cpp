// Value conversion between fields and SQL (values.h).
#include "sqlite/values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sqlite/guard.h"

namespace qsql {

namespace {

// The runtime's data type error (general code), and its subcode for number
// field bytes that are no number.
constexpr uint32_t kGenDataType = 33;
constexpr uint32_t kSubBadNumber = 1040;

// Doubles from -2^63 up to (not including) 2^63 convert to a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

std::string Describe(const quoril::FieldInfo& field) {
  std::string text = "(" + std::string(1, field.type) + " " + std::to_string(field.length);
  if (field.decimals != 0) text += "," + std::to_string(field.decimals);
  return text + ")";
}

std::string TextOf(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(sqlite3_value_bytes(value)));
}

[[noreturn]] void Refuse(const quoril::FieldInfo& field, const std::string& what) {
  throw SqlError(field.name + ": " + what + " " + Describe(field));
}

bool DigitsAt(const std::string& text, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

quoril::Value NumberValue(const quoril::FieldInfo& field, sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return quoril::Value::Number(static_cast<double>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: return quoril::Value::Number(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      const std::string text = TextOf(value);
      char* end = nullptr;
      const double number = std::strtod(text.c_str(), &end);
      if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' || !std::isfinite(number)) {
        Refuse(field, "'" + text + "' is no number");
      }
      return quoril::Value::Number(number);
    }
    default: Refuse(field, "a BLOB is no number");
  }
}

quoril::Value DateValue(const quoril::FieldInfo& field, sqlite3_value* value) {
  if (sqlite3_value_type(value) != SQLITE_TEXT) Refuse(field, "a date is TEXT 'YYYY-MM-DD', not a number or BLOB");
  const std::string text = TextOf(value);
  const uint32_t day = DayOfText(text);
  if (day == 0) Refuse(field, "'" + text + "' is no date (YYYY-MM-DD)");
  return quoril::Value::Date(day);
}

quoril::Value LogicalValue(const quoril::FieldInfo& field, sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return quoril::Value::Logical(sqlite3_value_int64(value) != 0);
    case SQLITE_FLOAT: return quoril::Value::Logical(sqlite3_value_double(value) != 0);
    case SQLITE_TEXT: {
      std::string text = TextOf(value);
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (text == "T" || text == "Y" || text == "TRUE" || text == "YES" || text == "1") return quoril::Value::Logical(true);
      if (text == "F" || text == "N" || text == "FALSE" || text == "NO" || text == "0") return quoril::Value::Logical(false);
      Refuse(field, "'" + TextOf(value) + "' is no logical (1/0, T/F, true/false)");
    }
    default: Refuse(field, "a BLOB is no logical");
  }
}

}  // namespace

std::string TrimRight(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

uint32_t DayOfText(const std::string& text) {
  size_t monthAt = 0;
  size_t dayAt = 0;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    monthAt = 5;
    dayAt = 8;
  } else if (text.size() == 8) {
    monthAt = 4;
    dayAt = 6;
  } else {
    return 0;
  }
  if (!DigitsAt(text, 0, 4) || !DigitsAt(text, monthAt, 2) || !DigitsAt(text, dayAt, 2)) return 0;
  return quoril::DayNumber(std::atoi(text.substr(0, 4).c_str()),
                           static_cast<unsigned>(std::atoi(text.substr(monthAt, 2).c_str())),
                           static_cast<unsigned>(std::atoi(text.substr(dayAt, 2).c_str())));
}

quoril::Value ReadField(const quoril::Table& table, const quoril::FieldInfo& field, int column) {
  try {
    return table.Get(column);
  } catch (const quoril::Error& e) {
    const bool number = field.type == 'N' || field.type == 'F';
    if (number && e.GenCode() == kGenDataType && e.SubCode() == kSubBadNumber) return quoril::Value();
    throw;
  }
}

const char* ColumnType(const quoril::FieldInfo& field) {
  switch (field.type) {
    case 'N':
    case 'F': return field.decimals == 0 ? "INTEGER" : "REAL";
    case 'L': return "INTEGER";
    default: return "TEXT";
  }
}

void ResultValue(sqlite3_context* context, const quoril::FieldInfo& field, const quoril::Value& value) {
  using Kind = quoril::Value::Kind;
  switch (value.kind) {
    case Kind::kNull: sqlite3_result_null(context); return;
    case Kind::kLogical: sqlite3_result_int(context, value.logical ? 1 : 0); return;
    case Kind::kDate: {
      if (value.day == 0) {
        sqlite3_result_null(context);
        return;
      }
      const std::string text = quoril::IsoDate(value.day);
      sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return;
    }
    case Kind::kNumber: {
      const double n = value.number;
      if (field.decimals == 0 && std::nearbyint(n) == n && n >= -kInt64Limit && n < kInt64Limit) {
        sqlite3_result_int64(context, static_cast<sqlite3_int64>(n));
      } else {
        sqlite3_result_double(context, n);
      }
      return;
    }
    case Kind::kText: {
      const std::string text = field.type == 'M' ? value.text : TrimRight(value.text);
      sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return;
    }
  }
  sqlite3_result_null(context);
}

quoril::Value FieldValue(const quoril::FieldInfo& field, sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return quoril::Value();
  switch (field.type) {
    case 'N':
    case 'F': return NumberValue(field, value);
    case 'D': return DateValue(field, value);
    case 'L': return LogicalValue(field, value);
    default:
      if (sqlite3_value_type(value) == SQLITE_BLOB) Refuse(field, "a BLOB is no text");
      return quoril::Value::Text(TextOf(value));
  }
}

bool SameValue(const quoril::FieldInfo& field, const quoril::Value& current, sqlite3_value* value) {
  using Kind = quoril::Value::Kind;
  const int type = sqlite3_value_type(value);
  const bool blank = current.kind == Kind::kNull || (current.kind == Kind::kDate && current.day == 0);
  if (blank || type == SQLITE_NULL) return blank && type == SQLITE_NULL;
  switch (current.kind) {
    case Kind::kText: {
      if (type != SQLITE_TEXT) return false;
      return TextOf(value) == (field.type == 'M' ? current.text : TrimRight(current.text));
    }
    case Kind::kNumber:
      if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_value_int64(value)) == current.number;
      return type == SQLITE_FLOAT && sqlite3_value_double(value) == current.number;
    case Kind::kDate: return type == SQLITE_TEXT && TextOf(value) == quoril::IsoDate(current.day);
    case Kind::kLogical: return type == SQLITE_INTEGER && (sqlite3_value_int64(value) != 0) == current.logical;
    default: return false;
  }
}

}  // namespace qsql
