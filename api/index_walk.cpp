// EntryWalk (index_walk.h): an in-order walk with an explicit path. At
// each level a forward walk gives, for slot k from 0 to n, the subtree of
// child k and then entry k; a backward walk gives, for k from n down to 0,
// the subtree of child k and then entry k - 1.
#include "api/index_walk.h"

#include <cstring>

#include "ntxfile/verify.h"

namespace quoril::detail {

EntryWalk::EntryWalk(const ReadOnlyFile& file, uint32_t root, uint32_t keyLen, bool fBackward)
    : file_(file), keyLen_(keyLen), fBackward_(fBackward) {
  path_.reserve(kMaxVerifyDepth + 1);
  if (keyLen_ > kMaxKeyLength) keyLen_ = kMaxKeyLength;
  (void)Push(root);
}

bool EntryWalk::Fail() {
  fFailed_ = true;
  path_.clear();
  return false;
}

bool EntryWalk::Push(uint32_t offset) {
  if (path_.size() >= kMaxVerifyDepth) return Fail();
  path_.emplace_back();
  Level& level = path_.back();
  level.offset = offset;
  if (!file_.Read(offset, level.bytes.data(), kPageSize)) return Fail();
  const uint32_t n = KeyCount(level.bytes.data());
  if (kPageOffsetTable + (n + 1) * kOffsetWordSize > kPageSize) return Fail();
  for (uint32_t k = 0; k <= n; ++k) {
    if (EntryOffset(level.bytes.data(), k) + kEntryOverhead + (k < n ? keyLen_ : 0) > kPageSize) return Fail();
  }
  level.slot = fBackward_ ? static_cast<int32_t>(n) : 0;
  return true;
}

bool EntryWalk::Next() {
  while (!path_.empty()) {
    Level& level = path_.back();
    const auto n = static_cast<int32_t>(KeyCount(level.bytes.data()));
    if (level.slot < 0 || level.slot > n) {
      path_.pop_back();
      continue;
    }
    if (!level.fChildDone) {
      level.fChildDone = true;
      const uint32_t child = Child(level.bytes.data(), static_cast<uint32_t>(level.slot));
      if (child != 0) {
        if (!Push(child)) return false;
        continue;
      }
    }
    const int32_t entry = fBackward_ ? level.slot - 1 : level.slot;
    level.slot += fBackward_ ? -1 : 1;
    level.fChildDone = false;
    if (entry < 0 || entry >= n) continue;
    const uint8_t* page = level.bytes.data();
    std::memcpy(key_.data(), KeyBytes(page, static_cast<uint32_t>(entry)), keyLen_);
    recNo_ = ::RecNo(page, static_cast<uint32_t>(entry));
    page_ = level.offset;
    return true;
  }
  return false;
}

}  // namespace quoril::detail
