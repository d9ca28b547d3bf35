// The scratch arena, see scratch.h.
#include "host/expr/scratch.h"

#include <algorithm>

namespace quoril::expr {

char* Arena::Alloc(size_t n) {
  // Since used_ never exceeds capacity_, this subtraction cannot wrap, whereas used_ + n could.
  if (n <= capacity_ - used_) {
    char* p = main_.get() + used_;
    used_ += n;
    return p;
  }
  // capacity_ starts at 0, so the first nonempty request lands here; only Reset allocates main_.
  spill_.push_back(std::make_unique_for_overwrite<char[]>(n));
  spillBytes_ += n;
  return spill_.back().get();
}

void Arena::Reset() {
  if (!spill_.empty()) {
    const size_t needed = used_ + spillBytes_;
    // With capacity_ 4096, 4000 used and 200 spilled, this is max(4096, 8192, 4200) = 8192.
    const size_t capacity = std::max({kFirstBlock, capacity_ * 2, needed});
    spill_.clear();
    spillBytes_ = 0;
    main_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }
  used_ = 0;
}

Scratch::Scratch() : impl_(std::make_unique<Impl>()) {}
Scratch::~Scratch() = default;

}  // namespace quoril::expr
