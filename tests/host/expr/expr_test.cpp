// Tests of the expression engine (host/expr): tables of expressions with the
// value, type, length and decimals they must give, of compile errors with
// their positions and of run-time errors; then the environment contract
// (aliases and Sync, memo reading, live record buffers) and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/dates.h"
#include "host/expr/expr.h"

using namespace quoril::host;

namespace quoril::expr {
namespace {

using namespace std::string_view_literals;

// An in-memory work area: one record of fixed-width fields (the deleted flag
// first), memo texts by field, and counters of what the engine asked.
class FakeArea : public Environment {
 public:
  // The layout of one field. FindField copies type, len and dec unchanged into the binding, so a
  // row here decides how the engine reads the bytes; name is a bare pointer, and the tables pass
  // string literals, which live as long as the program.
  struct Field {
    const char* name;
    char type;
    uint32_t len;
    uint32_t dec;
  };

  // Lays the fields out back to back from offset 1, because byte 0 is the deleted flag. For MAIN
  // this gives NAME at 1, AMOUNT at 11, COUNT at 21, BORN at 26 and so on up to a record of 81
  // bytes. The loop reads the member fields_, since the parameter has already been moved from.
  FakeArea(std::string alias, std::vector<Field> fields) : alias_(std::move(alias)), fields_(std::move(fields)) {
    uint32_t offset = 1;
    for (const Field& f : fields_) {
      offsets_.push_back(offset);
      offset += f.len;
    }
    record_.assign(offset, ' ');
    // Taken after assign, which allocates the storage. From here on record_ must keep its size: a
    // reallocation would leave buffer_, and through it the compiled programs, pointing at freed
    // memory.
    buffer_ = record_.data();
  }

  // Stores a plain pointer, so the other area must outlive the lookups made through this one. The
  // link runs one way: MAIN can find fields of CUST, while CUST has no link back.
  void Link(const FakeArea* other) { other_ = other; }

  // Stores text in the field: numbers right-aligned, the rest left-aligned,
  // both padded with blanks to the field's width.
  void Set(std::string_view name, std::string_view text) {
    // An unknown name is reported by Index and then treated as field 0, so the bytes of the first
    // field are overwritten in a test that has already failed.
    const size_t i = Index(name);
    const Field& f = fields_[i];
    std::string bytes(f.len, ' ');
    // Text longer than the field loses its tail, for numbers too, so a numeric text must fit the
    // width to keep its value. "1234.50" in the ten-byte AMOUNT has n = 7 and starts at 10 - 7 =
    // 3, giving three blanks and then the digits.
    const size_t n = std::min<size_t>(text.size(), f.len);
    const bool right = f.type == 'N' || f.type == 'F';
    bytes.replace(right ? f.len - n : 0, n, text.substr(0, n));
    // Writes into record_, not through buffer_. After UseBuffer has pointed the area elsewhere, a
    // Set no longer changes what programs read.
    std::memcpy(record_.data() + offsets_[i], bytes.data(), f.len);
  }
  // Keeps the text outside the record, under the field's index, which is the same number FindField
  // puts into the binding and ReadMemo looks up. The field's own ten bytes in the record stay
  // blank.
  void SetMemo(std::string_view name, std::string text) { memos_[Index(name)] = std::move(text); }
  // Fills the storage in place rather than replacing it, so buffer_ stays valid. The blanks cover
  // the deleted flag byte too; the counters, recNo and deleted keep their values.
  void Clear() {
    std::fill(record_.begin(), record_.end(), ' ');
    memos_.clear();
  }
  // Bindings hold the address of buffer_, so programs compiled earlier follow the switch without
  // being compiled again. The area does not own the new buffer: it must be as long as the record
  // and outlive the evaluations that read it.
  void UseBuffer(uint8_t* buffer) { buffer_ = buffer; }
  // Gives direct access to the area's own storage, even when UseBuffer has selected another.
  // Callers may change bytes but must not resize the vector, because buffer_ points into it.
  std::vector<uint8_t>& record() { return record_; }

  // An empty alias means this area; another alias must match this area's or the linked one's.
  // FIELD is not recognised here, so the FIELD->NAME row passes only if the engine deals with that
  // prefix before it asks.
  bool FindField(std::string_view alias, std::string_view name, FieldBinding* out) const override {
    if (!alias.empty() && !SameName(alias, alias_)) {
      // Asks the other area with an empty alias so that it treats the name as its own. The binding
      // then carries that area's this and buffer address, which is how later Sync and ReadMemo
      // calls reach CUST instead of MAIN.
      return other_ != nullptr && SameName(alias, other_->alias_) && other_->FindField("", name, out);
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (!SameName(name, fields_[i].name)) continue;
      *out = FieldBinding{&buffer_, offsets_[i], fields_[i].len, fields_[i].dec, fields_[i].type, this,
                          static_cast<uint32_t>(i)};
      return true;
    }
    return false;
  }
  // The returned view points into the caller's storage, so it holds only until that string is
  // changed or destroyed. A field with no memo text gives an empty string, which the NOTES row on
  // the blank record expects as a length of 0.
  std::string_view ReadMemo(const FieldBinding& field, std::string* storage) const override {
    ++memoReads;
    auto it = memos_.find(field.uiField);
    *storage = it == memos_.end() ? std::string() : it->second;
    return *storage;
  }
  void Sync() const override {
    ++syncs;
    // The exchange empties the member before the call, and the function itself runs from the
    // returned temporary, which lives until the call ends. A hook whose evaluation syncs this area
    // again therefore finds nothing to run.
    if (onSync) std::exchange(onSync, nullptr)();  // once, so that it cannot recurse
  }
  uint32_t RecNo() const override { return recNo; }
  uint32_t RecCount() const override { return recCount; }
  bool Deleted() const override { return deleted; }

  // Answers for RECNO(), RECCOUNT() and DELETED(). The rows of the value table expect exactly
  // these defaults of 7, 100 and false, so changing one means changing its row as well.
  uint32_t recNo = 7;
  uint32_t recCount = 100;
  bool deleted = false;
  // Mutable because Sync and ReadMemo are const in the interface. The counts grow for the life of
  // the area, as Clear leaves them alone; gtest builds a new fixture for each test, so they start
  // at 0 there.
  mutable int syncs = 0;
  mutable int memoReads = 0;
  mutable std::function<void()> onSync;  // runs in the next Sync

 private:
  static bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past it. The casts to unsigned char are needed because toupper is undefined for
    // negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  }
  size_t Index(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (SameName(name, fields_[i].name)) return i;
    }
    // ADD_FAILURE records the failure without leaving the function, so a valid index still has to
    // be returned.
    ADD_FAILURE() << "no field " << name;
    return 0;
  }

  std::string alias_;
  std::vector<Field> fields_;
  // Runs parallel to fields_: entry i is the offset in the record of field i.
  std::vector<uint32_t> offsets_;
  std::vector<uint8_t> record_;
  // The pointer programs read through. Bindings store the address of this member, not its value,
  // so the area must stay where it is while a program bound to it is in use.
  uint8_t* buffer_;
  std::map<uint32_t, std::string> memos_;
  const FakeArea* other_ = nullptr;
};

// The test areas: MAIN with every field type, CUST reached through an alias.
class ExprTest : public ::testing::Test {
 protected:
  // Links the two areas and loads the ordinary record, so a test that never calls UseRecord works
  // on record 0. BINVAL has a type the engine does not support and is there for the compile error
  // that names it.
  ExprTest()
      : main_("MAIN", {{"NAME", 'C', 10, 0},   {"AMOUNT", 'N', 10, 2}, {"COUNT", 'N', 5, 0},
                       {"BORN", 'D', 8, 0},    {"MARRIED", 'L', 1, 0}, {"NOTES", 'M', 10, 0},
                       {"RATE", 'F', 8, 3},    {"BIG", 'N', 20, 0},    {"BINVAL", 'B', 8, 0}}),
        cust_("CUST", {{"CNAME", 'C', 8, 0}, {"CBAL", 'N', 8, 2}, {"CNOTE", 'M', 10, 0}}) {
    main_.Link(&cust_);
    UseRecord(0);
  }

  // 0: ordinary values; 1: every field blank; 2: odd field contents.
  void UseRecord(int which) {
    // Both areas are blanked first so that nothing of an earlier record remains. Record 1 has no
    // branch below: it is simply what this leaves behind. In record 2 the fields not set there,
    // such as NAME, are blank as well.
    main_.Clear();
    cust_.Clear();
    if (which == 0) {
      main_.Set("NAME", "Smith");
      main_.Set("AMOUNT", "1234.50");
      main_.Set("COUNT", "42");
      main_.Set("BORN", "19850315");
      main_.Set("MARRIED", "T");
      main_.SetMemo("NOTES", "Likes tea");
      main_.Set("RATE", "-0.125");
      main_.Set("BIG", "123456789012345");
      cust_.Set("CNAME", "ACME");
      cust_.Set("CBAL", "-12.25");
      cust_.SetMemo("CNOTE", "alias memo");
    } else if (which == 2) {
      // Odd contents still have defined readings, which the value table pins down: "y" is true,
      // "2023XX01" is a blank date, "-.50" is -0.5, the stars read as 0, and "12x4" reads as 12
      // because reading ends at the first character that is not part of a number.
      main_.Set("MARRIED", "y");
      main_.Set("BORN", "2023XX01");
      main_.Set("AMOUNT", "-.50");
      main_.Set("COUNT", "*****");
      main_.Set("RATE", "  12x4");
    }
  }

  // Uses EXPECT because gtest's fatal assertions can stand only in functions returning void. A
  // failed compile is thus recorded and null is returned, and a test that should stop there needs
  // an ASSERT of its own. The program is bound to main_ and, through the link, to cust_.
  ProgramPtr MustCompile(std::string_view text) {
    CompileError err;
    ProgramPtr p = Compile(text, main_, &err);
    EXPECT_NE(p, nullptr) << text << ": " << err.message;
    return p;
  }

  FakeArea main_;
  FakeArea cust_;
  // Shared by the evaluations of one test, including one that runs inside another. The tests look
  // at a result before they start the next unrelated evaluation with it.
  Scratch scratch_;
};

// One row: the expression, the record (see UseRecord), the type letter
// (C N D L), length, decimals, and the value: the text for C, YYYYMMDD or
// blanks for D, "T"/"F" for L, the number for N.
struct ValueCase {
  const char* expr;
  int record;
  // Selects how the test reads the result: C and D compare text, N compares number, and a letter
  // other than C, N and D is handled as L.
  char type;
  uint32_t len;
  uint32_t dec;
  // A view with its own length, because some expected texts contain a zero byte. CHR(0) is written
  // "\0"sv for this reason: without the suffix the literal would be measured up to its first zero
  // and come out empty.
  std::string_view text;
  double number;
};

// The numbers pin down rules that are easy to break. Unary minus binds tighter than power, so
// -2**2 is 4, and power groups from the left, so 2**3**2 is 8 squared, 64. DESCEND replaces a byte
// b by 256 - b modulo 256: "A" (0x41) becomes 0xBF, 1 becomes 0xFF and 0 stays 0. For a date it
// gives the negated day number. IIF evaluates just the chosen branch, which is why 1/0 in the
// other one does no harm.
const ValueCase kValueCases[] = {
    // Fields of every type, names in any case, aliases.
    {"NAME", 0, 'C', 10, 0, "Smith     ", 0},
    {"name", 0, 'C', 10, 0, "Smith     ", 0},
    {"FIELD->NAME", 0, 'C', 10, 0, "Smith     ", 0},
    {"MAIN->NAME", 0, 'C', 10, 0, "Smith     ", 0},
    {"AMOUNT", 0, 'N', 10, 2, "", 1234.5},
    {"COUNT", 0, 'N', 5, 0, "", 42},
    {"RATE", 0, 'N', 8, 3, "", -0.125},
    {"BIG", 0, 'N', 20, 0, "", 123456789012345.0},
    {"BORN", 0, 'D', 8, 0, "19850315", 0},
    {"MARRIED", 0, 'L', 1, 0, "T", 0},
    {"NOTES", 0, 'C', 9, 0, "Likes tea", 0},
    {"CUST->CNAME", 0, 'C', 8, 0, "ACME    ", 0},
    {"cust->cbal", 0, 'N', 8, 2, "", -12.25},
    {"CUST->CNOTE", 0, 'C', 10, 0, "alias memo", 0},
    {"NAME", 1, 'C', 10, 0, "          ", 0},
    {"AMOUNT", 1, 'N', 10, 2, "", 0},
    {"BORN", 1, 'D', 8, 0, "        ", 0},
    {"MARRIED", 1, 'L', 1, 0, "F", 0},
    {"NOTES", 1, 'C', 0, 0, "", 0},
    {"MARRIED", 2, 'L', 1, 0, "T", 0},
    {"BORN", 2, 'D', 8, 0, "        ", 0},
    {"AMOUNT", 2, 'N', 10, 2, "", -0.5},
    {"COUNT", 2, 'N', 5, 0, "", 0},
    {"RATE", 2, 'N', 8, 3, "", 12},
    // Literals.
    {"123", 0, 'N', 10, 0, "", 123},
    {"1.50", 0, 'N', 13, 2, "", 1.5},
    {".5", 0, 'N', 12, 1, "", 0.5},
    {"\"abc\"", 0, 'C', 3, 0, "abc", 0},
    {"'a\"b'", 0, 'C', 3, 0, "a\"b", 0},
    {"[x'y]", 0, 'C', 3, 0, "x'y", 0},
    {"\"\"", 0, 'C', 0, 0, "", 0},
    {".T.", 0, 'L', 1, 0, "T", 0},
    {".f.", 0, 'L', 1, 0, "F", 0},
    {".y.", 0, 'L', 1, 0, "T", 0},
    {".N.", 0, 'L', 1, 0, "F", 0},
    // Arithmetic, precedence, widths.
    {"1+2*3", 0, 'N', 20, 0, "", 7},
    {"(1+2)*3", 0, 'N', 20, 0, "", 9},
    {"-2**2", 0, 'N', 10, 2, "", 4},
    {"2**3**2", 0, 'N', 10, 2, "", 64},
    {"2^3", 0, 'N', 10, 2, "", 8},
    {"7/2", 0, 'N', 10, 2, "", 3.5},
    {"7%3", 0, 'N', 10, 0, "", 1},
    {"-7%3", 0, 'N', 10, 0, "", -1},
    {"AMOUNT+1", 0, 'N', 10, 2, "", 1235.5},
    {"AMOUNT*2", 0, 'N', 20, 2, "", 2469},
    {"COUNT/4", 0, 'N', 10, 2, "", 10.5},
    {"-AMOUNT", 0, 'N', 10, 2, "", -1234.5},
    {"+COUNT", 0, 'N', 5, 0, "", 42},
    {"RATE*RATE", 0, 'N', 16, 6, "", 0.015625},
    {"1 +\t2\n", 0, 'N', 10, 0, "", 3},
    // Strings.
    {"\"ab\"+\"cd\"", 0, 'C', 4, 0, "abcd", 0},
    {"\"ab  \"-\"cd \"", 0, 'C', 7, 0, "abcd   ", 0},
    {"NAME+\"x\"", 0, 'C', 11, 0, "Smith     x", 0},
    {"NAME-\"x\"", 0, 'C', 11, 0, "Smithx     ", 0},
    // Dates.
    {"BORN+1", 0, 'D', 8, 0, "19850316", 0},
    {"1+BORN", 0, 'D', 8, 0, "19850316", 0},
    {"BORN-15", 0, 'D', 8, 0, "19850228", 0},
    {"BORN-CTOD(\"03/01/85\")", 0, 'N', 10, 0, "", 14},
    {"BORN+1", 1, 'D', 8, 0, "        ", 0},
    // Comparisons: the non-exact string rule, exact ==, other kinds.
    {"\"abc\" = \"ab\"", 0, 'L', 1, 0, "T", 0},
    {"\"ab\" = \"abc\"", 0, 'L', 1, 0, "F", 0},
    {"\"abc\" = \"\"", 0, 'L', 1, 0, "T", 0},
    {"\"abc\" == \"abc\"", 0, 'L', 1, 0, "T", 0},
    {"\"abc \" == \"abc\"", 0, 'L', 1, 0, "F", 0},
    {"\"abc\" != \"abd\"", 0, 'L', 1, 0, "T", 0},
    {"\"abc\" <> \"abc\"", 0, 'L', 1, 0, "F", 0},
    {"\"abc\" # \"ab\"", 0, 'L', 1, 0, "F", 0},
    {"\"ab\" < \"abc\"", 0, 'L', 1, 0, "T", 0},
    {"\"abc\" < \"abd\"", 0, 'L', 1, 0, "T", 0},
    {"\"abc\" >= \"ab\"", 0, 'L', 1, 0, "T", 0},
    {"\"abc\" > \"ab\"", 0, 'L', 1, 0, "F", 0},
    {"\"abc\" <= \"ab\"", 0, 'L', 1, 0, "T", 0},
    {"\"b\" > \"abc\"", 0, 'L', 1, 0, "T", 0},
    {"CHR(200) > \"a\"", 0, 'L', 1, 0, "T", 0},
    {"NAME = \"Smi\"", 0, 'L', 1, 0, "T", 0},
    {"NAME == \"Smith\"", 0, 'L', 1, 0, "F", 0},
    {"\"b\" $ \"abc\"", 0, 'L', 1, 0, "T", 0},
    {"\"d\" $ \"abc\"", 0, 'L', 1, 0, "F", 0},
    {"\"\" $ \"abc\"", 0, 'L', 1, 0, "F", 0},
    {"\"tea\" $ NOTES", 0, 'L', 1, 0, "T", 0},
    {"1 < 2", 0, 'L', 1, 0, "T", 0},
    {"2 <= 2", 0, 'L', 1, 0, "T", 0},
    {"AMOUNT > 1234.49", 0, 'L', 1, 0, "T", 0},
    {"BORN > CTOD(\"01/01/80\")", 0, 'L', 1, 0, "T", 0},
    {".T. > .F.", 0, 'L', 1, 0, "T", 0},
    {".T. = .T.", 0, 'L', 1, 0, "T", 0},
    // Logical operators, precedence and short circuit.
    {".NOT. .T.", 0, 'L', 1, 0, "F", 0},
    {"!.F.", 0, 'L', 1, 0, "T", 0},
    {".T. .AND. .F.", 0, 'L', 1, 0, "F", 0},
    {".F. .or. .T.", 0, 'L', 1, 0, "T", 0},
    {".T. .OR. .F. .AND. .F.", 0, 'L', 1, 0, "T", 0},
    {".NOT. 1 = 2", 0, 'L', 1, 0, "T", 0},
    {"COUNT=42.AND.MARRIED", 0, 'L', 1, 0, "T", 0},
    {".F. .AND. 1/0 = 1", 0, 'L', 1, 0, "F", 0},
    {".T. .OR. 1/0 = 1", 0, 'L', 1, 0, "T", 0},
    // String functions.
    {"UPPER(NAME)", 0, 'C', 10, 0, "SMITH     ", 0},
    {"LOWER(\"AbC\xC9\")", 0, 'C', 4, 0, "abc\xC9", 0},
    {"LEFT(NAME, 3)", 0, 'C', 3, 0, "Smi", 0},
    {"LEFT(NAME, -1)", 0, 'C', 0, 0, "", 0},
    {"LEFT(\"ab\", 5)", 0, 'C', 2, 0, "ab", 0},
    {"RIGHT(\"abcdef\", 2)", 0, 'C', 2, 0, "ef", 0},
    {"RIGHT(\"ab\", 5)", 0, 'C', 2, 0, "ab", 0},
    {"SUBSTR(\"abcdef\", 2, 3)", 0, 'C', 3, 0, "bcd", 0},
    {"SUBSTR(\"abcdef\", 3)", 0, 'C', 4, 0, "cdef", 0},
    {"SUBSTR(\"abcdef\", -2)", 0, 'C', 2, 0, "ef", 0},
    {"SUBSTR(\"abcdef\", 0, 2)", 0, 'C', 2, 0, "ab", 0},
    {"SUBSTR(\"abcdef\", 7)", 0, 'C', 0, 0, "", 0},
    {"SUBSTR(\"abcdef\", 2, -1)", 0, 'C', 0, 0, "", 0},
    {"SUBS(\"abc\", 2)", 0, 'C', 2, 0, "bc", 0},
    {"TRIM(NAME)", 0, 'C', 5, 0, "Smith", 0},
    {"RTRIM(\" a \")", 0, 'C', 2, 0, " a", 0},
    {"LTRIM(\"  a \")", 0, 'C', 2, 0, "a ", 0},
    {"ALLTRIM(\"  a b  \")", 0, 'C', 3, 0, "a b", 0},
    {"ALLTRIM(NAME)", 1, 'C', 0, 0, "", 0},
    {"PADR(\"ab\", 4)", 0, 'C', 4, 0, "ab  ", 0},
    {"PADL(\"ab\", 4, \"*\")", 0, 'C', 4, 0, "**ab", 0},
    {"PADC(\"ab\", 5, \"-\")", 0, 'C', 5, 0, "-ab--", 0},
    {"PADR(\"abcdef\", 3)", 0, 'C', 3, 0, "abc", 0},
    {"PADL(\"abcdef\", 3)", 0, 'C', 3, 0, "abc", 0},
    {"PADR(123, 5)", 0, 'C', 5, 0, "123  ", 0},
    {"PADL(AMOUNT, 9)", 0, 'C', 9, 0, "  1234.50", 0},
    {"PADR(BORN, 10)", 0, 'C', 10, 0, "03/15/85  ", 0},
    {"PADR(\"a\", 0)", 0, 'C', 0, 0, "", 0},
    {"SPACE(3)", 0, 'C', 3, 0, "   ", 0},
    {"SPACE(-2)", 0, 'C', 0, 0, "", 0},
    {"REPLICATE(\"ab\", 3)", 0, 'C', 6, 0, "ababab", 0},
    {"REPLICATE(\"\", 2000000000)", 0, 'C', 0, 0, "", 0},
    {"LEN(NAME)", 0, 'N', 10, 0, "", 10},
    {"LEN(TRIM(NAME))", 0, 'N', 10, 0, "", 5},
    {"LEN(NOTES)", 0, 'N', 10, 0, "", 9},
    {"AT(\"th\", NAME)", 0, 'N', 10, 0, "", 4},
    {"AT(\"x\", \"abc\")", 0, 'N', 10, 0, "", 0},
    {"AT(\"\", \"abc\")", 0, 'N', 10, 0, "", 0},
    {"ASC(\"A\")", 0, 'N', 10, 0, "", 65},
    {"ASC(\"\")", 0, 'N', 10, 0, "", 0},
    {"ASC(CHR(200))", 0, 'N', 10, 0, "", 200},
    {"CHR(65)", 0, 'C', 1, 0, "A", 0},
    {"CHR(321)", 0, 'C', 1, 0, "A", 0},
    {"CHR(0)", 0, 'C', 1, 0, "\0"sv, 0},
    // Numeric functions.
    {"STR(123)", 0, 'C', 10, 0, "       123", 0},
    {"STR(AMOUNT)", 0, 'C', 10, 0, "   1234.50", 0},
    {"STR(AMOUNT, 10, 2)", 0, 'C', 10, 0, "   1234.50", 0},
    {"STR(2.675, 5, 2)", 0, 'C', 5, 0, " 2.68", 0},
    {"STR(-2.675, 6, 2)", 0, 'C', 6, 0, " -2.68", 0},
    {"STR(1.005, 4, 2)", 0, 'C', 4, 0, "1.01", 0},
    {"STR(1.5)", 0, 'C', 12, 0, "         1.5", 0},
    {"STR(12345, 3)", 0, 'C', 3, 0, "***", 0},
    {"STR(2.5, 3)", 0, 'C', 3, 0, "  3", 0},
    {"STR(-2.5, 3)", 0, 'C', 3, 0, " -3", 0},
    {"STR(-0.001, 5, 2)", 0, 'C', 5, 0, " 0.00", 0},
    {"STR(1/3, 6, 4)", 0, 'C', 6, 0, "0.3333", 0},
    {"STR(COUNT)", 0, 'C', 5, 0, "   42", 0},
    {"STR(123, 0)", 0, 'C', 10, 0, "       123", 0},
    {"STR(999.996, 6, 2)", 0, 'C', 6, 0, "******", 0},
    {"STR(BIG)", 0, 'C', 20, 0, "     123456789012345", 0},
    {"STR(RATE, 8, 2)", 0, 'C', 8, 0, "   -0.13", 0},
    {"STRZERO(42, 5)", 0, 'C', 5, 0, "00042", 0},
    {"STRZERO(-12, 5)", 0, 'C', 5, 0, "-0012", 0},
    {"STRZERO(COUNT)", 0, 'C', 5, 0, "00042", 0},
    {"STRZERO(1.5, 6, 2)", 0, 'C', 6, 0, "001.50", 0},
    {"STRZ(7, 2)", 0, 'C', 2, 0, "07", 0},
    {"VAL(\"12.50\")", 0, 'N', 13, 2, "", 12.5},
    {"VAL(\"  -3abc\")", 0, 'N', 10, 0, "", -3},
    {"VAL(\"abc\")", 0, 'N', 10, 0, "", 0},
    {"ABS(-3)", 0, 'N', 10, 0, "", 3},
    {"ABS(RATE)", 0, 'N', 8, 3, "", 0.125},
    {"INT(AMOUNT)", 0, 'N', 7, 0, "", 1234},
    {"INT(-2.7)", 0, 'N', 10, 0, "", -2},
    {"ROUND(2.675, 2)", 0, 'N', 13, 2, "", 2.68},
    {"ROUND(1234.5, -2)", 0, 'N', 10, 0, "", 1200},
    {"ROUND(-2.5, 0)", 0, 'N', 10, 0, "", -3},
    {"MIN(1, 2)", 0, 'N', 10, 0, "", 1},
    {"MAX(AMOUNT, 2000)", 0, 'N', 10, 0, "", 2000},
    {"MIN(BORN, CTOD(\"01/01/90\"))", 0, 'D', 8, 0, "19850315", 0},
    {"MAX(BORN, CTOD(\"\"))", 0, 'D', 8, 0, "19850315", 0},
    // Date functions.
    {"DTOS(BORN)", 0, 'C', 8, 0, "19850315", 0},
    {"DTOS(BORN)", 1, 'C', 8, 0, "        ", 0},
    {"DTOC(BORN)", 0, 'C', 8, 0, "03/15/85", 0},
    {"DTOC(BORN)", 1, 'C', 8, 0, "  /  /  ", 0},
    {"CTOD(\"3/5/2024\")", 0, 'D', 8, 0, "20240305", 0},
    {"CTOD(\"12-25-1999\")", 0, 'D', 8, 0, "19991225", 0},
    {"CTOD(\"\")", 0, 'D', 8, 0, "        ", 0},
    {"CTOD(\"02/30/2024\")", 0, 'D', 8, 0, "        ", 0},
    {"CTOD(\"13/01/85\")", 0, 'D', 8, 0, "        ", 0},
    {"CTOD(\"01/02/03x\")", 0, 'D', 8, 0, "        ", 0},
    {"STOD(\"20240229\")", 0, 'D', 8, 0, "20240229", 0},
    {"STOD(\"20230229\")", 0, 'D', 8, 0, "        ", 0},
    {"STOD(\"2023\")", 0, 'D', 8, 0, "        ", 0},
    {"STOD(\"\")", 0, 'D', 8, 0, "        ", 0},
    {"YEAR(BORN)", 0, 'N', 10, 0, "", 1985},
    {"MONTH(BORN)", 0, 'N', 10, 0, "", 3},
    {"DAY(BORN)", 0, 'N', 10, 0, "", 15},
    {"DOW(BORN)", 0, 'N', 10, 0, "", 6},
    {"DOW(STOD(\"20000101\"))", 0, 'N', 10, 0, "", 7},
    {"DOW(STOD(\"20000102\"))", 0, 'N', 10, 0, "", 1},
    {"YEAR(BORN)", 1, 'N', 10, 0, "", 0},
    {"DOW(BORN)", 1, 'N', 10, 0, "", 0},
    // Record functions, EMPTY, IIF, DESCEND.
    {"DELETED()", 0, 'L', 1, 0, "F", 0},
    {"RECNO()", 0, 'N', 10, 0, "", 7},
    {"RECCOUNT()", 0, 'N', 10, 0, "", 100},
    {"EMPTY(NAME)", 0, 'L', 1, 0, "F", 0},
    {"EMPTY(NAME)", 1, 'L', 1, 0, "T", 0},
    {"EMPTY(CHR(9) + CHR(13) + CHR(10))", 0, 'L', 1, 0, "T", 0},
    {"EMPTY(\"\")", 0, 'L', 1, 0, "T", 0},
    {"EMPTY(0)", 0, 'L', 1, 0, "T", 0},
    {"EMPTY(AMOUNT)", 0, 'L', 1, 0, "F", 0},
    {"EMPTY(BORN)", 1, 'L', 1, 0, "T", 0},
    {"EMPTY(.F.)", 0, 'L', 1, 0, "T", 0},
    {"IIF(COUNT > 40, \"big\", \"small\")", 0, 'C', 3, 0, "big", 0},
    {"IF(.F., 1, 2)", 0, 'N', 10, 0, "", 2},
    {"IIF(.T., \"a\", 1)", 0, 'C', 1, 0, "a", 0},
    {"IIF(MARRIED, BORN, CTOD(\"\"))", 0, 'D', 8, 0, "19850315", 0},
    {"IIF(.T., 1, 1/0)", 0, 'N', 10, 0, "", 1},
    {"DESCEND(\"AB\")", 0, 'C', 2, 0, "\xBF\xBE", 0},
    {"DESCEND(CHR(0) + CHR(1) + CHR(255))", 0, 'C', 3, 0, "\0\xFF\x01"sv, 0},
    {"DESCEND(5)", 0, 'N', 10, 0, "", -5},
    {"DESCEND(AMOUNT)", 0, 'N', 10, 2, "", -1234.5},
    {"DESCEND(BORN)", 0, 'N', 10, 0, "", -2446140},
    {"DESCEND(.T.)", 0, 'L', 1, 0, "F", 0},
    {"DESC(NAME) < DESC(\"Smart\")", 0, 'L', 1, 0, "T", 0},
    // TRANSFORM.
    {"TRANSFORM(\"abc\", \"@!\")", 0, 'C', 3, 0, "ABC", 0},
    {"TRANSFORM(\"abcdef\", \"@R XX-XX\")", 0, 'C', 5, 0, "ab-cd", 0},
    {"TRANSFORM(\"abcdef\", \"XX-XX\")", 0, 'C', 5, 0, "ab-de", 0},
    {"TRANSFORM(\"5551234\", \"@R 999-9999\")", 0, 'C', 8, 0, "555-1234", 0},
    {"TRANSFORM(\"ab\", \"!X\")", 0, 'C', 2, 0, "Ab", 0},
    {"TRANSFORM(\"ab\", \"@! XXXX\")", 0, 'C', 4, 0, "AB  ", 0},
    {"TRANSFORM(1234.5, \"999,999.99\")", 0, 'C', 10, 0, "  1,234.50", 0},
    {"TRANSFORM(-1234.5, \"999,999.99\")", 0, 'C', 10, 0, " -1,234.50", 0},
    {"TRANSFORM(123, \"99,999\")", 0, 'C', 6, 0, "   123", 0},
    {"TRANSFORM(-123, \"99,999\")", 0, 'C', 6, 0, "  -123", 0},
    {"TRANSFORM(0.5, \"999.99\")", 0, 'C', 6, 0, "  0.50", 0},
    {"TRANSFORM(.5, \".99\")", 0, 'C', 3, 0, ".50", 0},
    {"TRANSFORM(2.675, \"9.99\")", 0, 'C', 4, 0, "2.68", 0},
    {"TRANSFORM(12345, \"999\")", 0, 'C', 3, 0, "***", 0},
    {"TRANSFORM(-500, \"999.9\")", 0, 'C', 5, 0, "***.*", 0},
    {"TRANSFORM(-5, \"999\")", 0, 'C', 3, 0, " -5", 0},
    {"TRANSFORM(0, \"@Z 9999\")", 0, 'C', 4, 0, "    ", 0},
    {"TRANSFORM(12, \"@Z 9999\")", 0, 'C', 4, 0, "  12", 0},
    {"TRANSFORM(42, \"@B 9999\")", 0, 'C', 4, 0, "42  ", 0},
    {"TRANSFORM(AMOUNT, \"\")", 0, 'C', 10, 0, "   1234.50", 0},
    {"TRANSFORM(BORN, \"\")", 0, 'C', 8, 0, "03/15/85", 0},
    {"TRANSFORM(.T., \"Y\")", 0, 'C', 1, 0, "Y", 0},
    {"TRANSFORM(.F., \"\")", 0, 'C', 1, 0, "F", 0},
    {"TRAN(COUNT, \"9999\")", 0, 'C', 4, 0, "  42", 0},
    // Typical keys.
    {"UPPER(NAME)+DTOS(BORN)", 0, 'C', 18, 0, "SMITH     19850315", 0},
    {"STR(AMOUNT,10,2)+NAME", 0, 'C', 20, 0, "   1234.50Smith     ", 0},
    {"CUST->CNAME+STR(CUST->CBAL,8,2)", 0, 'C', 16, 0, "ACME      -12.25", 0},
};

// ExprTest is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class ValueTableTest : public ExprTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTableTest, GivesTypeLengthDecimalsAndValue) {
  const ValueCase& c = GetParam();
  // Replaces the record 0 that the constructor loaded. It may come before or after compiling,
  // since a program reads the record when it is evaluated.
  UseRecord(c.record);
  ProgramPtr program = MustCompile(c.expr);
  // MustCompile may have returned null, and the program is dereferenced below.
  ASSERT_NE(program, nullptr);
  ValueItem v{};
  std::string error;
  ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, &error)) << c.expr << ": " << error;
  // Lengths follow from the operands. An integer literal counts as 10 wide, and decimals add the
  // point and their digits, so 1.50 is 13. A product adds the widths of both sides: RATE*RATE is 8
  // + 8 = 16.
  EXPECT_EQ(v.uiLen, c.len) << c.expr;
  // Decimals are checked for the other types too, where the rows expect 0. A product adds them, so
  // RATE*RATE has 3 + 3 = 6, while AMOUNT+1 keeps the 2 of AMOUNT.
  EXPECT_EQ(v.uiDec, c.dec) << c.expr;
  switch (c.type) {
    case 'C':
      // Fatal, because the type tells which member of value holds the result; reading text from a
      // number would follow a meaningless pointer.
      ASSERT_EQ(v.uiType, kTypeString) << c.expr;
      EXPECT_EQ(std::string_view(ItemText(v), v.uiLen), c.text) << c.expr;
      // The text is followed by a zero byte that uiLen does not count: "abc" has length 3 and the
      // zero at index 3. Tests that use EXPECT_STREQ on a result depend on it.
      EXPECT_EQ(ItemText(v)[v.uiLen], '\0') << c.expr;
      break;
    case 'N':
      ASSERT_EQ(v.uiType, kTypeDouble) << c.expr;
      EXPECT_DOUBLE_EQ(v.value.dNumber, c.number) << c.expr;
      break;
    case 'D': {
      ASSERT_EQ(v.uiType, kTypeDate) << c.expr;
      char text[8];
      // The buffer has room for eight characters and no terminator, so the view below gives its
      // length explicitly. A blank date comes out as eight blanks, as the rows for it expect.
      Text8FromDayNumber(static_cast<uint32_t>(v.value.uData), text);
      EXPECT_EQ(std::string_view(text, 8), c.text) << c.expr;
      break;
    }
    default:
      ASSERT_EQ(v.uiType, kTypeLogical) << c.expr;
      EXPECT_EQ(v.value.uData != 0, c.text == "T") << c.expr;
      break;
  }
}

// Makes a separate test of each row, named by its index in the table. Inserting a row in the
// middle therefore renumbers the ones after it, which matters to saved test filters.
INSTANTIATE_TEST_SUITE_P(Expressions, ValueTableTest, ::testing::ValuesIn(kValueCases));

// "1+1+...+1" with `terms` ones.
std::string Chain(int terms) {
  // The text has 2 * terms - 1 characters, with the plus signs at the odd indexes. In Chain(1001)
  // the last plus is at index 1999, the position its compile error row expects.
  std::string s = "1";
  for (int i = 1; i < terms; ++i) s += "+1";
  return s;
}

// One row: the text, the 0-based position (compile errors) and the message.
struct ErrorCase {
  // A string rather than a literal, because the rows that test the limits build their text with
  // repetition and Chain.
  std::string text;
  // Counts from 0, while the message counts from 1, so a row with 5 here says "position 6". The
  // run-time rows leave it at 0 because their test compares the message alone.
  uint32_t pos;
  const char* message;
};

// The position names the part at fault: the operator for mismatched operands, the argument for a
// wrong argument type, the function name for a wrong number of arguments, and the end of the text
// for a missing parenthesis there. UPPER(NAME has 10 characters, hence 10. An unexpected end sets
// the position but leaves it out of the message. With 201 opening parentheses the one at index 200
// is refused, as 200 is the limit.
const ErrorCase kCompileErrors[] = {
    {"NAMEX", 0, "unknown field NAMEX at position 1"},
    {"UPPER(NAMEX)", 6, "unknown field NAMEX at position 7"},
    {"CUST->NOPE", 0, "unknown field CUST->NOPE at position 1"},
    {"NOAREA->NAME", 0, "unknown field NOAREA->NAME at position 1"},
    {"CUST->", 6, "missing field name after -> at position 7"},
    {"BINVAL", 0, "field BINVAL has unsupported type 'B' at position 1"},
    {"FOO(1)", 0, "unknown function FOO at position 1"},
    {"SUB(\"a\", 1)", 0, "unknown function SUB at position 1"},
    {"UPPER(NAME", 10, "missing ) at position 11"},
    {"(1+2", 4, "missing ) at position 5"},
    {"SUBSTR(NAME, 1 2)", 15, "missing ) at position 16"},
    {"NAME +", 6, "unexpected end of expression"},
    {"", 0, "unexpected end of expression"},
    {"1 2", 2, "unexpected '2' at position 3"},
    {"UPPER(,)", 6, "unexpected ',' at position 7"},
    {"\"abc", 0, "unterminated string at position 1"},
    {"NAME & 1", 5, "invalid character '&' at position 6"},
    {"1 .XOR. 2", 2, "unknown operator .XOR. at position 3"},
    {"NAME + 1", 5, "type mismatch: character + number at position 6"},
    {"BORN + BORN", 5, "type mismatch: date + date at position 6"},
    {"\"a\" = 1", 4, "type mismatch: character = number at position 5"},
    {"AMOUNT $ NAME", 7, "type mismatch: number $ character at position 8"},
    {"MARRIED .AND. 1", 8, "type mismatch: logical .AND. number at position 9"},
    {".NOT. 1", 0, "type mismatch: .NOT. number at position 1"},
    {"-NAME", 0, "type mismatch: - character at position 1"},
    {"UPPER(1)", 6, "argument 1 of UPPER must be character, not number at position 7"},
    {"SUBSTR(NAME, \"1\")", 13, "argument 2 of SUBSTR must be number, not character at position 14"},
    {"IIF(1, 2, 3)", 4, "argument 1 of IIF must be logical, not number at position 5"},
    {"PADR(.T., 3)", 5, "argument 1 of PADR must be character, number or date, not logical at position 6"},
    {"MAX(1, BORN)", 0, "arguments of different types to MAX at position 1"},
    {"SUBSTR(NAME)", 0, "wrong number of arguments to SUBSTR (2 or 3 expected) at position 1"},
    {"UPPER(NAME, 1)", 0, "wrong number of arguments to UPPER (1 expected) at position 1"},
    {"DATE(1)", 0, "wrong number of arguments to DATE (none expected) at position 1"},
    {"STR(1,2,3,4)", 0, "wrong number of arguments to STR (1 to 3 expected) at position 1"},
    {"1 + 1e999", 5, "unexpected 'e999' at position 6"},
    {std::string(400, '9'), 0, "number too large at position 1"},
    {std::string(201, '(') + "1" + std::string(201, ')'), 200, "expression nested too deeply at position 201"},
    {std::string(201, '-') + "1", 200, "expression nested too deeply at position 201"},
    {Chain(1001), 1999, "expression too deep at position 2000"},
};

class CompileErrorTest : public ExprTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CompileErrorTest, NamesProblemAndPosition) {
  const ErrorCase& c = GetParam();
  CompileError err;
  // The compiler must return null as well as fill in the error, since callers tell success from
  // failure by the pointer.
  EXPECT_EQ(Compile(c.text, main_, &err), nullptr) << c.text;
  EXPECT_EQ(err.message, c.message) << c.text;
  EXPECT_EQ(err.uiPos, c.pos) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Expressions, CompileErrorTest, ::testing::ValuesIn(kCompileErrors));

// These expressions compile and fail when evaluated. Either SPACE(40000) is within 65535 bytes,
// but joining them makes 80000, so the error is placed at the plus. An IIF whose branches differ
// in type has no type at compile time; record 0 has MARRIED true, so the first row of that kind
// meets "a" + 1 and fails only then.
const ErrorCase kRuntimeErrors[] = {
    {"1/0", 0, "division by zero at position 2"},
    {"COUNT % 0", 0, "division by zero at position 7"},
    {"10 ** 400", 0, "numeric overflow at position 4"},
    {"BORN + 3000000", 0, "date out of range at position 6"},
    {"REPLICATE(\"ab\", 40000)", 0, "REPLICATE result longer than 65535 bytes at position 1"},
    {"SPACE(70000)", 0, "SPACE result longer than 65535 bytes at position 1"},
    {"PADR(\"a\", 70000)", 0, "padding result longer than 65535 bytes at position 1"},
    {"STR(1, 70000)", 0, "STR result longer than 65535 bytes at position 1"},
    {"SPACE(40000) + SPACE(40000)", 0, "concatenation result longer than 65535 bytes at position 14"},
    {"IIF(MARRIED, \"a\", 1) + 1", 0, "type mismatch: character + number at position 22"},
    {"UPPER(IIF(MARRIED, 1, \"a\"))", 0, "argument 1 of UPPER must be character, not number at position 7"},
    {"IIF(MARRIED, 1, \"a\") > \"b\"", 0, "type mismatch: number > character at position 22"},
};

class RuntimeErrorTest : public ExprTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RuntimeErrorTest, EvaluateFailsWithMessage) {
  const ErrorCase& c = GetParam();
  // Compiling has to succeed here: a program refused at this point would mean the problem is now
  // found earlier, and the row belongs in the compile error table.
  ProgramPtr program = MustCompile(c.text);
  ASSERT_NE(program, nullptr);
  ValueItem v{};
  std::string error;
  EXPECT_FALSE(Evaluate(*program, main_, scratch_, &v, &error)) << c.text;
  EXPECT_EQ(error, c.message) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Expressions, RuntimeErrorTest, ::testing::ValuesIn(kRuntimeErrors));

// The accepting side of the limits: 200 parentheses and 1000 terms pass, while the compile error
// table holds 201 and 1001. A change of either limit has to touch both places.
TEST_F(ExprTest, NestingUpToTheLimitCompiles) {
  MustCompile(std::string(200, '(') + "1" + std::string(200, ')'));
  ProgramPtr program = MustCompile(Chain(1000));
  ValueItem v{};
  // A null error pointer is allowed when the caller does not want the message. The tests from here
  // on use this often.
  ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
  EXPECT_EQ(v.value.dNumber, 1000);
}

TEST_F(ExprTest, ForeignFieldsSyncTheirAreaOwnFieldsDoNot) {
  ProgramPtr own = MustCompile("NAME+NOTES");
  ProgramPtr foreign = MustCompile("CUST->CNAME+CUST->CNOTE");
  ValueItem v{};
  ASSERT_TRUE(Evaluate(*own, main_, scratch_, &v, nullptr));
  // Covers the memo field too: reading NOTES of the program's own area asks for no Sync either.
  EXPECT_EQ(main_.syncs + cust_.syncs, 0);
  ASSERT_TRUE(Evaluate(*foreign, main_, scratch_, &v, nullptr));
  // One Sync for each field reference, not one for the area: CNAME and CNOTE make two.
  EXPECT_EQ(cust_.syncs, 2);
  EXPECT_EQ(main_.syncs, 0);
  EXPECT_EQ(cust_.memoReads, 1);  // the memo is read through its own area
}

// A Sync that resolves a relation may evaluate with the same scratch while an
// evaluation is in progress; the strings (arena and memo) of the outer one
// must survive it.
TEST_F(ExprTest, EvaluationNestedInSyncKeepsTheOuterStrings) {
  // When CUST syncs, the memo text of NOTES and the arena text of UPPER(NAME)
  // are still waiting to be concatenated.
  ProgramPtr outer = MustCompile("NOTES + (UPPER(NAME) + CUST->CNAME)");
  // Needs both kinds of string storage, a memo text and twenty bytes built by REPLICATE, so it
  // would overwrite either kind held by the outer evaluation if the two shared space. Its CNOTE
  // syncs CUST once more, when the hook is already cleared.
  ProgramPtr inner = MustCompile("CUST->CNOTE + REPLICATE(\"x\", 20)");
  ValueItem v{};
  ASSERT_TRUE(Evaluate(*outer, main_, scratch_, &v, nullptr));  // the arena now has a block to reuse
  ValueItem innerValue{};
  bool innerOk = false;
  // Captures by reference, so inner, innerValue and innerOk must live until the hook has run,
  // which happens within the next evaluation of outer. It is set after the first evaluation
  // because that one would have used it up.
  cust_.onSync = [&] { innerOk = Evaluate(*inner, main_, scratch_, &innerValue, nullptr); };
  ASSERT_TRUE(Evaluate(*outer, main_, scratch_, &v, nullptr));
  // Shows that the hook really ran and succeeded; without this the outer text could be right
  // merely because nothing was nested.
  ASSERT_TRUE(innerOk);
  // 9 + 10 + 8 = 27 bytes. Had the inner evaluation reused the outer one's space, the memo or the
  // upper-case name would hold its bytes instead.
  EXPECT_EQ(std::string_view(ItemText(v), v.uiLen), "Likes teaSMITH     ACME    ");
  // The inner result must also outlast the rest of the outer evaluation. Its first ten bytes are
  // the memo text; the x characters follow.
  EXPECT_EQ(std::string_view(ItemText(innerValue), 10), "alias memo");
}

TEST_F(ExprTest, ReadsTheLiveRecordBuffer) {
  ProgramPtr program = MustCompile("UPPER(NAME)");
  ValueItem v{};
  // Set after compiling, so a program that had captured the field's contents at compile time would
  // fail here.
  main_.Set("NAME", "jones");
  ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
  EXPECT_STREQ(ItemText(v), "JONES     ");
  // The area moves to another buffer (the binding holds the pointer's address).
  std::vector<uint8_t> other = main_.record();
  // NAME starts at byte 1, after the deleted flag. Ten characters are copied without the
  // terminator, so the next field stays as it was.
  std::memcpy(other.data() + 1, "brown     ", 10);
  main_.UseBuffer(other.data());
  ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
  EXPECT_STREQ(ItemText(v), "BROWN     ");
}

TEST_F(ExprTest, StringResultIsACopyWithExactLengthAndEmbeddedZeros) {
  main_.record()[1 + 2] = '\0';  // NAME = "Sm\0th     "
  ProgramPtr program = MustCompile("NAME");
  ValueItem v{};
  ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
  EXPECT_EQ(v.uiLen, 10u);
  // Eleven bytes: the ten of the field, with the zero among them, and the terminator. A result
  // measured by searching for a zero would end after "Sm".
  EXPECT_EQ(std::string_view(ItemText(v), 11), "Sm\0th     \0"sv);
  // A pointer into the record would show the right bytes now but change with the next record, so
  // the address itself is compared.
  EXPECT_NE(reinterpret_cast<const uint8_t*>(ItemText(v)), main_.record().data() + 1);
}

TEST_F(ExprTest, ResultTypeAndTextOfAProgram) {
  EXPECT_EQ(ProgramResultType(*MustCompile("NAME")), kTypeString);
  EXPECT_EQ(ProgramResultType(*MustCompile("AMOUNT*2")), kTypeDouble);
  EXPECT_EQ(ProgramResultType(*MustCompile("BORN+1")), kTypeDate);
  EXPECT_EQ(ProgramResultType(*MustCompile("COUNT>1")), kTypeLogical);
  // The branches differ in type, so the type is known only when the condition has been evaluated.
  // Such programs get their operand checks at run time.
  EXPECT_EQ(ProgramResultType(*MustCompile("IIF(MARRIED, 1, \"a\")")), kTypeNone);
  // The source text is kept as given, with its lower case and the trailing blank.
  EXPECT_EQ(ProgramText(*MustCompile("upper(name) ")), "upper(name) ");
}

TEST_F(ExprTest, DateIsTodayAndRecordFunctionsFollowTheArea) {
  ProgramPtr program = MustCompile("DTOS(DATE())+IIF(DELETED(),\"D\",\"-\")+STR(RECNO(),3)");
  // Changed after compiling, so the record functions must ask the area during evaluation.
  main_.deleted = true;
  main_.recNo = 12;
  const time_t now = time(nullptr);
  tm local{};
  // Local time, not UTC, because DATE() is compared with the local calendar day. The tm fields
  // count years from 1900 and months from 0, hence the adjustments below.
  localtime_r(&now, &local);
  char today[9];
  Text8FromDayNumber(DayNumberFromCivil(local.tm_year + 1900, static_cast<uint32_t>(local.tm_mon + 1),
                                        static_cast<uint32_t>(local.tm_mday)),
                     today);
  ValueItem v{};
  ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
  // Eight digits of the date, "D" because the record is now deleted, and 12 padded to three
  // places, which puts a blank before it.
  EXPECT_EQ(std::string_view(ItemText(v), v.uiLen), std::string(today, 8) + "D 12");
}

// STR and ROUND round the decimal digits the number was written with: every
// value k/1000 rounds to two decimals as integer arithmetic says.
TEST_F(ExprTest, RoundsHalfAwayFromZeroOnDecimalDigits) {
  ProgramPtr str = MustCompile("STR(RATE, 8, 2)");
  ProgramPtr round = MustCompile("ROUND(RATE, 2)");
  for (int k = -9999; k <= 9999; k += 1) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%03d", k / 1000, std::abs(k % 1000));
    // For k from -999 to -1 the quotient k / 1000 is 0 and loses the sign, so the text is written
    // again with it: -5 becomes "-0.005".
    if (k < 0 && k > -1000) std::snprintf(text, sizeof text, "-0.%03d", -k);
    main_.Set("RATE", text);
    // Adding 5 before dividing by 10 rounds halves up on the absolute value, and the sign is put
    // back afterwards. 2675 gives 268, so 2.68; -5 gives -1, so -0.01; -4 gives 0, so "0.00"
    // without a minus. For 1005 it gives 101, though the double for 1.005 lies slightly below the
    // half and printf would print 1.00.
    const int hundredths = (std::abs(k) + 5) / 10 * (k < 0 ? -1 : 1);
    char want[16];
    // The sign is printed separately because hundredths / 100 would drop it for values between -1
    // and 0.
    std::snprintf(want, sizeof want, "%s%d.%02d", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100,
                  std::abs(hundredths) % 100);
    char padded[16];
    std::snprintf(padded, sizeof padded, "%8s", want);
    ValueItem v{};
    ASSERT_TRUE(Evaluate(*str, main_, scratch_, &v, nullptr));
    ASSERT_STREQ(ItemText(v), padded) << text;
    ASSERT_TRUE(Evaluate(*round, main_, scratch_, &v, nullptr));
    // Exact equality: ROUND must return the very double that the rounded decimal text reads as,
    // not one near it.
    ASSERT_EQ(v.value.dNumber, std::strtod(want, nullptr)) << text;
  }
}

// Away from rounding ties, STR gives what printf gives for the same double.
TEST_F(ExprTest, RoundingAwayFromTiesMatchesPrintf) {
  ProgramPtr programs[6];
  // One program for each count of decimals, compiled once instead of in each of the 20000 rounds.
  for (int dec = 0; dec < 6; ++dec) programs[dec] = MustCompile("STR(BIG, 20, " + std::to_string(dec) + ")");
  uint64_t seed = 42;
  for (int i = 0; i < 20000; ++i) {
    // A generator with a fixed seed, so a failure repeats on the next run. The arithmetic is
    // unsigned, where wrapping around is defined.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The shift leaves 53 bits, which fit a positive int64_t, and the remainder and division give
    // values from 0 to just under 2000000 with six decimals. As text that is at most 14
    // characters, well within BIG.
    const double x = static_cast<double>(static_cast<int64_t>(seed >> 11) % 2000000000000) / 1e6;
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", x);
    main_.Set("BIG", text);
    // Read back from the text, not taken from x, because the text is what the field holds and the
    // engine reads.
    const double value = std::strtod(text, nullptr);
    const int dec = i % 6;
    const double scaled = std::fabs(value) * std::pow(10.0, dec);
    // Drops values whose scaled fraction is within 0.001 of a half. 12.345 with 2 decimals scales
    // to 1234.5 and is skipped, since printf decides by the binary value and STR by the digits.
    // The margin is far wider than the spacing of doubles at the largest scaled value, about 2e11.
    if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-3) continue;  // a tie: decided by the digits
    char want[32];
    std::snprintf(want, sizeof want, "%20.*f", dec, value);
    if (std::strtod(want, nullptr) == 0) std::snprintf(want, sizeof want, "%20.*f", dec, 0.0);  // no "-0"
    ValueItem v{};
    ASSERT_TRUE(Evaluate(*programs[dec], main_, scratch_, &v, nullptr));
    ASSERT_STREQ(ItemText(v), want) << text << " with " << dec << " decimals";
  }
}

// Long numeric field texts read exactly as the C library reads them.
TEST_F(ExprTest, NumericFieldsReadLikeStrtod) {
  // Chosen to need more digits than a double holds: 9007199254740993 is 2^53 + 1, which has no
  // double of its own. None is longer than the 20 bytes of BIG, so Set cuts nothing. BIG is
  // declared without decimals, yet decimals present in the text still count.
  const char* texts[] = {"9007199254740993", "12345678901234567890", "0.100000000000000005",
                         "-9999999999999999999", "123456789.123456789"};
  ProgramPtr program = MustCompile("BIG");
  for (const char* text : texts) {
    main_.Set("BIG", text);
    ValueItem v{};
    ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
    // Compared exactly, because an error in the last bit is what this test looks for.
    EXPECT_EQ(v.value.dNumber, std::strtod(text, nullptr)) << text;
  }
}

// TextCompare::kExact: both operands whole, the shorter as if padded with
// blanks; == stays byte for byte. Each row: the expression, its value
// compiled with the default (prefix) comparison, and with the exact one.
TEST_F(ExprTest, ExactTextCompareIgnoresOnlyTrailingBlanks) {
  // With the prefix rule 'Lyon' = 'Ly' holds because the left side begins with the right one, and
  // for the same reason <> and > are false. Padding 'Ly' to "Ly  " makes them differ, and "o"
  // sorts above a blank. In the CHR(1) row the blank added to 'AB' (32) is compared with the byte
  // 1, so the shorter text is the greater.
  const struct {
    const char* expr;
    bool prefix, exact;
  } cases[] = {
      {"'Lyon' = 'Ly'", true, false},     {"'Ly' = 'Lyon'", false, false},
      {"'Lyon  ' = 'Lyon'", true, true},  {"'Lyon' = 'Lyon  '", false, true},
      {"'abc' = ''", true, false},        {"'' = ''", true, true},
      {"'Lyon' <> 'Ly'", false, true},    {"'Lyon' > 'Ly'", false, true},
      {"'AB' > 'AB' + CHR(1)", false, true},  // a byte below the blank sorts first
      {"'Lyon' == 'Lyon  '", false, false}, {"'Lyon' >= 'Lz'", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    for (const TextCompare compare : {TextCompare::kPrefix, TextCompare::kExact}) {
      CompileError err;
      // The rule is fixed when compiling: Evaluate takes no such argument, so the same text needs
      // two programs to be compared both ways.
      ProgramPtr program = Compile(c.expr, main_, &err, compare);
      ASSERT_NE(program, nullptr) << err.message;
      ValueItem v{};
      ASSERT_TRUE(Evaluate(*program, main_, scratch_, &v, nullptr));
      EXPECT_EQ(v.value.uData != 0, compare == TextCompare::kExact ? c.exact : c.prefix);
    }
  }
}

}  // namespace
}  // namespace quoril::expr
