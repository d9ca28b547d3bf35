// Evaluation of a compiled program (expr.h's Evaluate): runs the tree against
// the current record and turns the result into a ValueItem whose string text
// lives in the scratch. Also the Machine's services to node functions.
//
// Per call it resets the scratch arena and, in the common case, allocates
// nothing: strings are bump-allocated in the arena (scratch.h invariant (2)),
// and field, literal and substring values point at their source bytes.
#include <cstring>
#include <new>
#include <string>

#include "host/expr/direct_key.h"
#include "host/expr/program.h"
#include "host/expr/scratch.h"

namespace quoril::expr {

namespace {

// Fills out from v; a string not yet in the scratch is copied there, so that
// the text is zero-terminated and lives as long as the contract says.
void Finish(Machine& m, const Value& v, ValueItem* out) {
  *out = ValueItem{};
  out->uiLen = v.len;
  switch (v.kind) {
    case Kind::kChar: {
      const char* text = v.str;
      if (!v.owned) {
        char* copy = m.NewText(v.len);
        std::memcpy(copy, v.str, v.len);
        text = copy;
      }
      out->uiType = kTypeString;
      out->value.uData = reinterpret_cast<uintptr_t>(text);
      break;
    }
    case Kind::kNumber:
      out->uiType = kTypeDouble;
      out->uiDec = v.dec;
      out->value.dNumber = v.num;
      break;
    case Kind::kDate:
      out->uiType = kTypeDate;
      out->value.uData = v.day;
      break;
    default:
      out->uiType = kTypeLogical;
      out->value.uData = v.flag ? 1 : 0;
      break;
  }
}

// One evaluation's use of the scratch, see scratch.h invariant (3).
struct NestedUse {
  explicit NestedUse(Scratch::Impl& s) : scratch(s), memoBase(s.memoTop) { ++s.depth; }
  ~NestedUse() {
    --scratch.depth;
    scratch.memoTop = memoBase;
  }
  Scratch::Impl& scratch;
  const size_t memoBase;  // the first memo slot of this evaluation
};

}  // namespace

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kChar: return "character";
    case Kind::kNumber: return "number";
    case Kind::kDate: return "date";
    case Kind::kLogical: return "logical";
    default: return "any type";
  }
}

char* Machine::NewText(size_t n) {
  char* p = arena_.Alloc(n + 1);
  p[n] = '\0';
  return p;
}

bool Machine::Fail(uint32_t pos, std::string_view message) {
  error_.assign(message);
  error_ += " at position ";
  error_ += std::to_string(pos + 1);
  return false;
}

bool Machine::CheckLength(uint32_t pos, uint64_t n, const char* what) {
  if (n <= kMaxString) return true;
  return Fail(pos, std::string(what) + " result longer than " + std::to_string(kMaxString) + " bytes");
}

bool Evaluate(const Program& program, const Environment& env, Scratch& scratch, ValueItem* out,
              std::string* error) {
  Scratch::Impl& s = *scratch.impl();
  const NestedUse use(s);
  try {
    if (s.depth == 1) s.arena.Reset();
    if (s.memos.size() < use.memoBase + program.memoSlots) s.memos.resize(use.memoBase + program.memoSlots);
    s.memoTop = use.memoBase + program.memoSlots;
    Machine m(program, env, s.arena, s.memos, use.memoBase);
    Value v;
    if ((!program.direct.empty() && BuildDirectKey(m, &v)) || m.Eval(program.root, &v)) {
      Finish(m, v, out);
      return true;
    }
    if (error != nullptr) *error = m.error();
  } catch (const std::bad_alloc&) {
    if (error != nullptr) *error = "out of memory";
  }
  return false;
}

}  // namespace quoril::expr
