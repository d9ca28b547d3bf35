// The host's clock service on Windows: the current UTC time of day from
// GetSystemTime.
#include <windows.h>

#include "abi/host_services.h"

extern "C" void RtGetSystemTime(SystemTime* pTime) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  pTime->uiHour = now.wHour;
  pTime->uiMinute = now.wMinute;
  pTime->uiSecond = now.wSecond;
  pTime->uiMillisecond = now.wMilliseconds;
}
