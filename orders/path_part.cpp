// DtxPathPart: one part of a path held as a host symbol.
#include <cstring>

#include "abi/host_services.h"
#include "orders/path_part.h"

// Lets the runtime split the path and copies out the requested part, emptying the buffer first so
// that a symbol without text does not leave the caller's old bytes in it.
void DtxPathPart(WorkArea*, HostSymbol symPath, uint32_t uiPart, char* szBuffer) {
  szBuffer[0] = '\0';
  const char* szPath = RtSymbolName(symPath);
  if (szPath == nullptr) return;
  char drive[kMaxPathText], dir[kMaxPathText], base[kMaxPathText], ext[8];
  RtSplitPath(szPath, drive, dir, base, ext);
  switch (uiPart) {
    case kPartDir: RtStrCopy(szBuffer, dir); break;
    case kPartBase: RtStrCopy(szBuffer, base); break;
    case kPartExt: RtStrCopy(szBuffer, ext); break;
    default: RtStrCopy(szBuffer, drive); break;
  }
}
