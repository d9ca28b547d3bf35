// The library entry of quoril.dll. The C runtime's start-up code calls
// DllMain when a process or thread attaches or detaches; the answer is the
// driver's own (DtxLibMain: 1 for the reasons 0 to 3, 0 otherwise).
#include <cstdint>

#include "abi/exports.h"

extern "C" int32_t DTX_API DllMain(void* hModule, uint32_t uiReason, void* pReserved) {
  return DtxLibMain(hModule, uiReason, pReserved);
}
