// Host-side controls of the process-wide page cache (host/page_cache.cpp):
// its capacity and the counters that tests and the CLI read. The index
// driver never uses this header; it reaches the cache only through the Page*
// services of abi/host_services.h.
//
// Single-threaded by contract, like the rest of the host runtime: one thread
// at a time calls into the cache.
#pragma once

#include <cstdint>

#include "abi/host_services.h"

namespace quoril::host {

// Capacity of a cache nobody has configured.
constexpr uint64_t kPageCacheDefaultBytes = uint64_t{16} << 20;
// Frames the cache always allows besides the held ones, whatever the
// configured capacity: enough that a handed-out page survives the
// kPageValidWindow hand-outs after it even while some write-backs fail.
constexpr uint32_t kPageCacheMinFrames = 64;
static_assert(kPageCacheMinFrames > 2 * kPageValidWindow);

// Counters since the last ResetPageCacheStatistics, and two gauges of the
// current contents.
struct PageCacheStats {
  uint64_t ulDiskReads = 0;      // pages read from files (attempts, failed ones and pages read ahead included)
  uint64_t ulPagesWritten = 0;   // pages written to files completely
  uint64_t ulWriteCalls = 0;     // pwrite/pwritev calls issued
  uint64_t ulWriteFailures = 0;  // page writes that failed (the page stayed dirty)
  uint64_t ulHits = 0;           // PageRead/PageWrite/PageHold served without a read
  uint64_t ulEvictions = 0;      // cached pages pushed out to make room
  uint64_t ulLostPages = 0;      // dirty pages dropped unwritten (PageDiscardFile)
  uint32_t uiResidentPages = 0;  // gauge: pages cached now
  uint32_t uiDirtyPages = 0;     // gauge: cached pages not yet written back
};

// Sets the capacity to ulBytes rounded down to whole frames, at least
// kPageCacheMinFrames frames; the cache may exceed it by the frames that are
// held. Shrinking writes back and drops the least recently used pages that no
// longer fit (pointers to them become invalid). Returns false when a page
// that no longer fits could not be written; it then stays cached and dirty,
// and PageError reports the failure.
[[nodiscard]] bool SetPageCacheCapacity(uint64_t ulBytes);

// The capacity in bytes (a multiple of kPageSize).
uint64_t PageCacheCapacity();

// A snapshot of the counters and gauges.
PageCacheStats PageCacheStatistics();

// Sets every counter to zero (the gauges keep describing the contents).
void ResetPageCacheStatistics();

// Test hook for fault injection: the ulCall-th page write call from now
// fails, as on a full disk, and so does every one after it until the hook
// is set again; 0 turns it off. A failed write is handled as any other
// (the page stays dirty, see page_cache.cpp). Tests only.
void PageCacheFailWritesFromCall(uint64_t ulCall);

}  // namespace quoril::host
