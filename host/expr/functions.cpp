// The function table and the generic call evaluation, see functions.h.
#include "host/expr/functions.h"

#include <string>

#include "host/expr/ascii.h"
#include "host/expr/builtins.h"

namespace quoril::expr {

namespace {

constexpr uint8_t C = kMaskChar;
constexpr uint8_t N = kMaskNumber;
constexpr uint8_t D = kMaskDate;
constexpr uint8_t L = kMaskLogical;
constexpr uint8_t kAnyKind = kMaskAny;
// Shorter names must match a row exactly: "SUBS" finds SUBSTR, "SUB" finds nothing.
constexpr size_t kMinAbbreviation = 4;  // shortest abbreviation of a function name

// The position reported is that of the offending argument, not of the call. Fail returns false, so
// EvalCall can return this result directly as its own failure.
bool ArgMismatch(Machine& m, const Node& call, const FunctionDef& def, uint32_t i, Kind got) {
  std::string msg = "argument " + std::to_string(i + 1) + " of " + def.name + " must be ";
  msg += MaskName(def.argMasks[i]);
  msg += ", not ";
  msg += KindName(got);
  return m.Fail(m.program().nodes[call.kids[i]].pos, msg);
}

// Each implementation F gets its own instance, which lets the direct key planner recognise UPPER,
// DTOS, STR and SUBSTR by comparing node.fn with the table's pointer. The node's index is its row
// in kFunctions, from which the argument masks are taken.
template <FunctionImpl F>
bool EvalCall(const Node& node, Machine& m, Value* out) {
  const FunctionDef& def = FunctionAt(node.index);
  // The arguments sit in a fixed array on the stack, so a call node must not have more than
  // kMaxKids kids.
  Value args[kMaxKids];
  for (uint32_t i = 0; i < node.kidCount; ++i) {
    if (!m.Eval(node.kids[i], &args[i])) return false;
    // Kinds are checked here as well because an argument such as an IIF with mixed branches has
    // its kind settled only by the record. Arguments run left to right and the first failure stops
    // the call, so later ones are not evaluated. For MAX, a character value has no bit in common
    // with N | D and is refused.
    if ((def.argMasks[i] & MaskOf(args[i].kind)) == 0) {
      return ArgMismatch(m, node, def, i, args[i].kind);
    }
  }
  return F(m, node, args, node.kidCount, out);
}

using R = ResultRule;

// A mask of 0 fills the slots beyond a function's maximum argument count. Rows whose result is
// Kind::kAny rely on their rule, through CallKind, to work out the kind. IF and IIF name EvalIif
// directly, since EvalCall would evaluate both branches before the choice is made. Compiled nodes
// refer to a row by its position.
const FunctionDef kFunctions[] = {
    // name        min max  argument kinds        rule          result          evaluation
    {"ABS",        1, 1, {N, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnAbs>},
    {"ALLTRIM",    1, 1, {C, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnAlltrim>},
    {"ASC",        1, 1, {C, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnAsc>},
    {"AT",         2, 2, {C, C, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnAt>},
    {"CHR",        1, 1, {N, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnChr>},
    {"CTOD",       1, 1, {C, 0, 0},            R::kFixed,     Kind::kDate,    EvalCall<FnCtod>},
    {"DATE",       0, 0, {0, 0, 0},            R::kFixed,     Kind::kDate,    EvalCall<FnDate>},
    {"DAY",        1, 1, {D, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnDay>},
    {"DELETED",    0, 0, {0, 0, 0},            R::kFixed,     Kind::kLogical, EvalCall<FnDeleted>},
    {"DESCEND",    1, 1, {kAnyKind, 0, 0},     R::kDescend,   Kind::kAny,     EvalCall<FnDescend>},
    {"DOW",        1, 1, {D, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnDow>},
    {"DTOC",       1, 1, {D, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnDtoc>},
    {"DTOS",       1, 1, {D, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnDtos>},
    {"EMPTY",      1, 1, {kAnyKind, 0, 0},     R::kFixed,     Kind::kLogical, EvalCall<FnEmpty>},
    {"IF",         3, 3, {L, kAnyKind, kAnyKind}, R::kBranches, Kind::kAny,   EvalIif},
    {"IIF",        3, 3, {L, kAnyKind, kAnyKind}, R::kBranches, Kind::kAny,   EvalIif},
    {"INT",        1, 1, {N, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnInt>},
    {"LEFT",       2, 2, {C, N, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnLeft>},
    {"LEN",        1, 1, {C, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnLen>},
    {"LOWER",      1, 1, {C, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnLower>},
    {"LTRIM",      1, 1, {C, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnLtrim>},
    {"MAX",        2, 2, {N | D, N | D, 0},    R::kLikeFirst, Kind::kAny,     EvalCall<FnMax>},
    {"MIN",        2, 2, {N | D, N | D, 0},    R::kLikeFirst, Kind::kAny,     EvalCall<FnMin>},
    {"MONTH",      1, 1, {D, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnMonth>},
    {"PADC",       2, 3, {C | N | D, N, C},    R::kFixed,     Kind::kChar,    EvalCall<FnPadc>},
    {"PADL",       2, 3, {C | N | D, N, C},    R::kFixed,     Kind::kChar,    EvalCall<FnPadl>},
    {"PADR",       2, 3, {C | N | D, N, C},    R::kFixed,     Kind::kChar,    EvalCall<FnPadr>},
    {"RECCOUNT",   0, 0, {0, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnReccount>},
    {"RECNO",      0, 0, {0, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnRecno>},
    {"REPLICATE",  2, 2, {C, N, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnReplicate>},
    {"RIGHT",      2, 2, {C, N, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnRight>},
    {"ROUND",      2, 2, {N, N, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnRound>},
    {"RTRIM",      1, 1, {C, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnRtrim>},
    {"SPACE",      1, 1, {N, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnSpace>},
    {"STOD",       1, 1, {C, 0, 0},            R::kFixed,     Kind::kDate,    EvalCall<FnStod>},
    {"STR",        1, 3, {N, N, N},            R::kFixed,     Kind::kChar,    EvalCall<FnStr>},
    {"STRZERO",    1, 3, {N, N, N},            R::kFixed,     Kind::kChar,    EvalCall<FnStrzero>},
    {"SUBSTR",     2, 3, {C, N, N},            R::kFixed,     Kind::kChar,    EvalCall<FnSubstr>},
    {"TRANSFORM",  2, 2, {C | N | D | L, C, 0}, R::kFixed,    Kind::kChar,    EvalCall<FnTransform>},
    {"TRIM",       1, 1, {C, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnRtrim>},
    {"UPPER",      1, 1, {C, 0, 0},            R::kFixed,     Kind::kChar,    EvalCall<FnUpper>},
    {"VAL",        1, 1, {C, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnVal>},
    {"YEAR",       1, 1, {D, 0, 0},            R::kFixed,     Kind::kNumber,  EvalCall<FnYear>},
};
constexpr int kFunctionCount = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]);

// Whether `name` (any case) equals, or when `prefix` begins, `upper`.
bool NameMatches(std::string_view name, std::string_view upper, bool prefix) {
  // Only the table name is cut, to the length typed: "STRZ" is compared with the first four
  // letters of STRZERO. A name longer than the table's leaves it whole and cannot match.
  if (prefix && name.size() < upper.size()) upper = upper.substr(0, name.size());
  return EqualsUpper(name, upper);
}

}  // namespace

// Exact names are tried over the whole table first, so STR is found as itself although STRZERO
// begins with the same letters. Abbreviations come second and must fit a single row. The result is
// the row index, or -1 for an unknown, too short or ambiguous name.
int FindFunction(std::string_view name) {
  for (int i = 0; i < kFunctionCount; ++i) {
    if (NameMatches(name, kFunctions[i].name, false)) return i;
  }
  if (name.size() < kMinAbbreviation) return -1;
  int found = -1;
  for (int i = 0; i < kFunctionCount; ++i) {
    if (!NameMatches(name, kFunctions[i].name, true)) continue;
    // No two rows share their first four letters at present; a new row that does makes the shared
    // abbreviation unusable, while both full names still work.
    if (found >= 0) return -1;  // ambiguous
    found = i;
  }
  return found;
}

// The index is not checked, so it must be a row that FindFunction returned, not its -1.
const FunctionDef& FunctionAt(uint32_t index) { return kFunctions[index]; }

// Works out the result kind from the argument kinds alone, with kAny standing for a kind not known
// before evaluation. The argument count must already fit the definition, because the branch rule
// reads args[1] and args[2] without a test. `why` is set only when two known kinds conflict.
bool CallKind(const FunctionDef& def, const Kind* args, Kind* out, const char** why) {
  switch (def.rule) {
    case ResultRule::kFixed:
      *out = def.result;
      return true;
    case ResultRule::kBranches:
      *out = args[1] == args[2] ? args[1] : Kind::kAny;
      return true;
    case ResultRule::kLikeFirst:
      // An unknown kind cannot be refused yet, so the known one decides the result: kAny with
      // kDate gives kDate, and kAny twice stays kAny.
      if (args[0] != Kind::kAny && args[1] != Kind::kAny && args[0] != args[1]) {
        *why = "arguments of different types";
        return false;
      }
      *out = args[0] != Kind::kAny ? args[0] : args[1];
      return true;
    // Only a date changes kind, becoming a number; kAny stays kAny, since the argument may still
    // turn out to be a date.
    case ResultRule::kDescend:
      *out = args[0] == Kind::kDate ? Kind::kNumber : args[0];
      return true;
  }
  return false;
}

// Combinations are matched as a whole, not bit by bit. A mix without its own case reads "any
// type", so a new mix in kFunctions needs a case here to be named exactly in the ArgMismatch
// message.
std::string_view MaskName(uint8_t mask) {
  switch (mask) {
    case kMaskChar: return "character";
    case kMaskNumber: return "number";
    case kMaskDate: return "date";
    case kMaskLogical: return "logical";
    case kMaskNumber | kMaskDate: return "number or date";
    case kMaskChar | kMaskNumber | kMaskDate: return "character, number or date";
    default: return "any type";
  }
}

}  // namespace quoril::expr
