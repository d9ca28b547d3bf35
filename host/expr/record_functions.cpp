// Functions of the record and of any value: DELETED RECNO RECCOUNT (of the
// area the expression is evaluated for), EMPTY, DESCEND and IIF.
//
// Rules:
//  - EMPTY: a string of only blanks, tabs, carriage returns and line feeds
//    (or none), the number 0, the blank date, false.
//  - DESCEND makes values sort in reverse: each byte b of a string becomes
//    (256 - b) mod 256 (same length); a number is negated (same width and
//    decimals); a date becomes its negated day number, a number of width 10;
//    a logical is negated.
//  - IIF (and IF) evaluates its condition and then only the branch it takes;
//    the result is that branch's value as it is.
#include <string>

#include "host/expr/builtins.h"
#include "host/expr/numbers.h"

namespace quoril::expr {

namespace {

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool FnDeleted(Machine& m, const Node&, const Value*, uint32_t, Value* out) {
  *out = LogicalValue(m.env().Deleted());
  return true;
}

bool FnRecno(Machine& m, const Node&, const Value*, uint32_t, Value* out) {
  *out = NumberValue(m.env().RecNo(), kDefaultIntWidth, 0);
  return true;
}

bool FnReccount(Machine& m, const Node&, const Value*, uint32_t, Value* out) {
  *out = NumberValue(m.env().RecCount(), kDefaultIntWidth, 0);
  return true;
}

bool FnEmpty(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const Value& v = args[0];
  bool empty = false;
  switch (v.kind) {
    case Kind::kChar:
      empty = true;
      for (uint32_t i = 0; i < v.len && empty; ++i) empty = IsBlankByte(v.str[i]);
      break;
    case Kind::kNumber: empty = v.num == 0; break;
    case Kind::kDate: empty = v.day == 0; break;
    default: empty = !v.flag; break;
  }
  *out = LogicalValue(empty);
  return true;
}

bool FnDescend(Machine& m, const Node&, const Value* args, uint32_t, Value* out) {
  const Value& v = args[0];
  switch (v.kind) {
    case Kind::kChar: {
      const unsigned char* from = reinterpret_cast<const unsigned char*>(v.str);
      const uint32_t n = v.len;
      char* p = m.NewText(n);
      for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<char>((256 - from[i]) & 0xFF);
      *out = CharValue(p, n, true);
      return true;
    }
    case Kind::kNumber: *out = NumberValue(-v.num, v.len, v.dec); return true;
    case Kind::kDate: *out = NumberValue(-static_cast<double>(v.day), kDefaultIntWidth, 0); return true;
    default: *out = LogicalValue(!v.flag); return true;
  }
}

bool EvalIif(const Node& node, Machine& m, Value* out) {
  Value cond;
  if (!m.Eval(node.kids[0], &cond)) return false;
  if (cond.kind != Kind::kLogical) {
    return m.Fail(m.program().nodes[node.kids[0]].pos,
                  std::string("argument 1 of IIF must be logical, not ") + KindName(cond.kind));
  }
  return m.Eval(node.kids[cond.flag ? 1 : 2], out);
}

}  // namespace quoril::expr
