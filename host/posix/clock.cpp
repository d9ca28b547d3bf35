// The host's clock service: the current UTC time of day.
#include <sys/time.h>

#include <ctime>

#include "abi/host_services.h"

extern "C" void RtGetSystemTime(SystemTime* pTime) {
  timeval now{};
  gettimeofday(&now, nullptr);
  time_t seconds = now.tv_sec;
  tm utc{};
  gmtime_r(&seconds, &utc);
  pTime->uiHour = static_cast<uint32_t>(utc.tm_hour);
  pTime->uiMinute = static_cast<uint32_t>(utc.tm_min);
  pTime->uiSecond = static_cast<uint32_t>(utc.tm_sec);
  pTime->uiMillisecond = static_cast<uint32_t>(now.tv_usec / 1000);
}
