// The sort's simulated faults (host/sort/sort_faults.h).
#include "host/sort/sort_faults.h"

#include <array>
#include <cstddef>

namespace quoril::host {

namespace {

constexpr size_t kKinds = static_cast<size_t>(SortFault::kCount);

// Occurrences left before each kind fails; 0 = not armed.
std::array<uint32_t, kKinds>& Countdowns() {
  static std::array<uint32_t, kKinds> countdowns{};
  return countdowns;
}

}  // namespace

void SortFailAt(SortFault kind, uint32_t uiNth) { Countdowns()[static_cast<size_t>(kind)] = uiNth; }

void SortClearFaults() { Countdowns().fill(0); }

bool SortFaultHit(SortFault kind) {
  uint32_t& left = Countdowns()[static_cast<size_t>(kind)];
  if (left == 0) return false;
  return --left == 0;
}

}  // namespace quoril::host
