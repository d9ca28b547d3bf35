// The host's memory and text services: zero-filled blocks, byte copies and
// string copies for the driver and the host runtime.
//
// An allocation that the system refuses returns null: every caller checks
// and fails with "out of memory" (general code 31, subcode 1315), undoing
// what it had begun. The library never ends the process on its own.
// The test hook of host/memory.h makes one chosen allocation fail.
#include "host/memory.h"

#include <cstdlib>
#include <cstring>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

// Allocations still to come before the one that fails; 0 = the hook is off.
uint64_t& AllocationsBeforeFailure() {
  static uint64_t count = 0;
  return count;
}

// True for the allocation the hook makes fail.
bool HookRefuses() {
  uint64_t& count = AllocationsBeforeFailure();
  if (count == 0) return false;
  return --count == 0;
}

}  // namespace

void FailAllocationAt(uint64_t ulCall) { AllocationsBeforeFailure() = ulCall; }

bool AllocationFailurePending() { return AllocationsBeforeFailure() != 0; }

}  // namespace quoril::host

extern "C" {

// Returns a zero-filled block of uiSize bytes (a size of 0 gives a unique
// block of its own), or null when the memory is refused. The caller frees
// it with RtFree.
void* RtAlloc(uint32_t uiSize) {
  if (quoril::host::HookRefuses()) return nullptr;
  return calloc(uiSize == 0 ? 1 : uiSize, 1);
}

void RtFree(void* pBlock) { free(pBlock); }

// Copies uiCount bytes; the two ranges may overlap.
void RtMemCopy(void* pDst, const void* pSrc, uint32_t uiCount) {
  if (uiCount != 0) memmove(pDst, pSrc, uiCount);
}

// REQUIRES: szDst has room for szSrc and its terminator. The two may overlap.
void RtStrCopy(char* szDst, const char* szSrc) { memmove(szDst, szSrc, strlen(szSrc) + 1); }

}  // extern "C"
