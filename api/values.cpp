// The API's Value: its constructors, the date helpers, and the conversions
// to and from the runtime's value items (abi/values.h). Callers: the files
// of api/ and applications.
#include <charconv>
#include <cstdio>
#include <new>
#include <utility>

#include "api/decimal.h"
#include "api/internal.h"
#include "abi/records.h"
#include "host/facade_values.h"

using namespace quoril::host;

namespace quoril {

Value Value::Text(std::string s) {
  Value v;
  v.kind = Kind::kText;
  // The size is read before the move, because s holds an unspecified value once it has been moved
  // from.
  v.length = static_cast<uint32_t>(s.size());
  v.text = std::move(s);
  return v;
}

Value Value::Number(double n) {
  Value v;
  v.kind = Kind::kNumber;
  v.number = n;
  return v;
}

namespace {

// A kNumber of the normal decimal text; its double as near as one gets.
Value OfDecimal(std::string normal, std::string_view given) {
  // An empty normal text is how NormalDecimal reports input it could not read; given serves only
  // to quote that input in the error.
  if (normal.empty()) {
    throw Error(kGenDataType, detail::SubCodeOf(ApiSubCode::kDecimal), 0, "", "Decimal",
                "'" + std::string(given) + "' is not a decimal number");
  }
  Value v;
  v.kind = Value::Kind::kNumber;
  std::from_chars(normal.data(), normal.data() + normal.size(), v.number);
  const size_t point = normal.find('.');
  // Counts the digits after the point: "12.50" has size 5 and its point at index 2, so 5 - 2 - 1 =
  // 2 decimals. A text without a point has none.
  v.decimals = point == std::string::npos ? 0 : static_cast<uint32_t>(normal.size() - point - 1);
  // Moved last, since the double and the decimal count above are both read from this text.
  v.decimal = std::move(normal);
  return v;
}

}  // namespace

Value Value::Decimal(std::string_view text) try {
  return OfDecimal(detail::NormalDecimal(text), text);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Decimal");
}

Value Value::Decimal(int64_t scaled, uint32_t decimals) try {
  std::string text = detail::ScaledDecimal(scaled, decimals);
  if (text.empty()) {
    throw Error(kGenDataType, detail::SubCodeOf(ApiSubCode::kDecimal), 0, "", "Decimal",
                std::to_string(decimals) + " decimals are more than a scaled integer carries (18)");
  }
  // The empty second argument never reaches a message, because an empty text has already thrown
  // above.
  return OfDecimal(std::move(text), "");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Decimal");
}

Value Value::Date(uint32_t dayNumber) {
  Value v;
  v.kind = Kind::kDate;
  v.day = dayNumber;
  v.length = 8;
  return v;
}

Value Value::Logical(bool b) {
  Value v;
  v.kind = Kind::kLogical;
  v.logical = b;
  v.length = 1;
  return v;
}

uint32_t DayNumber(int year, unsigned month, unsigned day) {
  return DayNumberFromCivil(year, month, day);
}

std::string IsoDate(uint32_t dayNumber) try {
  // Day 0 is the empty date and gives an empty string, without going through the civil conversion.
  if (dayNumber == 0) return "";
  const CivilDate date = CivilFromDayNumber(dayNumber);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.iYear, date.uiMonth, date.uiDay);
  return text;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("IsoDate");
}

namespace detail {

// Builds the value through the public constructors, then replaces the length and decimals they set
// with the item's own. An item of a type not listed returns early as a default Value, its length
// and decimals untouched.
Value ValueOfItem(const ValueItem& item) {
  Value v;
  switch (item.uiType) {
    case kTypeString:
    case kTypeStringOther: {
      const char* text = ItemText(item);
      // The length comes from the item and not from a terminator, so zero bytes inside the text
      // are kept.
      v = Value::Text(text == nullptr ? std::string() : std::string(text, item.uiLen));
      break;
    }
    case kTypeInteger:
      v = Value::Number(static_cast<double>(item.value.lInteger));
      break;
    case kTypeDouble:
    case kTypeNumeric:
      v = Value::Number(item.value.dNumber);
      break;
    case kTypeDate:
      v = Value::Date(static_cast<uint32_t>(item.value.uData));
      break;
    case kTypeLogical:
      v = Value::Logical(item.value.uData != 0);
      break;
    default:
      return v;  // kNull
  }
  v.length = item.uiLen;
  v.decimals = item.uiDec;
  return v;
}

// TextItem and ItemOfValue fill one item and return it (no early return),
// so that the compiler builds it in the caller's place instead of copying it.
ValueItem TextItem(const std::string& text) {
  ValueItem item{};
  item.uiType = kTypeString;
  item.uiLen = static_cast<uint32_t>(text.size());
  // The item only borrows the characters: text must outlive it and stay unchanged, or the address
  // dangles.
  item.value.uData = reinterpret_cast<uintptr_t>(text.c_str());
  return item;
}

// A text item points into value.text, so value must outlive the item. A number travels as its
// double; the decimal text is not passed on.
ValueItem ItemOfValue(const Value& value) {
  ValueItem item{};
  switch (value.kind) {
    case Value::Kind::kText:
      item.uiType = kTypeString;
      item.uiLen = static_cast<uint32_t>(value.text.size());
      item.value.uData = reinterpret_cast<uintptr_t>(value.text.c_str());
      break;
    case Value::Kind::kNumber:
      item.uiType = kTypeDouble;
      item.uiLen = value.length;
      item.uiDec = value.decimals;
      item.value.dNumber = value.number;
      break;
    case Value::Kind::kDate:
      item.uiType = kTypeDate;
      item.uiLen = 8;
      item.value.uData = value.day;
      break;
    case Value::Kind::kLogical:
      item.uiType = kTypeLogical;
      item.uiLen = 1;
      item.value.uData = value.logical ? 1 : 0;
      break;
    // The item stays zeroed, as it was initialised.
    case Value::Kind::kNull:
      break;
  }
  return item;
}

// For text, the item points into *pStorage instead of value, so value may go away first. The
// storage must stay alive and unchanged while the item is in use, so each text item in use at the
// same time needs its own string. Other kinds leave the storage untouched.
ValueItem ItemOfValue(const Value& value, std::string* pStorage) {
  if (value.kind != Value::Kind::kText) return ItemOfValue(value);
  *pStorage = value.text;
  return TextItem(*pStorage);
}

}  // namespace detail

}  // namespace quoril
