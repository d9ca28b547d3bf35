// Faults the sort can be told to simulate, for tests of the sort and of its
// callers: the n-th call of a kind fails as a real failure would (the sort
// removes its files and releases its memory), and a failing run-file write
// reports a full disk.
//
// A test arms a fault, runs, and calls SortClearFaults. Nothing but tests
// arms faults; unarmed, SortFaultHit costs a counter test. One thread at a
// time, like the rest of the runtime.
#pragma once

#include <cstdint>

namespace quoril::host {

enum class SortFault : uint32_t {
  kInit,        // SortInit
  kNextBuffer,  // SortNextBuffer
  kPutBuffer,   // SortPutBuffer
  kOutput,      // SortOutput
  kEnd,         // SortEnd (it still cleans up)
  kRunWrite,    // one write of a run to its temporary file
  kCount,
};

// The uiNth occurrence of the kind from now on fails (1 = the next one);
// 0 disarms the kind.
void SortFailAt(SortFault kind, uint32_t uiNth);

// Disarms every kind.
void SortClearFaults();

// Counts one occurrence of the kind; true when it is to fail (the fault is
// then disarmed). Called by the sort itself.
bool SortFaultHit(SortFault kind);

}  // namespace quoril::host
