// The date functions: DTOS DTOC CTOD STOD DATE YEAR MONTH DAY DOW.
//
// Rules:
//  - DTOS gives YYYYMMDD, DTOC the classic MM/DD/YY; a blank date gives
//    eight blanks and "  /  /  ".
//  - CTOD reads MM/DD/YY or MM/DD/YYYY (the separator may also be '-' or
//    '.', months and days may have one digit); a two-digit year is in the
//    1900s. Blank or unreadable text, or a date that does not exist, gives the
//    blank date. STOD reads YYYYMMDD the same way.
//  - YEAR, MONTH, DAY and DOW (1 = Sunday .. 7 = Saturday) give 0 for the
//    blank date.
//  - DATE is today's date in local time: the one input of the engine that
//    does not come from the record.
#include <cstring>
#include <ctime>

#include "host/dates.h"
#include "host/expr/ascii.h"
#include "host/expr/builtins.h"
#include "host/expr/numbers.h"

using namespace quoril::host;

namespace quoril::expr {

namespace {

constexpr uint32_t kDtosLen = 8;
constexpr int32_t kTwoDigitCentury = 1900;
constexpr uint32_t kMaxGroupDigits = 4;  // digits of the longest date part, a year
constexpr uint32_t kDaysPerWeek = 7;

// Reads up to kMaxGroupDigits digits at s[*i]; returns their count.
uint32_t ReadGroup(const Value& s, uint32_t* i, uint32_t* value) {
  uint32_t n = 0;
  *value = 0;
  while (*i < s.len && IsAsciiDigit(s.str[*i]) && n < kMaxGroupDigits) {
    *value = *value * 10 + static_cast<uint32_t>(s.str[*i] - '0');
    ++*i;
    ++n;
  }
  return n;
}

bool IsSeparator(char c) { return c == '/' || c == '-' || c == '.'; }

// The day number of MM/DD/YY[YY] text, 0 when blank or unreadable.
uint32_t ParseMdy(const Value& s) {
  uint32_t i = 0;
  while (i < s.len && s.str[i] == ' ') ++i;
  uint32_t parts[3] = {0, 0, 0};
  uint32_t yearDigits = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.len || !IsSeparator(s.str[i])) return 0;
      ++i;
    }
    const uint32_t digits = ReadGroup(s, &i, &parts[k]);
    if (digits == 0) return 0;
    yearDigits = digits;
  }
  while (i < s.len && s.str[i] == ' ') ++i;
  if (i != s.len) return 0;
  int32_t year = static_cast<int32_t>(parts[2]);
  if (yearDigits <= 2) year += kTwoDigitCentury;
  return DayNumberFromCivil(year, parts[0], parts[1]);
}

Value Count(uint32_t n) { return NumberValue(n, kDefaultIntWidth, 0); }

}  // namespace

void WriteMdy(uint32_t day, char* out) {
  if (day == 0) {
    std::memcpy(out, "  /  /  ", kMdyLen);
    return;
  }
  const CivilDate c = CivilFromDayNumber(day);
  const uint32_t yy = static_cast<uint32_t>(c.iYear) % 100;
  const uint32_t parts[3] = {c.uiMonth, c.uiDay, yy};
  for (int k = 0; k < 3; ++k) {
    out[k * 3] = static_cast<char>('0' + parts[k] / 10);
    out[k * 3 + 1] = static_cast<char>('0' + parts[k] % 10);
    if (k < 2) out[k * 3 + 2] = '/';
  }
}

bool FnDtos(Machine& m, const Node&, const Value* args, uint32_t, Value* out) {
  char* p = m.NewText(kDtosLen);
  if (args[0].str != nullptr) {
    std::memcpy(p, args[0].str, kDtosLen);  // a field's own text, see program.h
  } else {
    Text8FromDayNumber(args[0].day, p);
  }
  *out = CharValue(p, kDtosLen, true);
  return true;
}

bool FnDtoc(Machine& m, const Node&, const Value* args, uint32_t, Value* out) {
  char* p = m.NewText(kMdyLen);
  WriteMdy(args[0].day, p);
  *out = CharValue(p, kMdyLen, true);
  return true;
}

bool FnCtod(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  *out = DateValue(ParseMdy(args[0]));
  return true;
}

bool FnStod(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  char text[kDtosLen];
  std::memset(text, ' ', kDtosLen);
  std::memcpy(text, args[0].str, args[0].len < kDtosLen ? args[0].len : kDtosLen);
  uint32_t day = 0;
  if (!DayNumberFromText8(text, &day)) day = 0;
  *out = DateValue(day);
  return true;
}

bool FnDate(Machine&, const Node&, const Value*, uint32_t, Value* out) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  *out = DateValue(DayNumberFromCivil(local.tm_year + 1900, static_cast<uint32_t>(local.tm_mon + 1),
                                      static_cast<uint32_t>(local.tm_mday)));
  return true;
}

bool FnYear(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const uint32_t day = args[0].day;
  *out = Count(day == 0 ? 0 : static_cast<uint32_t>(CivilFromDayNumber(day).iYear));
  return true;
}

bool FnMonth(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const uint32_t day = args[0].day;
  *out = Count(day == 0 ? 0 : CivilFromDayNumber(day).uiMonth);
  return true;
}

bool FnDay(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const uint32_t day = args[0].day;
  *out = Count(day == 0 ? 0 : CivilFromDayNumber(day).uiDay);
  return true;
}

bool FnDow(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  // Day number 0 of the calendar was a Monday, so day + 1 counts from a Sunday.
  const uint32_t day = args[0].day;
  *out = Count(day == 0 ? 0 : (day + 1) % kDaysPerWeek + 1);
  return true;
}

}  // namespace quoril::expr
