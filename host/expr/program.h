// The compiled form of an expression: a tree of nodes kept in one vector,
// each with the function that evaluates it, and the evaluation values that
// flow between nodes.
//
// Invariants of a Program (established by the parser, parser.cpp):
//  (1) Every child index of a node is a valid index in `nodes`.
//  (2) The tree below `root` is at most kMaxTreeDepth nodes deep, so that
//      evaluation, which recurses once per level, uses bounded stack.
//  (3) A node's `kind` is the kind its evaluation yields, or Kind::kAny when
//      that depends on the record (an IIF with branches of different kinds).
//  (4) A program is immutable after Compile.
//
// Invariants of a Value: a string value's `len` is its exact byte count;
// when `owned` is set its text lies in the scratch arena and is followed by a
// zero byte. Other string values point into the record, a memo's storage or
// the program's literal pool and are not terminated. A date value read from a
// field may keep in `str` the field's eight bytes, which are then exactly the
// YYYYMMDD text of `day` (DTOS copies them); other dates have a null `str`.
//
// Used by the files of host/expr only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/expr/expr.h"

namespace quoril::expr {

class Arena;

inline constexpr uint32_t kMaxNesting = 200;     // parentheses, calls and unary operators inside each other
inline constexpr uint32_t kMaxTreeDepth = 1000;  // levels of the compiled tree (long operator chains)
inline constexpr uint32_t kMaxString = 65535;    // longest string an operation may build
inline constexpr uint32_t kMaxKids = 3;          // most operands of a node (SUBSTR, PADR, STR, IIF)
inline constexpr uint32_t kNoNode = UINT32_MAX;

// The kind of a value; the masks are for argument checks.
enum class Kind : uint8_t { kChar, kNumber, kDate, kLogical, kAny };
inline constexpr uint8_t kMaskChar = 1;
inline constexpr uint8_t kMaskNumber = 2;
inline constexpr uint8_t kMaskDate = 4;
inline constexpr uint8_t kMaskLogical = 8;
inline constexpr uint8_t kMaskAny = 15;

inline uint8_t MaskOf(Kind k) {
  return k == Kind::kAny ? kMaskAny : static_cast<uint8_t>(1u << static_cast<unsigned>(k));
}

// "character", "number", "date", "logical" or "any type".
const char* KindName(Kind k);

// One value during evaluation.
struct Value {
  Kind kind = Kind::kAny;
  bool owned = false;         // kChar: text is in the arena, zero-terminated
  bool flag = false;          // kLogical: the value
  uint32_t len = 0;           // kChar: bytes; kNumber: width; kDate: 8; kLogical: 1
  uint32_t dec = 0;           // kNumber: decimals
  uint32_t day = 0;           // kDate: day number (0 = blank date)
  double num = 0;             // kNumber: the value, always finite
  const char* str = nullptr;  // kChar: `len` bytes of text; kDate: null or its YYYYMMDD text
};

inline Value CharValue(const char* p, uint32_t len, bool owned) {
  Value v;
  v.kind = Kind::kChar;
  v.str = p;
  v.len = len;
  v.owned = owned;
  return v;
}
inline Value NumberValue(double x, uint32_t width, uint32_t dec) {
  Value v;
  v.kind = Kind::kNumber;
  v.num = x == 0 ? 0.0 : x;  // no negative zero
  v.len = width;
  v.dec = dec;
  return v;
}
inline Value DateValue(uint32_t day) {
  Value v;
  v.kind = Kind::kDate;
  v.day = day;
  v.len = 8;
  return v;
}
inline Value LogicalValue(bool b) {
  Value v;
  v.kind = Kind::kLogical;
  v.flag = b;
  v.len = 1;
  return v;
}

class Machine;
struct Node;

// Evaluates `node`; on failure the machine holds the message.
using EvalFn = bool (*)(const Node& node, Machine& m, Value* out);

struct Node {
  EvalFn fn = nullptr;        // how to evaluate this node
  uint32_t kids[kMaxKids] = {kNoNode, kNoNode, kNoNode};  // operand nodes
  uint32_t kidCount = 0;      // operands in use
  uint32_t pos = 0;           // 0-based text position, for messages
  uint32_t index = 0;         // literal: pool offset; field: field index; call: function index; operator: Op
  uint32_t depth = 1;         // levels of the subtree below and including this node
  Kind kind = Kind::kAny;     // the kind of the result, see invariant (3)
  Value literal;              // literal: the value (a string's text is in the pool at `index`)
};

// A field the program reads, as bound at compile time.
struct FieldRef {
  FieldBinding binding;             // where the bytes are
  const Environment* owner;         // the area whose record holds the field
  bool foreign;                     // owner is another area: Sync it before reading
  uint32_t memoSlot;                // M fields: the scratch storage to read into
};

// One piece of a direct key (direct_key.h): the bytes uiFrom ..
// uiFrom + uiCount of field uiField, copied or upper-cased; a D field's
// YYYYMMDD text; or the value of node uiNode, evaluated.
struct DirectPiece {
  enum Kind : uint8_t { kCopy, kUpper, kDate, kNode };
  Kind kind;
  uint32_t uiField;
  uint32_t uiFrom;
  uint32_t uiCount;
  uint32_t uiNode;
};

struct Program {
  std::string text;                 // the source text
  std::vector<Node> nodes;          // the tree, see invariants (1) to (3)
  std::vector<FieldRef> fields;     // fields read by field nodes
  std::string pool;                 // string literals, each followed by a zero byte
  uint32_t root = kNoNode;          // the node whose value is the result
  uint32_t memoSlots = 0;           // memo storages an evaluation needs
  TextCompare compare = TextCompare::kPrefix;  // how its comparisons treat text (expr.h)
  std::vector<DirectPiece> direct;  // the direct key builder's plan, empty when it has none
  uint32_t directNodes = 0;         // pieces of the plan that are evaluated (kNode)
  uint32_t directFixed = 0;         // bytes of the plan's other pieces
};

// The state of one evaluation: the program, the environment, the scratch and
// the error message. Lives for one call of Evaluate.
class Machine {
 public:
  // memos[memoBase ...] are this evaluation's memo storages.
  Machine(const Program& program, const Environment& env, Arena& arena,
          std::deque<std::string>& memos, size_t memoBase)
      : program_(program), env_(env), arena_(arena), memos_(memos), memoBase_(memoBase) {}

  // Evaluates node number `index` into out.
  bool Eval(uint32_t index, Value* out) {
    const Node& node = program_.nodes[index];
    return node.fn(node, *this, out);
  }

  // Room for n bytes of text plus a terminator, which is written. The text
  // stays valid until the scratch is next reset (the next Evaluate).
  char* NewText(size_t n);

  // Records "`message` at position N" (N = pos + 1) and returns false.
  bool Fail(uint32_t pos, std::string_view message);

  // Fails unless n <= kMaxString; `what` names the operation.
  bool CheckLength(uint32_t pos, uint64_t n, const char* what);

  const Program& program() const { return program_; }
  const Environment& env() const { return env_; }
  std::string& memo(uint32_t slot) { return memos_[memoBase_ + slot]; }
  const std::string& error() const { return error_; }

 private:
  const Program& program_;
  const Environment& env_;
  Arena& arena_;
  std::deque<std::string>& memos_;
  size_t memoBase_;
  std::string error_;
};

}  // namespace quoril::expr
