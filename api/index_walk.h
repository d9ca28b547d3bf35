// EntryWalk: the entries of an index tree read from its file in key order
// (ascending key bytes: from the first key on, or from the last key back
// when the index is descending, whose tree holds its keys from high to
// low), one page image per level of the path held. For a tree the verifier
// found sound; on another a read, offset or depth that does not fit stops
// the walk as failed, never reads outside a page.
// Callers: api/index_compare.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "api/read_only_file.h"
#include "ntxfile/page.h"

namespace quoril::detail {

class EntryWalk {
 public:
  // REQUIRES: file outlives the walk.
  EntryWalk(const ReadOnlyFile& file, uint32_t root, uint32_t keyLen, bool fBackward);

  // Steps to the next entry; false at the end or when the walk failed.
  bool Next();
  bool Failed() const { return fFailed_; }
  // The entry stepped to: its key bytes (the key length of them, valid until
  // the next step), its record and the page it lies in.
  const uint8_t* Key() const { return key_.data(); }
  uint32_t RecNo() const { return recNo_; }
  uint32_t Page() const { return page_; }

 private:
  struct Level {
    std::array<uint8_t, kPageSize> bytes;
    uint32_t offset = 0;
    int32_t slot = 0;          // the slot whose child comes next (forward) or was last (backward)
    bool fChildDone = false;   // the child of slot was walked
  };
  bool Push(uint32_t offset);
  bool Fail();

  const ReadOnlyFile& file_;
  uint32_t keyLen_;
  bool fBackward_;
  bool fFailed_ = false;
  std::vector<Level> path_;
  std::array<uint8_t, kMaxKeyLength> key_{};
  uint32_t recNo_ = 0;
  uint32_t page_ = 0;
};

}  // namespace quoril::detail
