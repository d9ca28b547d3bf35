// Day numbers and civil dates (proleptic Gregorian calendar), see dates.h.
#include "host/dates.h"

#include <cstring>

namespace quoril::host {

namespace {

constexpr int32_t kUnixEpochJdn = 2440588;  // 1970-01-01

// Days from 1970-01-01 to y-m-d; H. Hinnant's days_from_civil.
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
  // Counting January and February into the year before puts the leap day at the year's end, so
  // month offsets need no leap test.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before it: 0, 31 for April, 61 for
  // May.
  const uint32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t DaysInMonth(int32_t y, uint32_t m) {
  static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

uint32_t DayNumberFromCivil(int32_t iYear, uint32_t uiMonth, uint32_t uiDay) {
  // The month must pass before DaysInMonth uses it as an index.
  if (iYear < 1 || iYear > 9999 || uiMonth < 1 || uiMonth > 12) return 0;
  if (uiDay < 1 || uiDay > DaysInMonth(iYear, uiMonth)) return 0;
  // 2000-01-01 gives 10957 + 2440588 = 2451545.
  return static_cast<uint32_t>(DaysFromCivil(iYear, uiMonth, uiDay) + kUnixEpochJdn);
}

CivilDate CivilFromDayNumber(uint32_t ulDay) {
  int64_t z = static_cast<int64_t>(ulDay) - kUnixEpochJdn + 719468;
  // The 146096 makes the division round down for days before 0000-03-01.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
  // Takes the leap days out before dividing. On an era's last day, 146096, the last term gives
  // 145999 / 365 = 399; without it the year would be 400.
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula: day 31 gives 157 / 153 = 1, April, and the next line gives day 1.
  const uint32_t mp = (5 * doy + 2) / 153;
  const uint32_t d = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int32_t>(y + (m <= 2)), m, d};
}

bool DayNumberFromText8(const char* pText, uint32_t* pDay) {
  size_t n = strnlen(pText, 8);
  bool blank = true;
  for (size_t i = 0; i < n; ++i) blank = blank && pText[i] == ' ';
  // Fewer than eight blanks also count as blank.
  if (blank) {
    *pDay = 0;
    return true;
  }
  if (n != 8) return false;
  int32_t v[8];
  for (int i = 0; i < 8; ++i) {
    if (pText[i] < '0' || pText[i] > '9') return false;
    v[i] = pText[i] - '0';
  }
  int32_t y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  uint32_t m = static_cast<uint32_t>(v[4] * 10 + v[5]);
  uint32_t d = static_cast<uint32_t>(v[6] * 10 + v[7]);
  *pDay = DayNumberFromCivil(y, m, d);
  // Blank text has returned already, so 0 here means a date that does not exist, such as 20230229.
  return *pDay != 0;
}

void Text8FromDayNumber(uint32_t ulDay, char* pOut) {
  if (ulDay == 0) {
    memset(pOut, ' ', 8);
    return;
  }
  CivilDate c = CivilFromDayNumber(ulDay);
  uint32_t y = static_cast<uint32_t>(c.iYear);
  const uint32_t digits[8] = {y / 1000 % 10, y / 100 % 10, y / 10 % 10, y % 10,
                              c.uiMonth / 10, c.uiMonth % 10, c.uiDay / 10, c.uiDay % 10};
  for (int i = 0; i < 8; ++i) pOut[i] = static_cast<char>('0' + digits[i]);
}

}  // namespace quoril::host
