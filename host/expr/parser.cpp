// The compiler: parses expression text into a Program (program.h), binding
// fields through the Environment and checking operand kinds where they are
// known, so that most mistakes are compile errors. Also the Program's
// lifetime functions of expr.h.
//
// Grammar, loosest binding first (all binary operators left-associative):
//   or      := and { .OR. and }
//   and     := not { .AND. not }
//   not     := ( .NOT. | ! ) not | compare
//   compare := sum { ( = == != <> # < <= > >= $ ) sum }
//   sum     := product { ( + | - ) product }
//   product := power { ( * | / | % ) power }
//   power   := unary { ( ** | ^ ) unary }
//   unary   := ( + | - ) unary | primary
//   primary := number | string | .T. | .F. | .Y. | .N. | ( or )
//            | name ( [or {, or}] )
//            | alias -> name | name
// FIELD->name and _FIELD->name name a field of the expression's own area.
//
// Limits: kMaxNesting levels of parentheses, calls and unary operators;
// kMaxTreeDepth levels in the compiled tree (program.h invariant (2));
// kMaxText characters of text.
#include <algorithm>
#include <new>
#include <string>

#include "host/expr/ascii.h"
#include "host/expr/direct_key.h"
#include "host/expr/fields.h"
#include "host/expr/functions.h"
#include "host/expr/lexer.h"
#include "host/expr/numbers.h"
#include "host/expr/operators.h"
#include "host/expr/program.h"

namespace quoril::expr {

namespace {

// With this cap, text positions and pool offsets fit in uint32_t, and a literal taken from the
// text cannot exceed kMaxString, which has the same value.
constexpr size_t kMaxText = 65535;  // longest expression text

// The stored literal of a string has a null str, since the pool may move while parsing still
// appends to it. The pointer is therefore formed here, from the pool offset in index, once the
// program no longer changes.
bool EvalLiteral(const Node& node, Machine& m, Value* out) {
  *out = node.literal;
  if (out->kind == Kind::kChar) out->str = m.program().pool.data() + node.index;
  return true;
}

bool IsOwnAreaAlias(std::string_view alias) {
  return EqualsUpper(alias, "FIELD") || EqualsUpper(alias, "_FIELD");
}

// A string literal appears in messages only as the word "string", so its content is not copied
// into them.
std::string Shown(const Token& t) {
  if (t.kind == Tok::kString) return "string";
  return "'" + std::string(t.text) + "'";
}

// Text for the wrong-argument-count messages: limits 2 and 2 give "2 expected", 1 and 2 give "1 or
// 2 expected", 1 and 3 give "1 to 3 expected". The test for a maximum of 0 comes first, as
// otherwise equal limits would give "0 expected".
std::string ArityText(const FunctionDef& def) {
  const std::string lo = std::to_string(def.minArgs);
  const std::string hi = std::to_string(def.maxArgs);
  if (def.maxArgs == 0) return "none expected";
  if (def.minArgs == def.maxArgs) return lo + " expected";
  if (def.maxArgs == def.minArgs + 1) return lo + " or " + hi + " expected";
  return lo + " to " + hi + " expected";
}

// Recursive descent with one token of lookahead, held in cur_. Each parse function starts at its
// first unread token, leaves cur_ on the first token it does not use, and returns a node index, or
// kNoNode after a failure, which callers pass up at once. Operands are added before the node that
// uses them, so child indices always refer to existing nodes.
class Parser {
 public:
  Parser(std::string_view text, const Environment& env, Program* program, CompileError* err)
      : lexer_(text), env_(env), program_(program), err_(err) {}

  // Parses the whole text into program_; false with err_ filled on failure.
  bool Run() {
    Advance();
    const uint32_t root = ParseOr();
    // A complete expression followed by more text, such as "1 2", stops here with the second
    // number as the unexpected token.
    if (root != kNoNode && cur_.kind != Tok::kEnd) Unexpected();
    program_->root = root;
    // The result depends on failed_ and not on root: an unreadable token right after a complete
    // expression leaves root valid although an error was recorded.
    return !failed_;
  }

 private:
  // Scope of one level of nesting (parentheses, a call, a unary operator).
  class Nest {
   public:
    // The level is counted even when ok() then refuses it; the destructor takes it back on every
    // return path. This bounds the parser's own recursion, which the tree depth cannot do, because
    // parentheses create no node.
    explicit Nest(Parser& p) : p_(p) { ++p_.nesting_; }
    ~Nest() { --p_.nesting_; }
    // False (with the error recorded) when the nesting is too deep.
    bool ok(uint32_t pos) const {
      if (p_.nesting_ <= kMaxNesting) return true;
      p_.Error(pos, "expression nested too deeply");
      return false;
    }
   private:
    Parser& p_;
  };

  void Advance() {
    cur_ = lexer_.Next();
    // Lexer errors are recorded as soon as the token is read, so code that later meets Tok::kError
    // returns kNoNode without a message of its own.
    if (cur_.kind == Tok::kError) Error(cur_.pos, lexer_.error());
  }

  // Records the first error as "<message> at position N"; returns kNoNode for
  // the caller to return.
  uint32_t Error(uint32_t pos, const std::string& message) {
    // Later errors are dropped, so the caller sees the earliest one. The stored position is
    // 0-based and the text 1-based: pos 4 reads "at position 5".
    if (!failed_) Record(pos, message + " at position " + std::to_string(pos + 1));
    return kNoNode;
  }

  void Record(uint32_t pos, std::string message) {
    failed_ = true;
    err_->uiPos = pos;
    err_->message = std::move(message);
  }

  uint32_t Unexpected() {
    if (cur_.kind == Tok::kError) return kNoNode;  // already reported
    if (cur_.kind != Tok::kEnd) return Error(cur_.pos, "unexpected " + Shown(cur_));
    // This calls Record directly to leave out the "at position" suffix; uiPos is still set.
    if (!failed_) Record(cur_.pos, "unexpected end of expression");  // the position is the end
    return kNoNode;
  }

  // Adds node, keeping invariants (1) and (2) of program.h.
  uint32_t Add(Node node) {
    // A leaf keeps depth 1; operands of depth 1 and 3 give their parent depth 4.
    for (uint32_t i = 0; i < node.kidCount; ++i) {
      node.depth = std::max(node.depth, program_->nodes[node.kids[i]].depth + 1);
    }
    // A long chain such as 1+1+1 gains one level per operator without any nesting, so kMaxNesting
    // does not stop it. A chain of 1000 operands just fits, and one more is refused here.
    if (node.depth > kMaxTreeDepth) return Error(node.pos, "expression too deep");
    // This may reallocate nodes, so no reference into the vector may be held across a call to Add.
    program_->nodes.push_back(node);
    return static_cast<uint32_t>(program_->nodes.size() - 1);
  }

  Kind KindOf(uint32_t node) const { return program_->nodes[node].kind; }

  // Accepts kNoNode for either side, which lets Level pass on the result of a failed operand
  // unchecked. The position is that of the operator, so mismatches are reported there.
  uint32_t Binary(Op op, uint32_t pos, uint32_t l, uint32_t r) {
    if (l == kNoNode || r == kNoNode) return kNoNode;
    Node node;
    if (!BinaryKind(op, KindOf(l), KindOf(r), &node.kind)) {
      return Error(pos, std::string("type mismatch: ") + KindName(KindOf(l)) + " " + OpText(op) +
                            " " + KindName(KindOf(r)));
    }
    node.fn = OperatorFn(op);
    node.index = static_cast<uint32_t>(op);
    node.pos = pos;
    node.kids[0] = l;
    node.kids[1] = r;
    node.kidCount = 2;
    return Add(node);
  }

  uint32_t Unary(Op op, uint32_t pos, uint32_t operand) {
    if (operand == kNoNode) return kNoNode;
    Node node;
    if (!UnaryKind(op, KindOf(operand), &node.kind)) {
      return Error(pos, std::string("type mismatch: ") + OpText(op) + " " + KindName(KindOf(operand)));
    }
    node.fn = OperatorFn(op);
    node.index = static_cast<uint32_t>(op);
    node.pos = pos;
    node.kids[0] = operand;
    node.kidCount = 1;
    return Add(node);
  }

  // One left-associative level: next { op next } for the tokens `ops` maps.
  template <typename Next, typename Map>
  uint32_t Level(Next next, Map map) {
    // The node built so far becomes the left operand of the next one: 7 - 2 - 1 becomes (7 - 2) -
    // 1. A failed right operand makes Binary return kNoNode, which ends the loop.
    uint32_t left = (this->*next)();
    // Has a meaning only when map returns true; some maps also write it for tokens they reject.
    Op op;
    while (left != kNoNode && map(cur_.kind, &op)) {
      const uint32_t pos = cur_.pos;
      Advance();
      left = Binary(op, pos, left, (this->*next)());
    }
    return left;
  }

  uint32_t ParseOr() {
    return Level(&Parser::ParseAnd, [](Tok t, Op* op) { *op = Op::kOr; return t == Tok::kOr; });
  }

  uint32_t ParseAnd() {
    return Level(&Parser::ParseNot, [](Tok t, Op* op) { *op = Op::kAnd; return t == Tok::kAnd; });
  }

  // The operand extends over a whole comparison, so .NOT. A = B negates the result of A = B. Each
  // repeated .NOT. holds its own nesting level until the innermost operand is parsed.
  uint32_t ParseNot() {
    if (cur_.kind != Tok::kNot) return ParseCompare();
    const uint32_t pos = cur_.pos;
    Nest nest(*this);
    if (!nest.ok(pos)) return kNoNode;
    Advance();
    return Unary(Op::kNot, pos, ParseNot());
  }

  // Comparisons chain like other operators: 1 < 2 < 3 is read as (1 < 2) < 3, a logical against a
  // number, and fails as a type mismatch.
  uint32_t ParseCompare() {
    return Level(&Parser::ParseSum, [](Tok t, Op* op) {
      switch (t) {
        case Tok::kEq: *op = Op::kEq; return true;
        case Tok::kExactEq: *op = Op::kExactEq; return true;
        case Tok::kNe: *op = Op::kNe; return true;
        case Tok::kLt: *op = Op::kLt; return true;
        case Tok::kLe: *op = Op::kLe; return true;
        case Tok::kGt: *op = Op::kGt; return true;
        case Tok::kGe: *op = Op::kGe; return true;
        case Tok::kDollar: *op = Op::kIn; return true;
        default: return false;
      }
    });
  }

  uint32_t ParseSum() {
    return Level(&Parser::ParseProduct, [](Tok t, Op* op) {
      *op = t == Tok::kPlus ? Op::kAdd : Op::kSub;
      return t == Tok::kPlus || t == Tok::kMinus;
    });
  }

  uint32_t ParseProduct() {
    return Level(&Parser::ParsePower, [](Tok t, Op* op) {
      *op = t == Tok::kStar ? Op::kMul : t == Tok::kSlash ? Op::kDiv : Op::kMod;
      return t == Tok::kStar || t == Tok::kSlash || t == Tok::kPercent;
    });
  }

  // Signs bind tighter than the power, and powers group from the left: -2 ** 2 is 4, and 2 ** 3 **
  // 2 is 8 ** 2 = 64.
  uint32_t ParsePower() {
    return Level(&Parser::ParseUnary, [](Tok t, Op* op) { *op = Op::kPow; return t == Tok::kPower; });
  }

  uint32_t ParseUnary() {
    if (cur_.kind != Tok::kMinus && cur_.kind != Tok::kPlus) return ParsePrimary();
    const Op op = cur_.kind == Tok::kMinus ? Op::kNeg : Op::kPlus;
    const uint32_t pos = cur_.pos;
    Nest nest(*this);
    if (!nest.ok(pos)) return kNoNode;
    Advance();
    return Unary(op, pos, ParseUnary());
  }

  uint32_t ParsePrimary() {
    // A copy, because Advance overwrites cur_ before the literal is built. Parenthesized and Name
    // are entered with their first token still in cur_.
    const Token t = cur_;
    switch (t.kind) {
      case Tok::kNumber: Advance(); return NumberLiteral(t);
      case Tok::kString: Advance(); return StringLiteral(t);
      case Tok::kTrue: case Tok::kFalse: Advance(); return Literal(t.pos, LogicalValue(t.kind == Tok::kTrue));
      case Tok::kLParen: return Parenthesized();
      case Tok::kIdent: return Name();
      default: return Unexpected();
    }
  }

  uint32_t Literal(uint32_t pos, const Value& v) {
    Node node;
    node.fn = EvalLiteral;
    node.pos = pos;
    node.kind = v.kind;
    node.literal = v;
    return Add(node);
  }

  uint32_t NumberLiteral(const Token& t) {
    const NumberScan scan = ScanNumber(t.text.data(), t.text.size());
    if (scan.overflow) return Error(t.pos, "number too large");
    // Only the declared decimals are capped; the value keeps what the scan produced from further
    // digits. The integer part counts as at least kDefaultIntWidth digits, so a short literal such
    // as 3.14 does not get a narrow width.
    const uint32_t dec = std::min(scan.fracDigits, kMaxDecimals);
    return Literal(t.pos, NumberValue(scan.value, WidthOf(std::max(scan.intDigits, kDefaultIntWidth), dec), dec));
  }

  uint32_t StringLiteral(const Token& t) {
    // Taken before the append, so it is where this literal begins. The zero byte counts too: "AB"
    // followed by "C" gives offsets 0 and 3.
    const uint32_t offset = static_cast<uint32_t>(program_->pool.size());
    program_->pool.append(t.text);
    program_->pool.push_back('\0');
    // The pointer stays null until EvalLiteral sets it; the offset goes into the node once it has
    // been added.
    const uint32_t node = Literal(t.pos, CharValue(nullptr, static_cast<uint32_t>(t.text.size()), false));
    if (node != kNoNode) program_->nodes[node].index = offset;
    return node;
  }

  // Returns the inner node itself, so grouping shows only in the shape of the tree.
  uint32_t Parenthesized() {
    Nest nest(*this);
    if (!nest.ok(cur_.pos)) return kNoNode;
    Advance();
    const uint32_t inner = ParseOr();
    if (inner == kNoNode) return kNoNode;
    if (cur_.kind != Tok::kRParen) return Missing(")");
    Advance();
    return inner;
  }

  // Like Unexpected, stays silent on a lexer error, which Advance has already recorded.
  uint32_t Missing(const char* what) {
    if (cur_.kind == Tok::kError) return kNoNode;
    return Error(cur_.pos, std::string("missing ") + what);
  }

  // The token after the name decides between call, aliased field and plain field. No call is
  // looked for after an arrow, so A->B( ends as a field followed by an unexpected parenthesis.
  uint32_t Name() {
    const Token name = cur_;
    Advance();
    if (cur_.kind == Tok::kLParen) return Call(name);
    if (cur_.kind != Tok::kArrow) return Field(name.pos, "", name.text);
    Advance();
    if (cur_.kind != Tok::kIdent) return Missing("field name after ->");
    const Token field = cur_;
    Advance();
    return Field(name.pos, name.text, field.text);
  }

  uint32_t Field(uint32_t pos, std::string_view alias, std::string_view name) {
    FieldBinding binding{};
    // An empty area stands for the expression's own one, so FIELD->X and plain X are looked up
    // alike, while messages keep the alias as written.
    const std::string_view area = IsOwnAreaAlias(alias) ? std::string_view() : alias;
    const std::string shown = alias.empty() ? std::string(name) : std::string(alias) + "->" + std::string(name);
    if (!env_.FindField(area, name, &binding)) return Error(pos, "unknown field " + shown);
    const EvalFn reader = FieldReader(binding.cType);
    if (reader == nullptr) {
      return Error(pos, "field " + shown + " has unsupported type '" + std::string(1, binding.cType) + "'");
    }
    if (binding.ppRecord == nullptr) return Error(pos, "field " + shown + " has no record buffer");
    // A binding without a source belongs to the environment being compiled for.
    FieldRef ref{binding, binding.pSource != nullptr ? binding.pSource : &env_, false, 0};
    // Compared by address, so an alias that leads back to this same environment is not treated as
    // foreign and needs no Sync.
    ref.foreign = ref.owner != &env_;
    // Each mention of a memo gets its own slot, even for the same field: in M1 + M1 the operands
    // use slots 0 and 1, so reading the second does not overwrite the text of the first.
    if (binding.cType == 'M') ref.memoSlot = program_->memoSlots++;
    program_->fields.push_back(ref);
    Node node;
    node.fn = reader;
    node.pos = pos;
    node.kind = FieldKind(binding.cType);
    node.index = static_cast<uint32_t>(program_->fields.size() - 1);
    return Add(node);
  }

  uint32_t Call(const Token& name) {
    const int index = FindFunction(name.text);
    if (index < 0) return Error(name.pos, "unknown function " + std::string(name.text));
    const FunctionDef& def = FunctionAt(static_cast<uint32_t>(index));
    Nest nest(*this);
    if (!nest.ok(name.pos)) return kNoNode;
    Advance();  // (
    Node node;
    node.pos = name.pos;
    while (cur_.kind != Tok::kRParen) {
      // Checked before another argument is parsed, so kids is never filled beyond maxArgs. After a
      // lexer error the recorded message stands.
      if (node.kidCount == def.maxArgs) {
        return cur_.kind == Tok::kError ? kNoNode
                                        : Error(name.pos, std::string("wrong number of arguments to ") +
                                                              def.name + " (" + ArityText(def) + ")");
      }
      const uint32_t arg = ParseOr();
      if (arg == kNoNode) return kNoNode;
      node.kids[node.kidCount++] = arg;
      if (cur_.kind != Tok::kComma) break;
      Advance();
    }
    if (cur_.kind != Tok::kRParen) return Missing(")");
    Advance();
    if (node.kidCount < def.minArgs) {
      return Error(name.pos, std::string("wrong number of arguments to ") + def.name + " (" +
                                 ArityText(def) + ")");
    }
    return FinishCall(def, static_cast<uint32_t>(index), node);
  }

  uint32_t FinishCall(const FunctionDef& def, uint32_t index, Node node) {
    // Unused entries must be kAny, because a zero-filled entry would read as kChar when CallKind
    // looks at it.
    Kind kinds[kMaxKids] = {Kind::kAny, Kind::kAny, Kind::kAny};
    for (uint32_t i = 0; i < node.kidCount; ++i) {
      kinds[i] = KindOf(node.kids[i]);
      // An operand of kind kAny has all mask bits set and passes here, which leaves its check to
      // evaluation. A number (2) against a character-only mask (1) gives 0 and is reported at the
      // argument's own position.
      if ((def.argMasks[i] & MaskOf(kinds[i])) == 0) {
        return Error(program_->nodes[node.kids[i]].pos,
                     "argument " + std::to_string(i + 1) + " of " + def.name + " must be " +
                         std::string(MaskName(def.argMasks[i])) + ", not " + KindName(kinds[i]));
      }
    }
    const char* why = "";
    // Settles the result kind from all arguments together; on failure, why is the start of a
    // message that ends in the function's name.
    if (!CallKind(def, kinds, &node.kind, &why)) {
      return Error(node.pos, std::string(why) + " to " + def.name);
    }
    node.fn = def.eval;
    node.index = index;
    return Add(node);
  }

  Lexer lexer_;
  const Environment& env_;
  Program* program_;
  CompileError* err_;
  // The next token not yet consumed; meaningful only after the first Advance in Run.
  Token cur_;
  uint32_t nesting_ = 0;
  bool failed_ = false;
};

}  // namespace

// Returns null on failure, with the reason in err when the caller gave one. The error is cleared
// first, so a successful call leaves it empty and the length error keeps position 0.
ProgramPtr Compile(std::string_view text, const Environment& env, CompileError* err, TextCompare compare) {
  CompileError local;
  CompileError* e = err != nullptr ? err : &local;
  *e = CompileError{};
  if (text.size() > kMaxText) {
    e->message = "expression longer than " + std::to_string(kMaxText) + " characters";
    return nullptr;
  }
  try {
    ProgramPtr program(new Program);
    program->text = std::string(text);
    program->compare = compare;
    // The parser reads the program's own copy of the text, so that copy must be made first.
    Parser parser(program->text, env, program.get(), e);
    if (!parser.Run()) return nullptr;
    // Runs only on a complete tree, and is the last step that may change the program.
    PlanDirectKey(program.get());
    return program;
  } catch (const std::bad_alloc&) {
    // Running out of memory has no place in the text, so any position recorded earlier is cleared.
    // The partly built program is released by its ProgramPtr.
    e->uiPos = 0;
    e->message = "out of memory";
    return nullptr;
  }
}

void ProgramDeleter::operator()(Program* p) const { delete p; }

// The view points into the program and is valid only while the program lives.
std::string_view ProgramText(const Program& program) { return program.text; }

// Needs a valid root, which every program returned by Compile has. A kind known only at
// evaluation, as with an IIF of mixed branches, gives kTypeNone.
uint32_t ProgramResultType(const Program& program) {
  switch (program.nodes[program.root].kind) {
    case Kind::kChar: return kTypeString;
    case Kind::kNumber: return kTypeDouble;
    case Kind::kDate: return kTypeDate;
    case Kind::kLogical: return kTypeLogical;
    default: return kTypeNone;
  }
}

}  // namespace quoril::expr
