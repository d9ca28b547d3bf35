// Running one function on several threads at once, for the in-memory sort.
// Threads are std::thread, so the host needs no thread library of its own.
// Callers: host/sort only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quoril::host {

// Threads worth using for a job of ulItems items of which each thread should
// get at least ulItemsPerThread: 1 to the machine's hardware threads.
uint32_t ThreadsFor(size_t ulItems, size_t ulItemsPerThread);

// Calls fn(0) ... fn(uiThreads - 1), each on its own thread, and returns when
// all have returned. fn(0) runs on the caller's thread; a call whose thread
// cannot be started runs on the caller's thread too, after fn(0), so
// uiThreads == 1 runs the same code on the caller alone.
// REQUIRES: fn does not throw.
void RunOnThreads(uint32_t uiThreads, const std::function<void(uint32_t)>& fn);

}  // namespace quoril::host
