// The test hook of the host's memory service (host/memory.cpp): an
// allocation made to fail, as when the system refuses the memory, so that
// tests can show every caller of RtAlloc failing softly. Tests only.
#pragma once

#include <cstdint>

namespace quoril::host {

// The ulCall-th RtAlloc from now on returns null, once; 0 turns the hook off.
void FailAllocationAt(uint64_t ulCall);
// True while the failure FailAllocationAt armed has not come yet.
bool AllocationFailurePending();

}  // namespace quoril::host
