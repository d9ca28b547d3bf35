// The implementations of the built-in functions, one group per file; the
// function table (functions.cpp) is their only caller. Each has the
// FunctionImpl contract of functions.h: the arguments are evaluated and of
// the kinds the table allows.
//
// Strings that a function returns are either new text from m.NewText or a
// part of an argument's text (LEFT, TRIM, ...), which lives as long as the
// evaluation. Functions that build strings from a count (SPACE, REPLICATE,
// PADR, STR, ...) refuse results longer than kMaxString.
#pragma once

#include <cmath>
#include <cstdint>

#include "host/expr/functions.h"

namespace quoril::expr {

// A numeric argument used as a count or position: truncated toward zero and
// held within the 32-bit signed range.
inline int64_t ToCount(double x) {
  constexpr double kLimit = 2147483647.0;
  const double t = std::trunc(x);
  return static_cast<int64_t>(t < -kLimit ? -kLimit : t > kLimit ? kLimit : t);
}

inline constexpr uint32_t kMdyLen = 8;  // "MM/DD/YY"

// The bytes SUBSTR(s, start[, count]) takes of a text of len bytes (count
// only when fCount): from uiFrom, uiCount of them.
struct SubstrSpan {
  uint32_t uiFrom;
  uint32_t uiCount;
};
SubstrSpan SubstrOf(uint32_t len, double start, bool fCount, double count);

// Writes the MM/DD/YY text of a day number ("  /  /  " for the blank date)
// into out[0..8). Defined in date_functions.cpp.
void WriteMdy(uint32_t day, char* out);

// The function type of every implementation below (FunctionImpl points to it).
using Builtin = bool(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out);

// string_functions.cpp
Builtin FnUpper, FnLower, FnLeft, FnRight, FnSubstr, FnRtrim, FnLtrim, FnAlltrim, FnPadr, FnPadl,
    FnPadc, FnSpace, FnReplicate, FnLen, FnAt, FnAsc, FnChr;

// number_functions.cpp
Builtin FnStr, FnStrzero, FnVal, FnAbs, FnInt, FnRound, FnMin, FnMax;

// date_functions.cpp
Builtin FnDtos, FnDtoc, FnCtod, FnStod, FnDate, FnYear, FnMonth, FnDay, FnDow;

// record_functions.cpp
Builtin FnDeleted, FnRecno, FnReccount, FnEmpty, FnDescend;

// transform.cpp
Builtin FnTransform;

// record_functions.cpp: IIF evaluates only the branch it takes, so it is a
// node evaluation function rather than a Builtin.
bool EvalIif(const Node& node, Machine& m, Value* out);

}  // namespace quoril::expr
