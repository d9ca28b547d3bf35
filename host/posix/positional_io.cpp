// The positional reads and writes of host/platform.h on POSIX: pread and
// pwritev, which never move the descriptor's file position. Interrupted
// calls (EINTR) are made again.
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "host/os_errors.h"
#include "host/platform.h"

namespace quoril::host {

static_assert(kOsMaxSpans <= IOV_MAX);

bool OsReadAt(int32_t hFile, uint64_t ulOffset, uint8_t* pData, uint32_t uiCount) {
  uint32_t uiDone = 0;
  while (uiDone < uiCount) {
    const ssize_t n = pread(hFile, pData + uiDone, uiCount - uiDone, static_cast<off_t>(ulOffset + uiDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    uiDone += static_cast<uint32_t>(n);
  }
  return true;
}

int64_t OsWriteAt(int32_t hFile, uint64_t ulOffset, const OsSpan* aSpans, uint32_t uiSpans,
                  uint32_t* puiOsCode) {
  iovec aIov[kOsMaxSpans];
  for (uint32_t i = 0; i < uiSpans; ++i) {
    aIov[i].iov_base = const_cast<uint8_t*>(aSpans[i].pData);
    aIov[i].iov_len = aSpans[i].uiCount;
  }
  for (;;) {
    const ssize_t n = pwritev(hFile, aIov, static_cast<int>(uiSpans), static_cast<off_t>(ulOffset));
    if (n >= 0) return n;
    if (errno != EINTR) {
      *puiOsCode = OsErrorFromErrno(errno);
      return -1;
    }
  }
}

}  // namespace quoril::host
