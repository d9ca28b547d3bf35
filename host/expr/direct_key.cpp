// The direct key builder, see direct_key.h.
#include "host/expr/direct_key.h"

#include <cstring>

#include "host/dates.h"
#include "host/expr/ascii.h"
#include "host/expr/builtins.h"
#include "host/expr/fields.h"
#include "host/expr/functions.h"
#include "host/expr/operators.h"

namespace quoril::expr {

namespace {

constexpr uint32_t kDateTextLen = 8;
constexpr uint32_t kMaxPieces = 64;  // longer expressions are left to the interpreter

EvalFn CallOf(const char* name) { return FunctionAt(static_cast<uint32_t>(FindFunction(name))).eval; }

class Planner {
 public:
  explicit Planner(const Program& program) : program_(program) {}

  // Adds the pieces of node's value; false when node is not of the forms.
  bool Add(uint32_t index) {
    if (pieces_.size() >= kMaxPieces) return false;
    const Node& node = program_.nodes[index];
    if (node.fn == OperatorFn(Op::kAdd) && static_cast<Op>(node.index) == Op::kAdd) {
      return KindOf(node.kids[0]) == Kind::kChar && KindOf(node.kids[1]) == Kind::kChar && Add(node.kids[0]) &&
             Add(node.kids[1]);
    }
    if (node.fn == CallOf("UPPER")) return Text(node.kids[0], true);
    if (node.fn == CallOf("DTOS")) return Date(node.kids[0]);
    if (node.fn == CallOf("STR")) return Str(index);
    return Text(index, false);
  }

  std::vector<DirectPiece> Take() { return std::move(pieces_); }

 private:
  Kind KindOf(uint32_t index) const { return program_.nodes[index].kind; }

  // The own-area field of type `type` that node reads, or -1.
  int64_t FieldOf(uint32_t index, char type) const {
    const Node& node = program_.nodes[index];
    if (node.fn != FieldReader(type) || node.kidCount != 0) return -1;
    const FieldRef& ref = program_.fields[node.index];
    if (ref.foreign || ref.binding.cType != type) return -1;
    return node.index;
  }

  // A number literal, or one with a sign before it, into *pValue.
  bool ConstantNumber(uint32_t index, double* pValue) const {
    const Node& node = program_.nodes[index];
    if (node.kidCount == 0) {
      *pValue = node.literal.num;
      return node.literal.kind == Kind::kNumber;  // only literals carry a value
    }
    for (const Op op : {Op::kNeg, Op::kPlus}) {
      if (node.fn == OperatorFn(op) && static_cast<Op>(node.index) == op && node.kidCount == 1 &&
          ConstantNumber(node.kids[0], pValue)) {
        if (op == Op::kNeg) *pValue = -*pValue;
        return true;
      }
    }
    return false;
  }

  // A C field, or SUBSTR of one with constant start and count.
  bool Text(uint32_t index, bool fUpper) {
    const Node& node = program_.nodes[index];
    DirectPiece piece{fUpper ? DirectPiece::kUpper : DirectPiece::kCopy, 0, 0, 0, 0};
    if (const int64_t field = FieldOf(index, 'C'); field >= 0) {
      piece.uiField = static_cast<uint32_t>(field);
      piece.uiCount = program_.fields[piece.uiField].binding.uiLen;
    } else if (node.fn == CallOf("SUBSTR")) {
      const int64_t field = FieldOf(node.kids[0], 'C');
      double start = 0, count = 0;
      if (field < 0 || !ConstantNumber(node.kids[1], &start)) return false;
      if (node.kidCount > 2 && !ConstantNumber(node.kids[2], &count)) return false;
      piece.uiField = static_cast<uint32_t>(field);
      const SubstrSpan span =
          SubstrOf(program_.fields[piece.uiField].binding.uiLen, start, node.kidCount > 2, count);
      piece.uiFrom = span.uiFrom;
      piece.uiCount = span.uiCount;
    } else {
      return false;
    }
    pieces_.push_back(piece);
    return true;
  }

  bool Date(uint32_t index) {
    const int64_t field = FieldOf(index, 'D');
    if (field < 0) return false;
    pieces_.push_back(DirectPiece{DirectPiece::kDate, static_cast<uint32_t>(field), 0, kDateTextLen, 0});
    return true;
  }

  bool Str(uint32_t index) {
    const Node& node = program_.nodes[index];
    if (FieldOf(node.kids[0], 'N') < 0 && FieldOf(node.kids[0], 'F') < 0) return false;
    double constant = 0;
    for (uint32_t k = 1; k < node.kidCount; ++k) {
      if (!ConstantNumber(node.kids[k], &constant)) return false;
    }
    pieces_.push_back(DirectPiece{DirectPiece::kNode, 0, 0, 0, index});
    return true;
  }

  const Program& program_;
  std::vector<DirectPiece> pieces_;
};

// What the D field's node and DTOS give: the field's own digits when they
// are a date, else the text of its day number (blanks for the blank date).
void DateText(const char* p, uint32_t len, char* out) {
  char padded[kDateTextLen];
  const char* text = p;
  if (len < kDateTextLen) {
    std::memset(padded, ' ', kDateTextLen);
    std::memcpy(padded, p, len);
    text = padded;
  }
  uint32_t day = 0;
  if (!DayNumberFromText8(text, &day)) day = 0;
  if (day != 0 && text == p) {
    std::memcpy(out, p, kDateTextLen);
  } else {
    Text8FromDayNumber(day, out);
  }
}

}  // namespace

void PlanDirectKey(Program* program) {
  program->direct.clear();
  if (program->root == kNoNode || program->nodes[program->root].kind != Kind::kChar) return;
  Planner planner(*program);
  if (planner.Add(program->root)) program->direct = planner.Take();
}

bool BuildDirectKey(Machine& m, Value* out) {
  const Program& program = m.program();
  Value computed[kMaxPieces];
  uint64_t total = 0;
  for (size_t i = 0; i < program.direct.size(); ++i) {
    const DirectPiece& piece = program.direct[i];
    if (piece.kind == DirectPiece::kNode) {
      if (!m.Eval(piece.uiNode, &computed[i]) || computed[i].kind != Kind::kChar) return false;
      total += computed[i].len;
    } else {
      if (*program.fields[piece.uiField].binding.ppRecord == nullptr) return false;
      total += piece.uiCount;
    }
  }
  if (total > kMaxString) return false;
  char* p = m.NewText(total);
  *out = CharValue(p, static_cast<uint32_t>(total), true);
  for (size_t i = 0; i < program.direct.size(); ++i) {
    const DirectPiece& piece = program.direct[i];
    if (piece.kind == DirectPiece::kNode) {
      std::memcpy(p, computed[i].str, computed[i].len);
      p += computed[i].len;
      continue;
    }
    const FieldBinding& binding = program.fields[piece.uiField].binding;
    const char* from = reinterpret_cast<const char*>(*binding.ppRecord + binding.uiOffset);
    switch (piece.kind) {
      case DirectPiece::kCopy:
        std::memcpy(p, from + piece.uiFrom, piece.uiCount);
        break;
      case DirectPiece::kUpper:
        for (uint32_t k = 0; k < piece.uiCount; ++k) p[k] = AsciiUpper(from[piece.uiFrom + k]);
        break;
      default:
        DateText(from, binding.uiLen, p);
        break;
    }
    p += piece.uiCount;
  }
  return true;
}

}  // namespace quoril::expr
