// The key comparison of index keys: bytes compared as unsigned values, which
// is the order that the numeric and date key texts are built to sort in.
// Callers: the driver (tree search, scopes, seeks) and the index builds.
#include <cstring>

#include "abi/host_services.h"

extern "C" {

// Returns -1, 0 or 1 as the first uiCount bytes of pA sort before, equal to
// or after those of pB.
int32_t RtKeyCompare(const void* pA, const void* pB, uint32_t uiCount) {
  if (uiCount == 0) return 0;
  int c = memcmp(pA, pB, uiCount);
  return (c > 0) - (c < 0);
}

}  // extern "C"
