// Operator typing and evaluation, see operators.h for the rules.
#include "host/expr/operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/dates.h"
#include "host/expr/numbers.h"

using namespace quoril::host;

namespace quoril::expr {

namespace {

// BinaryKind tries these in turn for an operand of kind kAny, so a kind missing here would never
// be considered when typing such an operand.
constexpr Kind kConcrete[] = {Kind::kChar, Kind::kNumber, Kind::kDate, Kind::kLogical};
constexpr uint32_t kDayDifferenceWidth = 10;
constexpr uint32_t kPointAndDigit = 2;  // a number with decimals needs "0." before them

// Relies on the order of Op: the comparisons must stay contiguous from kEq to kGe.
bool IsComparison(Op op) { return op >= Op::kEq && op <= Op::kGe; }

// The rules of operators.h for known kinds.
bool ConcreteBinaryKind(Op op, Kind l, Kind r, Kind* out) {
  const bool nn = l == Kind::kNumber && r == Kind::kNumber;
  switch (op) {
    case Op::kAdd:
      if (nn || (l == Kind::kChar && r == Kind::kChar)) *out = l;
      else if ((l == Kind::kDate && r == Kind::kNumber) || (l == Kind::kNumber && r == Kind::kDate))
        *out = Kind::kDate;
      else return false;
      return true;
    case Op::kSub:
      if (nn || (l == Kind::kChar && r == Kind::kChar)) *out = l;
      else if (l == Kind::kDate && r == Kind::kNumber) *out = Kind::kDate;
      else if (l == Kind::kDate && r == Kind::kDate) *out = Kind::kNumber;
      else return false;
      return true;
    case Op::kMul: case Op::kDiv: case Op::kMod: case Op::kPow:
      *out = Kind::kNumber;
      // *out is written even when the operands are refused, so callers may read it only after a
      // true return.
      return nn;
    case Op::kIn:
      *out = Kind::kLogical;
      return l == Kind::kChar && r == Kind::kChar;
    case Op::kAnd: case Op::kOr:
      *out = Kind::kLogical;
      return l == Kind::kLogical && r == Kind::kLogical;
    default:
      *out = Kind::kLogical;
      return IsComparison(op) && l == r;
  }
}

// Negation and unary plus take numbers, .NOT. takes logicals, and the result has the operand's
// kind.
bool ConcreteUnaryKind(Op op, Kind k, Kind* out) {
  *out = k;
  return op == Op::kNot ? k == Kind::kLogical : k == Kind::kNumber;
}

bool MismatchBinary(Machine& m, const Node& node, const Value& a, const Value& b) {
  std::string msg = "type mismatch: ";
  msg += KindName(a.kind);
  msg += ' ';
  msg += OpText(static_cast<Op>(node.index));
  msg += ' ';
  msg += KindName(b.kind);
  return m.Fail(node.pos, msg);
}

// Day number bounds: 0001-01-01 and 9999-12-31.
bool DayInRange(int64_t day) {
  // Both bounds are computed once, on the first call.
  static const int64_t kFirst = DayNumberFromCivil(1, 1, 1);
  static const int64_t kLast = DayNumberFromCivil(9999, 12, 31);
  return day >= kFirst && day <= kLast;
}

// Moves a date by whole days, dropping the fraction toward zero: 2.9 adds 2 days and -2.9 takes 2
// away. Day 0 stays day 0 whatever the count.
bool ShiftDate(Machine& m, const Node& node, uint32_t day, double days, Value* out) {
  if (day == 0) {
    *out = DateValue(0);
    return true;
  }
  const double shifted = static_cast<double>(day) + std::trunc(days);
  // The range is tested while the value is still a double, because converting one that does not
  // fit the integer type is undefined. The negated form also refuses a NaN.
  if (!(shifted >= 0 && shifted <= static_cast<double>(UINT32_MAX)) ||
      !DayInRange(static_cast<int64_t>(shifted))) {
    return m.Fail(node.pos, "date out of range");
  }
  *out = DateValue(static_cast<uint32_t>(shifted));
  return true;
}

// With moveBlanks the trailing blanks of a go behind b, so the length is the same as for plain
// joining: "AB  " - "C" gives "ABC  ", 5 bytes.
bool Concat(Machine& m, const Node& node, const Value& a, const Value& b, bool moveBlanks,
            Value* out) {
  const size_t n = size_t{a.len} + b.len;
  if (!m.CheckLength(node.pos, n, "concatenation")) return false;
  uint32_t keep = a.len;
  if (moveBlanks) {
    while (keep > 0 && a.str[keep - 1] == ' ') --keep;
  }
  char* p = m.NewText(n);
  std::memcpy(p, a.str, keep);
  std::memcpy(p + keep, b.str, b.len);
  // Writes the blanks that were taken from a; for + keep equals a.len and nothing is written.
  std::memset(p + keep + b.len, ' ', a.len - keep);
  *out = CharValue(p, static_cast<uint32_t>(n), true);
  return true;
}

// Width and decimals of `a op b` for numbers, see operators.h.
void NumberShape(Op op, const Value& a, const Value& b, uint32_t* width, uint32_t* dec) {
  uint64_t w = std::max(a.len, b.len);
  uint32_t d = std::max(a.dec, b.dec);
  // A product adds up both widths and both decimals: width 5 with 2 decimals times width 4 with 1
  // gives width 9 with 3.
  if (op == Op::kMul) {
    w = uint64_t{a.len} + b.len;
    d = a.dec + b.dec;
  } else if (op == Op::kDiv || op == Op::kPow) {
    d = std::max(d, kDivisionDecimals);
  }
  d = std::min(d, kMaxDecimals);
  // The decimals are capped first, so the lower bound is at most 17 and stays below the upper one,
  // as clamp requires. Dividing width 3 by width 2 without decimals gives 2 decimals, and the
  // width rises from 3 to 4.
  w = std::clamp<uint64_t>(w, d + kPointAndDigit, kMaxNumberWidth);
  *dec = d;
  *width = static_cast<uint32_t>(w);
}

bool NumberArith(Machine& m, const Node& node, Op op, const Value& a, const Value& b, Value* out) {
  double r = 0;
  switch (op) {
    case Op::kAdd: r = a.num + b.num; break;
    case Op::kSub: r = a.num - b.num; break;
    case Op::kMul: r = a.num * b.num; break;
    case Op::kDiv:
      if (b.num == 0) return m.Fail(node.pos, "division by zero");
      r = a.num / b.num;
      break;
    case Op::kMod:
      if (b.num == 0) return m.Fail(node.pos, "division by zero");
      // The remainder takes the sign of the left operand: -7 % 3 is -1.
      r = std::fmod(a.num, b.num);
      break;
    default: r = std::pow(a.num, b.num); break;
  }
  // Keeps infinities and NaN out of values, as numbers.h demands. A negative base with a
  // fractional exponent ends here too, with the same message.
  if (!std::isfinite(r)) return m.Fail(node.pos, "numeric overflow");
  uint32_t width = 0, dec = 0;
  NumberShape(op, a, b, &width, &dec);
  *out = NumberValue(r, width, dec);
  return true;
}

bool EvalArith(const Node& node, Machine& m, Value* out) {
  Value a, b;
  if (!m.Eval(node.kids[0], &a) || !m.Eval(node.kids[1], &b)) return false;
  const Op op = static_cast<Op>(node.index);
  Kind k;
  // Operand kinds may have been unknown when the expression was compiled, so they are checked
  // here; the branches below rely on only valid pairs getting through.
  if (!ConcreteBinaryKind(op, a.kind, b.kind, &k)) return MismatchBinary(m, node, a, b);
  if (a.kind == Kind::kChar) return Concat(m, node, a, b, op == Op::kSub, out);
  if (a.kind == Kind::kNumber && b.kind == Kind::kNumber) return NumberArith(m, node, op, a, b, out);
  if (a.kind == Kind::kNumber) return ShiftDate(m, node, b.day, a.num, out);  // N + D
  if (b.kind == Kind::kNumber) return ShiftDate(m, node, a.day, op == Op::kSub ? -b.num : b.num, out);
  // Converted before subtracting, since the day numbers are unsigned and an earlier a would wrap
  // around instead of giving a negative count.
  const double days = static_cast<double>(a.day) - static_cast<double>(b.day);  // D - D
  *out = NumberValue(days, kDayDifferenceWidth, 0);
  return true;
}

// <0, 0, >0 for a and b of one kind; `exact` for ==, `compare` for the
// other comparisons of text.
int CompareValues(const Value& a, const Value& b, bool exact, TextCompare compare) {
  switch (a.kind) {
    case Kind::kChar:
      if (exact) {
        // For == a different length already means unequal, so "AB" and "AB " differ. The sign
        // returned here carries no text order; EvalCompare only tests it for zero.
        if (a.len != b.len) return a.len < b.len ? -1 : 1;
        return std::memcmp(a.str, b.str, a.len);
      }
      if (compare == TextCompare::kExact) return CompareTextPadded(a.str, a.len, b.str, b.len);
      return CompareText(a.str, a.len, b.str, b.len);
    // Subtracting the two comparisons gives -1, 0 or 1 without losing fractions or wrapping.
    case Kind::kNumber: return (a.num > b.num) - (a.num < b.num);
    case Kind::kDate: return (a.day > b.day) - (a.day < b.day);
    default: return static_cast<int>(a.flag) - static_cast<int>(b.flag);
  }
}

bool Contains(const Value& needle, const Value& hay) {
  // An empty needle counts as not found, although find would report it at position 0.
  if (needle.len == 0 || needle.len > hay.len) return false;
  return std::string_view(hay.str, hay.len).find(std::string_view(needle.str, needle.len)) !=
         std::string_view::npos;
}

bool EvalCompare(const Node& node, Machine& m, Value* out) {
  Value a, b;
  if (!m.Eval(node.kids[0], &a) || !m.Eval(node.kids[1], &b)) return false;
  const Op op = static_cast<Op>(node.index);
  Kind k;
  if (!ConcreteBinaryKind(op, a.kind, b.kind, &k)) return MismatchBinary(m, node, a, b);
  if (op == Op::kIn) {
    *out = LogicalValue(Contains(a, b));
    return true;
  }
  const int c = CompareValues(a, b, op == Op::kExactEq, m.program().compare);
  bool r = false;
  switch (op) {
    case Op::kEq: case Op::kExactEq: r = c == 0; break;
    case Op::kNe: r = c != 0; break;
    case Op::kLt: r = c < 0; break;
    case Op::kLe: r = c <= 0; break;
    case Op::kGt: r = c > 0; break;
    default: r = c >= 0; break;
  }
  *out = LogicalValue(r);
  return true;
}

bool EvalLogical(const Node& node, Machine& m, Value* out) {
  const Op op = static_cast<Op>(node.index);
  Value a, b;
  if (!m.Eval(node.kids[0], &a)) return false;
  if (a.kind != Kind::kLogical) return m.Fail(node.pos, std::string("type mismatch: ") +
                                                           KindName(a.kind) + " " + OpText(op));
  // .F. .AND. x and .T. .OR. x end here without evaluating x, so an error or a wrong kind in x
  // goes unnoticed.
  if (a.flag == (op == Op::kOr)) {  // decided by the left operand
    *out = a;
    return true;
  }
  // The left operand did not decide, so the result is simply the right one: .T. .AND. x is x, and
  // so is .F. .OR. x.
  if (!m.Eval(node.kids[1], &b)) return false;
  if (b.kind != Kind::kLogical) return MismatchBinary(m, node, a, b);
  *out = b;
  return true;
}

bool EvalUnary(const Node& node, Machine& m, Value* out) {
  const Op op = static_cast<Op>(node.index);
  Value a;
  if (!m.Eval(node.kids[0], &a)) return false;
  Kind k;
  if (!ConcreteUnaryKind(op, a.kind, &k)) {
    return m.Fail(node.pos, std::string("type mismatch: ") + OpText(op) + " " + KindName(a.kind));
  }
  if (op == Op::kNot) a.flag = !a.flag;
  // Zero is handled apart so that no negative zero arises. Width and decimals stay those of the
  // operand.
  if (op == Op::kNeg) a.num = a.num == 0 ? 0.0 : -a.num;
  *out = a;
  return true;
}

}  // namespace

const char* OpText(Op op) {
  // Indexed by the value of Op, so the entries must follow its declaration order; binary and unary
  // minus have separate entries with the same text.
  static const char* const kText[] = {"+",  "-",  "*",  "/",  "%",  "**",    "=",
                                      "==", "!=", "<",  "<=", ">",  ">=",    "$",
                                      ".AND.", ".OR.", ".NOT.", "-", "+"};
  return kText[static_cast<size_t>(op)];
}

// Tries each concrete pair the operand kinds allow and succeeds if at least one is valid. For kAny
// + number both number and date are possible, so the result is kAny; for kAny - date only date -
// date fits, so it is a number.
bool BinaryKind(Op op, Kind l, Kind r, Kind* out) {
  bool found = false;
  Kind result = Kind::kAny;
  for (Kind lk : kConcrete) {
    if (l != Kind::kAny && l != lk) continue;
    for (Kind rk : kConcrete) {
      if (r != Kind::kAny && r != rk) continue;
      Kind k;
      if (!ConcreteBinaryKind(op, lk, rk, &k)) continue;
      // Once two pairs disagree the result stays kAny, because k is always concrete and can no
      // longer equal it.
      result = !found || result == k ? k : Kind::kAny;
      found = true;
    }
  }
  *out = result;
  return found;
}

bool UnaryKind(Op op, Kind k, Kind* out) {
  // An unknown operand is accepted on trust at this point; EvalUnary checks the actual kind.
  if (k == Kind::kAny) {
    *out = op == Op::kNot ? Kind::kLogical : Kind::kNumber;
    return true;
  }
  return ConcreteUnaryKind(op, k, out);
}

EvalFn OperatorFn(Op op) {
  switch (op) {
    case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kDiv: case Op::kMod: case Op::kPow:
      return EvalArith;
    case Op::kAnd: case Op::kOr:
      return EvalLogical;
    case Op::kNot: case Op::kNeg: case Op::kPlus:
      return EvalUnary;
    // Takes the comparisons and also $, which EvalCompare handles before comparing.
    default:
      return EvalCompare;
  }
}

// Not symmetric: a equals b when it begins with b, so "ABC" against "AB" gives 0 but "AB" against
// "ABC" gives -1. An empty b equals any a.
int CompareText(const char* a, uint32_t la, const char* b, uint32_t lb) {
  const int c = std::memcmp(a, b, std::min(la, lb));
  if (c != 0) return c;
  return la >= lb ? 0 : -1;
}

int CompareTextPadded(const char* a, uint32_t la, const char* b, uint32_t lb) {
  const uint32_t common = std::min(la, lb);
  if (const int c = std::memcmp(a, b, common); c != 0) return c;
  // The rest of the longer one against blanks.
  const bool aLonger = la > lb;
  const char* rest = aLonger ? a : b;
  for (uint32_t i = common; i < std::max(la, lb); ++i) {
    const auto byte = static_cast<unsigned char>(rest[i]);
    // A byte above blank makes the longer text the larger one, a byte below blank the smaller:
    // "AB" against "AB" plus a tab gives 1. Trailing blanks alone leave the texts equal.
    if (byte != ' ') return (byte > ' ') == aLonger ? 1 : -1;
  }
  return 0;
}

}  // namespace quoril::expr
