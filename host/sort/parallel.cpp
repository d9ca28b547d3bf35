// Running a function on several threads (host/sort/parallel.h).
#include "host/sort/parallel.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace quoril::host {

namespace {

constexpr uint32_t kMaxThreads = 64;  // beyond this the sort's phases gain nothing

}  // namespace

uint32_t ThreadsFor(size_t ulItems, size_t ulItemsPerThread) {
  const uint32_t uiHardware =
      std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
  const size_t ulWanted = ulItems / std::max<size_t>(1, ulItemsPerThread);
  return static_cast<uint32_t>(std::clamp<size_t>(ulWanted, 1, uiHardware));
}

void RunOnThreads(uint32_t uiThreads, const std::function<void(uint32_t)>& fn) {
  std::vector<std::thread> threads;
  uint32_t uiStarted = 1;  // calls 1 to uiStarted - 1 run on threads of their own
  try {
    threads.reserve(uiThreads);
    for (; uiStarted < uiThreads; ++uiStarted) threads.emplace_back(fn, uiStarted);
  } catch (const std::exception&) {
    // No more threads to be had: the caller runs the rest itself.
  }
  fn(0);
  for (uint32_t t = uiStarted; t < uiThreads; ++t) fn(t);
  for (auto& thread : threads) thread.join();
}

}  // namespace quoril::host
