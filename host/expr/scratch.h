// The scratch storage behind expr::Scratch: a bump arena for the strings of
// one evaluation, and the storage that memo fields are read into.
//
// Invariants:
//  (1) Text handed out stays valid and unmoved until the next Reset.
//  (2) After Reset the arena holds one block at least as large as everything
//      the previous evaluation used, so a repeated evaluation of the same
//      expression does not allocate.
//  (3) Evaluations may nest (an Environment::Sync that evaluates a relation
//      with the same scratch): only the outermost one resets the arena, and
//      each nested one reads memos into slots above those of the evaluations
//      in progress, so their strings stay valid.
//
// Used by the evaluator (evaluator.cpp) only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/expr/expr.h"

namespace quoril::expr {

class Arena {
 public:
  // Gives n bytes, valid until the next Reset.
  char* Alloc(size_t n);
  // Forgets everything handed out, see invariant (2).
  void Reset();

 private:
  static constexpr size_t kFirstBlock = 4096;
  std::unique_ptr<char[]> main_;                 // the block that serves most requests
  size_t capacity_ = 0;                          // bytes in main_
  size_t used_ = 0;                              // bytes of main_ handed out
  std::vector<std::unique_ptr<char[]>> spill_;   // blocks for requests that did not fit
  size_t spillBytes_ = 0;                        // bytes in spill_
};

}  // namespace quoril::expr

struct quoril::expr::Scratch::Impl {
  Arena arena;                      // strings of the evaluations in progress
  std::deque<std::string> memos;    // memo storages; a deque, so growing it moves none
  uint32_t depth = 0;               // evaluations in progress, see invariant (3)
  size_t memoTop = 0;               // memo slots used by the evaluations in progress
};
