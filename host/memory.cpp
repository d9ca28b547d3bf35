// The host's memory and text services: zero-filled blocks, byte copies and
// string copies for the driver and the host runtime.
//
// An allocation that the system refuses ends the process with a message on
// stderr: callers (the driver above all) never check RtAlloc for null, so
// handing one back would only move the crash somewhere less clear.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi/host_services.h"

extern "C" {

// Returns a zero-filled block of uiSize bytes (a size of 0 gives a unique
// block of its own). Never returns null. The caller frees it with RtFree.
void* RtAlloc(uint32_t uiSize) {
  void* block = calloc(uiSize == 0 ? 1 : uiSize, 1);
  if (block == nullptr) {
    fprintf(stderr, "quoril: out of memory (a block of %u bytes was refused)\n", uiSize);
    abort();
  }
  return block;
}

void RtFree(void* pBlock) { free(pBlock); }

// Copies uiCount bytes; the two ranges may overlap.
void RtMemCopy(void* pDst, const void* pSrc, uint32_t uiCount) {
  if (uiCount != 0) memmove(pDst, pSrc, uiCount);
}

// REQUIRES: szDst has room for szSrc and its terminator. The two may overlap.
void RtStrCopy(char* szDst, const char* szSrc) { memmove(szDst, szSrc, strlen(szSrc) + 1); }

}  // extern "C"
