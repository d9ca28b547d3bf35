// The operators of the expression language: which operand kinds each
// accepts and what it yields (used by the parser at compile time and by the
// evaluator at run time, so both apply the same rules), and their evaluation.
//
// Kinds (C character, N number, D date, L logical):
//   C + C -> C (concatenation)        C - C -> C (trailing blanks of the left
//   N + N, N - N, N * N, N / N,           operand moved to the end)
//   N % N, N ** N, N ^ N -> N         D + N, N + D, D - N -> D;  D - D -> N
//   = == != <> # < <= > >= : both operands of one kind -> L
//   $ : C $ C -> L (the left operand occurs in the right one)
//   .AND. .OR. : L, L -> L (the right operand is evaluated only when needed)
//   .NOT. ! : L -> L        unary + - : N -> N
//
// Widths and decimals of numeric results:
//   + - % and unary -: the larger width, the larger decimals
//   *: the sum of the widths, the sum of the decimals
//   / ** ^: the larger width, decimals max(d1, d2, kDivisionDecimals)
//   D - D: width 10, no decimals.
// Decimals are at most kMaxDecimals; a width is at least the decimals + 2
// (room for "0." before them) and at most kMaxNumberWidth.
//
// String comparison (byte values, no collation): a == b when both have the
// same bytes and length. For the other comparisons the left operand is cut
// to the length of the right one when it is longer, then the two compare
// byte by byte, a shorter text being the smaller: so "ABC" = "AB" is true,
// "AB" = "ABC" is false, anything = "" is true, and "ABC" >= "AB" is true.
// "" $ s is false, as AT("", s) is 0.
//
// Dates: a blank date plus or minus a number stays blank; the number's
// fraction is dropped; D - D subtracts the day numbers (a blank date counts
// as 0). A result outside the years 1 to 9999 is a run-time error.
//
// Run-time errors: division or % by zero, a result that is not a finite
// number, a string longer than kMaxString, operand kinds that were not known
// at compile time and do not fit.
#pragma once

#include <cstdint>

#include "host/expr/program.h"

namespace quoril::expr {

enum class Op : uint8_t {
  kAdd, kSub, kMul, kDiv, kMod, kPow,
  kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kIn,
  kAnd, kOr, kNot, kNeg, kPlus,
};

// The operator as written ("+", "==", ".AND.").
const char* OpText(Op op);

// The kind of `l op r`, or false when no kinds l and r may take fit op.
// kAny operands give kAny unless every possible combination agrees.
bool BinaryKind(Op op, Kind l, Kind r, Kind* out);

// The kind of `op k` for the unary operators .NOT., - and +.
bool UnaryKind(Op op, Kind k, Kind* out);

// The evaluation function of a node for op; the node's `index` holds op and
// its kids the operands (one for the unary operators).
EvalFn OperatorFn(Op op);

// The non-exact string comparison above: <0, 0 or >0.
int CompareText(const char* a, uint32_t la, const char* b, uint32_t lb);

// The exact comparison of TextCompare::kExact (expr.h): the shorter operand
// compares as if padded with blanks to the longer one's length.
int CompareTextPadded(const char* a, uint32_t la, const char* b, uint32_t lb);

}  // namespace quoril::expr
