// Dates as the host stores them: a day number, the Julian Day Number of the
// date (2451545 is 2000-01-01), 0 for a blank date. Day numbers sort
// chronologically and their difference is a count of days, which is what
// date arithmetic in expressions needs.
#pragma once

#include <cstdint>

namespace quoril::host {

struct CivilDate {
  int32_t iYear;   // 1 to 9999
  uint32_t uiMonth; // 1 to 12
  uint32_t uiDay;   // 1 to 31
};

// The day number of a civil date, or 0 when the date does not exist
// (2023-02-29, month 13, year 0).
uint32_t DayNumberFromCivil(int32_t iYear, uint32_t uiMonth, uint32_t uiDay);

// The civil date of a day number. REQUIRES: ulDay != 0.
CivilDate CivilFromDayNumber(uint32_t ulDay);

// Parses eight digits YYYYMMDD; eight blanks (or an empty text) give 0.
// Returns false when the text is neither.
bool DayNumberFromText8(const char* pText, uint32_t* pDay);

// Writes YYYYMMDD (eight blanks for 0) into pOut[0..7] without a terminator.
void Text8FromDayNumber(uint32_t ulDay, char* pOut);

}  // namespace quoril::host
