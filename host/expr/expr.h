// The expression engine: compiles xBase expression text (key expressions,
// FOR and WHILE conditions, filters, relations) once, then evaluates the
// compiled program against the current record as often as needed.
//
// Contract:
//  - The engine is pure: no function reads or writes files, reads the
//    environment or runs commands. Expression text is outside input (key
//    expressions come from index files); it can only compute a value.
//  - Fields are bound at compile time through the Environment; evaluation
//    reads the bytes of the bound area's current record directly.
//  - A result carries type, length and decimals as an xBase runtime reports
//    them: a character field keeps its full width, a numeric field its width
//    and decimals, a date has length 8, a logical length 1.
//  - A Program is immutable after Compile and may be evaluated many times.
//    It keeps the field bindings and the environments named by their
//    pSource (or, when that is null, the compiling environment), which must
//    outlive it. A field whose pSource is another environment than the
//    compiling one is read after that environment's Sync.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "abi/values.h"

namespace quoril::expr {

class Environment;

// Where a field's bytes are found at evaluation time.
struct FieldBinding {
  uint8_t* const* ppRecord;  // address of the area's record-buffer pointer (the record's first byte is the deleted flag)
  uint32_t uiOffset;         // offset of the field in the record
  uint32_t uiLen;            // width of the field in the record
  uint32_t uiDec;            // decimals of a numeric field
  char cType;                // table type letter: 'C', 'N', 'F', 'D', 'L', 'M'
  const Environment* pSource;         // the environment of the area that owns the field
  uint32_t uiField;          // 0-based field number in that area
};

// What the engine sees of the work areas.
class Environment {
 public:
  virtual ~Environment() = default;
  // Compile time: the field `name` of the area called `alias` (empty alias:
  // the expression's own area). Names are compared case-insensitively.
  virtual bool FindField(std::string_view alias, std::string_view name,
                         FieldBinding* out) const = 0;
  // Evaluation time: the text of a memo field of the current record;
  // `storage` may be used to hold it.
  // `field` belongs to this environment's area.
  virtual std::string_view ReadMemo(const FieldBinding& field, std::string* storage) const = 0;
  // Evaluation time, before a field of this environment's area is read by an
  // expression of another area: bring the area up to date (resolve a pending
  // relation). Fields of the expression's own area are read without it.
  virtual void Sync() const = 0;
  virtual uint32_t RecNo() const = 0;
  virtual uint32_t RecCount() const = 0;
  virtual bool Deleted() const = 0;
};

// The message names the problem and ends with its 1-based position, e.g.
// "unknown field NAMEX at position 7" (uiPos 6), "missing ) at position 12".
// An expression that ends too early gives "unexpected end of expression"
// (uiPos = the length of the text).
struct CompileError {
  uint32_t uiPos = 0;       // 0-based position in the text where the error was found
  std::string message;      // e.g. "unknown field NAMEX at position 7"
};

struct Program;

// How the comparisons =, !=, <>, #, <, <=, >, >= of a program treat text.
// kPrefix (the default, and what index keys and FOR conditions use): the
// left operand is cut to the length of the right one, so "Lyon" = "Ly" and
// anything = "" hold. kExact: both operands count whole, trailing blanks
// ignored (the shorter is taken as padded with blanks), so "Lyon" = "Ly"
// and "Lyon" = "" are false and "Lyon  " = "Lyon" is true. == is always the
// byte-for-byte comparison of the same length.
enum class TextCompare : uint8_t { kPrefix, kExact };

struct ProgramDeleter {
  void operator()(Program* p) const;
};
using ProgramPtr = std::unique_ptr<Program, ProgramDeleter>;

// Compiles text. On failure returns null and fills err.
ProgramPtr Compile(std::string_view text, const Environment& env, CompileError* err,
                   TextCompare compare = TextCompare::kPrefix);

// Scratch storage for the strings of one evaluation context (one per work area).
// An Evaluate that starts while another one with the same scratch is in
// progress (an Environment::Sync that evaluates a relation) keeps the strings
// of the one in progress valid.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  struct Impl;
  Impl* impl() { return impl_.get(); }
 private:
  std::unique_ptr<Impl> impl_;
};

// Evaluates program against env's current record. On success fills out (a
// string result's text stays valid until the next Evaluate with the same
// scratch) and returns true; on failure (a type mismatch at run time, for
// instance) returns false with a message that ends with the 1-based position
// of the failing operation ("division by zero at position 2").
bool Evaluate(const Program& program, const Environment& env, Scratch& scratch, ValueItem* out,
              std::string* error);

// The original text of a compiled program.
std::string_view ProgramText(const Program& program);

// The host type tag (kTypeString, kTypeDouble, kTypeDate, kTypeLogical) that
// every evaluation of program yields, or kTypeNone when it depends on the
// record (an IIF whose branches have different types).
uint32_t ProgramResultType(const Program& program);

}  // namespace quoril::expr
