// RtDateString: the date text of date keys, "YYYYMMDD" (which sorts
// chronologically), or eight blanks for the blank date. Day numbers are
// those of host/dates.h.
// Callers: the driver's key builder and the host runtime, one thread at a time.
#include "abi/host_services.h"
#include "host/dates.h"

namespace quoril::host {

namespace {

constexpr uint32_t kDateTextLen = 8;

char g_dateText[kDateTextLen + 1];  // the last result, valid until the next call

}  // namespace

extern "C" const char* RtDateString(uint32_t ulDate) {
  Text8FromDayNumber(ulDate, g_dateText);
  g_dateText[kDateTextLen] = '\0';
  return g_dateText;
}

}  // namespace quoril::host
