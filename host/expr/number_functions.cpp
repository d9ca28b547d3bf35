// The numeric functions: STR STRZERO VAL ABS INT ROUND MIN MAX.
//
// Rules:
//  - STR(n) uses the width and decimals of n; STR(n, w) has no decimals;
//    STR(n, w, d) d decimals. A width below 1 is the default width 10, and
//    negative decimals are 0. A number that does not fit gives w asterisks.
//    Rounding is half away from zero on the number's decimal digits.
//  - STRZERO is STR with zeros for the leading blanks (the sign first).
//  - VAL reads [blanks][sign]digits[.digits] and ignores the rest; its
//    decimals are the digits after the point, its width that of a literal.
//  - INT truncates toward zero and keeps the integer width; ROUND(n, d)
//    rounds like STR and has max(d, 0) decimals; ABS keeps width and
//    decimals; MIN and MAX return one of their arguments as it is (numbers
//    or dates, both of one kind).
#include <algorithm>
#include <cmath>

#include "host/expr/builtins.h"
#include "host/expr/numbers.h"

namespace quoril::expr {

namespace {

// Width and decimals asked of STR and STRZERO.
bool StrShape(Machine& m, const Node& call, const Value* args, uint32_t argc, uint32_t* width,
              uint32_t* dec) {
  if (argc == 1) {
    *width = args[0].len;
    *dec = args[0].dec;
    return true;
  }
  int64_t w = ToCount(args[1].num);
  if (w < 1) w = kDefaultIntWidth;
  if (!m.CheckLength(call.pos, static_cast<uint64_t>(w), "STR")) return false;
  int64_t d = argc > 2 ? ToCount(args[2].num) : 0;
  d = std::clamp<int64_t>(d, 0, w);  // more decimals than the width never fit anyway
  *width = static_cast<uint32_t>(w);
  *dec = static_cast<uint32_t>(d);
  return true;
}

// The text of STR in out; returns it for changes, or null on failure.
char* StrText(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  uint32_t width = 0, dec = 0;
  if (!StrShape(m, call, args, argc, &width, &dec)) return nullptr;
  char* p = m.NewText(width);
  FormatFixed(args[0].num, width, dec, p);
  *out = CharValue(p, width, true);
  return p;
}

// MIN (wantSmaller) or MAX of two numbers or two dates; ties give args[0].
bool Pick(Machine& m, const Node& call, const Value* args, bool wantSmaller, Value* out) {
  const Value& a = args[0];
  const Value& b = args[1];
  if (a.kind != b.kind) return m.Fail(call.pos, "arguments of different types");
  const bool aSmaller = a.kind == Kind::kDate ? a.day <= b.day : a.num <= b.num;
  const bool aLarger = a.kind == Kind::kDate ? a.day >= b.day : a.num >= b.num;
  *out = (wantSmaller ? aSmaller : aLarger) ? a : b;
  return true;
}

}  // namespace

bool FnStr(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  char* p = StrText(m, call, args, argc, out);
  return p != nullptr;
}

bool FnStrzero(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  char* p = StrText(m, call, args, argc, out);
  if (p == nullptr) return false;
  uint32_t blanks = 0;
  while (blanks < out->len && p[blanks] == ' ') ++blanks;
  if (blanks == 0 || blanks == out->len) return true;
  const bool negative = p[blanks] == '-';
  std::fill(p, p + blanks + (negative ? 1 : 0), '0');
  if (negative) p[0] = '-';
  return true;
}

bool FnVal(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  const NumberScan scan = ScanNumber(args[0].str, args[0].len);
  if (scan.overflow) return m.Fail(call.pos, "numeric overflow");
  const uint32_t dec = std::min(scan.fracDigits, kMaxDecimals);
  *out = NumberValue(scan.value, WidthOf(std::max(scan.intDigits, kDefaultIntWidth), dec), dec);
  return true;
}

bool FnAbs(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  *out = NumberValue(std::fabs(args[0].num), args[0].len, args[0].dec);
  return true;
}

bool FnInt(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  *out = NumberValue(std::trunc(args[0].num), IntWidth(args[0].len, args[0].dec), 0);
  return true;
}

bool FnRound(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  constexpr int64_t kMostPlaces = 400;  // beyond any double's digits either way
  const int places = static_cast<int>(std::clamp<int64_t>(ToCount(args[1].num), -kMostPlaces,
                                                          kMostPlaces));
  const double r = DecimalToDouble(RoundToDecimal(args[0].num, places));
  if (!std::isfinite(r)) return m.Fail(call.pos, "numeric overflow");
  const uint32_t dec = std::min<uint32_t>(places > 0 ? static_cast<uint32_t>(places) : 0, kMaxDecimals);
  *out = NumberValue(r, WidthOf(IntWidth(args[0].len, args[0].dec), dec), dec);
  return true;
}

bool FnMin(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  return Pick(m, call, args, true, out);
}

bool FnMax(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  return Pick(m, call, args, false, out);
}

}  // namespace quoril::expr
