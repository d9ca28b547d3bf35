// The reserved share-mode range (host/share_modes.h): which byte ranges meet
// it. Taking the share lock is the platform's (host/posix/share_modes.cpp).
#include "host/share_modes.h"

#include <cstdint>

namespace quoril::host {

bool OverlapsShareLockRange(uint64_t ulOffset, uint64_t ulLength) {
  if (ulLength == 0) return false;
  const uint64_t ulSpan = ulLength - 1;
  const uint64_t ulLast = ulSpan > UINT64_MAX - ulOffset ? UINT64_MAX : ulOffset + ulSpan;
  return ulOffset < kShareLockOffset + kShareLockLength && ulLast >= kShareLockOffset;
}

}  // namespace quoril::host
