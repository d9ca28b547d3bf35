// The direct key builder, see direct_key.h.
#include "host/expr/direct_key.h"

#include <cstring>

#include "host/dates.h"
#include "host/expr/ascii.h"
#include "host/expr/builtins.h"
#include "host/expr/fields.h"
#include "host/expr/functions.h"
#include "host/expr/operators.h"

using namespace quoril::host;

namespace quoril::expr {

namespace {

constexpr uint32_t kDateTextLen = 8;
constexpr uint32_t kMaxPieces = 64;     // longer expressions are left to the interpreter
constexpr uint32_t kMaxNodePieces = 8;  // STR pieces of one expression, likewise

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
  uint32_t NodePieces() const { return nodePieces_; }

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
    if (++nodePieces_ > kMaxNodePieces) return false;
    pieces_.push_back(DirectPiece{DirectPiece::kNode, 0, 0, 0, index});
    return true;
  }

  const Program& program_;
  std::vector<DirectPiece> pieces_;
  uint32_t nodePieces_ = 0;
};

bool IsLeapYear(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// True when the eight bytes are the YYYYMMDD digits of a date of the years
// 1 to 9999, as DayNumberFromText8 accepts them.
bool IsDateText(const char* p) {
  uint32_t v[kDateTextLen];
  for (uint32_t i = 0; i < kDateTextLen; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v[i] = static_cast<uint32_t>(p[i] - '0');
  }
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint32_t y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  const uint32_t m = v[4] * 10 + v[5];
  const uint32_t d = v[6] * 10 + v[7];
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
}

// What the D field's node and DTOS give: the field's own digits when they
// are a date, else the text of its day number (blanks for the blank date).
void DateText(const char* p, uint32_t len, char* out) {
  if (len >= kDateTextLen) {  // a date, or text that reads as the blank date
    if (IsDateText(p)) {
      std::memcpy(out, p, kDateTextLen);
    } else {
      std::memset(out, ' ', kDateTextLen);
    }
    return;
  }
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
  if (!planner.Add(program->root)) return;
  program->directNodes = planner.NodePieces();
  program->direct = planner.Take();
  uint64_t fixed = 0;
  for (const DirectPiece& piece : program->direct) fixed += piece.uiCount;
  if (fixed > kMaxString) {
    program->direct.clear();  // the interpreter reports the length
    return;
  }
  program->directFixed = static_cast<uint32_t>(fixed);
}

namespace {

// The pieces into p, the evaluated ones taken from computed.
void WritePieces(const Program& program, const Value* computed, char* p) {
  for (const DirectPiece& piece : program.direct) {
    if (piece.kind == DirectPiece::kNode) {
      std::memcpy(p, computed->str, computed->len);
      p += computed->len;
      ++computed;
      continue;
    }
    const FieldBinding& binding = program.fields[piece.uiField].binding;
    const char* from = reinterpret_cast<const char*>(*binding.ppRecord + binding.uiOffset) + piece.uiFrom;
    const uint32_t n = piece.uiCount;  // locals: the stores into p change neither
    switch (piece.kind) {
      case DirectPiece::kCopy:
        std::memcpy(p, from, n);
        break;
      case DirectPiece::kUpper:
        for (uint32_t k = 0; k < n; ++k) p[k] = AsciiUpper(from[k]);
        break;
      default:
        DateText(from, binding.uiLen, p);
        break;
    }
    p += n;
  }
}

// A plan with evaluated pieces: their values first, to know the length.
bool BuildWithNodes(Machine& m, Value* out) {
  const Program& program = m.program();
  Value computed[kMaxNodePieces];
  uint32_t nodes = 0;
  uint64_t total = program.directFixed;
  for (const DirectPiece& piece : program.direct) {
    if (piece.kind != DirectPiece::kNode) continue;
    Value& v = computed[nodes++];
    if (!m.Eval(piece.uiNode, &v) || v.kind != Kind::kChar) return false;
    total += v.len;
  }
  if (total > kMaxString) return false;
  char* p = m.NewText(total);
  *out = CharValue(p, static_cast<uint32_t>(total), true);
  WritePieces(program, computed, p);
  return true;
}

}  // namespace

bool BuildDirectKey(Machine& m, Value* out) {
  const Program& program = m.program();
  for (const FieldRef& field : program.fields) {
    if (*field.binding.ppRecord == nullptr) return false;
  }
  if (program.directNodes != 0) return BuildWithNodes(m, out);
  char* p = m.NewText(program.directFixed);
  *out = CharValue(p, program.directFixed, true);
  WritePieces(program, nullptr, p);
  return true;
}

}  // namespace quoril::expr
