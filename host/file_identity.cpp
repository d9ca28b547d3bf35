// RtFileIdentity (abi/host_services.h): the device and inode of an open
// handle, so that the driver can tell two names of one file apart from two
// files. A handle is the POSIX descriptor itself (host/handles.h).
#include <sys/stat.h>

#include <cerrno>

#include "abi/host_services.h"
#include "host/handles.h"
#include "host/os_errors.h"

extern "C" int32_t RtFileIdentity(int32_t hFile, uint64_t* pulDevice, uint64_t* pulFileNumber) {
  if (!LookUpHandle(hFile).fKnown) {
    SetLastOsError(kOsInvalidHandle);
    return 0;
  }
  struct stat facts {};
  if (fstat(hFile, &facts) != 0) {
    SetLastOsError(OsErrorFromErrno(errno));
    return 0;
  }
  *pulDevice = static_cast<uint64_t>(facts.st_dev);
  *pulFileNumber = static_cast<uint64_t>(facts.st_ino);
  return 1;
}
