// RtFileIdentity (abi/host_services.h): the device and file number of an
// open handle, so that the driver can tell two names of one file apart from
// two files. The platform gives the pair (host/platform.h).
#include "abi/host_services.h"
#include "host/handles.h"
#include "host/os_errors.h"
#include "host/platform.h"

namespace quoril::host {

extern "C" int32_t RtFileIdentity(int32_t hFile, uint64_t* pulDevice, uint64_t* pulFileNumber) {
  if (!LookUpHandle(hFile).fKnown) {
    SetLastOsError(kOsInvalidHandle);
    return 0;
  }
  const uint32_t uiOsCode = OsFileIdentity(hFile, pulDevice, pulFileNumber);
  if (uiOsCode != kOsNone) {
    SetLastOsError(uiOsCode);
    return 0;
  }
  return 1;
}

}  // namespace quoril::host
