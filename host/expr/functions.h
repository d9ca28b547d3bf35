// The function table of the expression language: names, arity, argument
// kinds, result kinds and the implementation of each built-in function.
//
// A call node's `index` is the function's entry in the table and its kids are
// the arguments. The parser checks the arity and the argument kinds that are
// known at compile time; the evaluator checks argument kinds again at run
// time, so that values whose kind was not known (an IIF with branches of
// different kinds) are caught too.
//
// Names compare case-insensitively. A name of four or more letters that
// begins exactly one function name also calls it (SUBS for SUBSTR, TRAN for
// TRANSFORM), as key expressions written for xBase tables often abbreviate.
//
// Numeric results of the integer-valued functions (LEN, AT, ASC, YEAR, MONTH,
// DAY, DOW, RECNO, RECCOUNT) have width kDefaultIntWidth and no decimals.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/expr/program.h"

namespace quoril::expr {

// How a function's result kind follows from its argument kinds.
enum class ResultRule : uint8_t {
  kFixed,      // always FunctionDef::result
  kBranches,   // IIF: the kind of the branches, kAny when they differ
  kLikeFirst,  // MIN, MAX: the kind shared by both arguments
  kDescend,    // DESCEND: C -> C, N -> N, D -> N, L -> L
};

// An implementation receives the evaluated arguments, whose kinds have been
// checked against the function's signature. It fills out or fails through m.
using FunctionImpl = bool (*)(Machine& m, const Node& call, const Value* args, uint32_t argc,
                              Value* out);

struct FunctionDef {
  const char* name;               // upper case
  uint8_t minArgs;                // fewest arguments
  uint8_t maxArgs;                // most arguments (at most kMaxKids)
  uint8_t argMasks[kMaxKids];     // kinds accepted by each argument (kMask* bits)
  ResultRule rule;                // how the result kind is found
  Kind result;                    // the result kind for ResultRule::kFixed
  EvalFn eval;                    // evaluates the call node
};

// The index of the function called `name`, see the naming rule above, or -1.
int FindFunction(std::string_view name);

// REQUIRES: index was returned by FindFunction.
const FunctionDef& FunctionAt(uint32_t index);

// The result kind of a call, given the kinds of its arguments (which the
// caller has checked against the masks), or false with a message in *why
// (MIN or MAX of a number and a date).
bool CallKind(const FunctionDef& def, const Kind* args, Kind* out, const char** why);

// "character", "number or date", ... for an argument mask.
std::string_view MaskName(uint8_t mask);

}  // namespace quoril::expr
