// Compile and EvalBlock through the parent table driver's method table: the
// results' type, length and decimals, the errors raised for text that does
// not compile and for evaluations that fail, the reference the area holds
// on its compiled value, and programs that outlive the table they read.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "abi/host_services.h"
#include "host/dates.h"
#include "host/items.h"
#include "tests/host/table_driver/table_driver_support.h"

using namespace quoril::host;

namespace td_test {
namespace {

// Gives each test an open table with the alias PEOPLE and a single record, covering text, number,
// date, logical and memo fields. ACTIVE is never assigned, and one of the failure cases depends on
// that.
class ExpressionsTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    ASSERT_EQ(CreateTable(a_, Path("people.dbf"),
                          {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                           {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}},
                          "PEOPLE"),
              0);
    ASSERT_EQ(AppendValues(a_, {Text("Ada")}), 0);
    const ValueItem amount = Number(12.5);
    const ValueItem born = Date(DayNumberFromCivil(1990, 7, 14));
    const ValueItem notes = Text("memo text");
    // Fields are addressed by their position counted from 1, so 2, 3 and 5 are AMOUNT, BORN and
    // NOTES. Reordering the field list above means changing these numbers too.
    ASSERT_EQ(CallMethod<kSlotPutValue>(a_.m(), a_.get(), 2u, &amount), 0);
    ASSERT_EQ(CallMethod<kSlotPutValue>(a_.m(), a_.get(), 3u, &born), 0);
    ASSERT_EQ(CallMethod<kSlotPutValue>(a_.m(), a_.get(), 5u, &notes), 0);
    ASSERT_EQ(CallMethod<kSlotGoCold>(a_.m(), a_.get()), 0);
  }

  // Evaluates the value it is given, not whatever the area compiled last, so tests can pass an
  // older program or a value that is no program at all. A nonzero status means failure; on success
  // the result is in the area's valResult.
  Status Eval(const HostValue& v) { return CallMethod<kSlotEvalBlock>(a_.m(), a_.get(), &v); }

  Area a_;
};

TEST_F(ExpressionsTest, ResultsCarryTypeLengthAndDecimals) {
  struct Case { const char* text; uint32_t type, len, dec; const char* str; double num; };
  // A character field gives its full padded width, so NAME has length 10, while TRIM(NAME) + '!'
  // has 4. A memo gives the length of its text, 9, not the field width of 10. AMOUNT takes its 8
  // and 2 from the field definition.
  const Case cases[] = {
      {"NAME", kTypeString, 10, 0, "Ada       ", 0},
      {"people->NAME", kTypeString, 10, 0, "Ada       ", 0},
      {"TRIM(NAME) + '!'", kTypeString, 4, 0, "Ada!", 0},
      {"NOTES", kTypeString, 9, 0, "memo text", 0},
      {"AMOUNT", kTypeDouble, 8, 2, nullptr, 12.5},
      {"BORN", kTypeDate, 8, 0, nullptr, 0},
      {"ACTIVE", kTypeLogical, 1, 0, nullptr, 0},
      {"RECNO()", kTypeDouble, 10, 0, nullptr, 1},
      {"DELETED()", kTypeLogical, 1, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HostValue code = CompileIn(a_, c.text);
    EXPECT_EQ(code.uiType, kTypeCode);
    ASSERT_EQ(Eval(code), 0);
    const ValueItem& r = a_->valResult;
    EXPECT_EQ(r.uiType, c.type);
    EXPECT_EQ(r.uiLen, c.len);
    EXPECT_EQ(r.uiDec, c.dec);
    // Values are compared for strings and numbers only; the date and logical rows check just type,
    // length and decimals.
    if (c.str != nullptr) {
      EXPECT_EQ(std::string(ItemText(r), r.uiLen), c.str);
    } else if (c.type == kTypeDouble) {
      EXPECT_EQ(r.value.dNumber, c.num);
    }
  }
}

TEST_F(ExpressionsTest, TextThatDoesNotCompileRaisesSyntaxWithPosition) {
  const HostValue before = CompileIn(a_, "NAME");
  EXPECT_NE(CallMethod<kSlotCompile>(a_.m(), a_.get(), "NAME + NAMEX"), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiGenCode, kGenSyntax);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubCompile);
  // Positions count from 1: "NAME + " takes up seven characters, so NAMEX starts at 8.
  EXPECT_EQ(errors[0].detail, "unknown field NAMEX at position 8 in \"NAME + NAMEX\"");
  EXPECT_EQ(a_->valCompiled.uData, before.uData);  // the previous program stays
}

TEST_F(ExpressionsTest, FailedEvaluationsRaiseDataTypeAndKeepTheResult) {
  // Puts a known number, 12.5, into the result first, so that each failing evaluation below can be
  // shown to leave it alone.
  ASSERT_EQ(Eval(CompileIn(a_, "AMOUNT")), 0);
  const ValueItem kept = a_->valResult;
  struct Case { HostValue value; uint32_t sub; const char* detail; };
  // The first row compiles because the branch IIF takes is not known until it runs. With ACTIVE
  // unset it yields 'x', and adding 1 to that fails; a true ACTIVE would give 1 + 1. The other
  // rows never reach a program: one has the code type with a zero handle, two have another type.
  const Case cases[] = {
      // string + number, found at run time
      {CompileIn(a_, "IIF(ACTIVE, 1, 'x') + 1"), kTdSubEvaluate, "type mismatch"},
      {HostValue{0, kTypeCode}, kTdSubNotCode, "the compiled expression holds no program"},
      {HostValue{1, kTypeInteger}, kTdSubNotCode, "a number is not a compiled expression"},
      {HostValue{1, kTypeLogical}, kTdSubNotCode, "a logical value is not a compiled expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_NE(Eval(c.value), 0);
    const std::vector<HostError> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].uiGenCode, kGenDataType);
    EXPECT_EQ(errors[0].uiSubCode, c.sub);
    EXPECT_THAT(errors[0].detail, testing::HasSubstr(c.detail));
    EXPECT_EQ(a_->valResult.uiType, kept.uiType);
    EXPECT_EQ(a_->valResult.value.dNumber, kept.value.dNumber);
  }
}

TEST_F(ExpressionsTest, TheAreaHoldsOneReferenceOnItsCompiledValue) {
  const size_t baseline = RegisteredItemCount();
  HostValue first = CompileIn(a_, "NAME");
  EXPECT_EQ(ItemRefCount(first.uData), 1u);
  // Raises the count to 2. Without this hold, the next compile would drop the area's reference,
  // the only one, and first would no longer be usable.
  RtItemHold(&first, 1, 1);  // a user of the program, as the index driver is
  HostValue second = CompileIn(a_, "AMOUNT");
  EXPECT_NE(second.uData, first.uData);
  EXPECT_EQ(ItemRefCount(first.uData), 1u);  // the area let go of it
  ASSERT_EQ(Eval(first), 0);                 // still alive for its holder
  EXPECT_EQ(std::string(ItemText(a_->valResult), 3), "Ada");
  RtItemRelease(&first);
  // Only second is left, held by the area, and closing the area then releases it, which brings the
  // count back to the baseline.
  EXPECT_EQ(RegisteredItemCount(), baseline + 1);
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  EXPECT_EQ(RegisteredItemCount(), baseline);
  EXPECT_EQ(a_->valCompiled.uData, 0u);
}

TEST_F(ExpressionsTest, AProgramReadingAClosedAreaFailsCleanly) {
  Area other;
  ASSERT_EQ(CreateTable(other, Path("other.dbf"), {{"CODE", 'C', 3, 0}}, "OTHER"), 0);
  ASSERT_EQ(AppendValues(other, {Text("abc")}), 0);
  // The program is compiled in a_ but also reads the other area through its alias, so it depends
  // on a table that can close while a_ stays open.
  HostValue code = CompileIn(a_, "NAME + other->CODE");
  RtItemHold(&code, 1, 1);
  ASSERT_EQ(Eval(code), 0);
  EXPECT_EQ(std::string(ItemText(a_->valResult), a_->valResult.uiLen), "Ada       abc");

  ASSERT_EQ(CallMethod<kSlotClose>(other.m(), other.get()), 0);
  EXPECT_NE(Eval(code), 0);
  // Reopened with another layout: the program stays bound to the closed table.
  ASSERT_EQ(CreateTable(other, Path("wide.dbf"), {{"X", 'C', 1, 0}, {"CODE", 'C', 1, 0}}, "OTHER"), 0);
  // The alias OTHER exists again, but CODE is now the second field and one character wide, where
  // the program was compiled against a first field of three. Finding the alias again must not be
  // enough to make it run.
  EXPECT_NE(Eval(code), 0);
  // Errors pile up until taken, so this one call returns those of both failed evaluations.
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubNoTable);
  EXPECT_EQ(errors[1].uiSubCode, kTdSubNoTable);
  // Gives back the test's own hold; the area keeps its separate reference.
  RtItemRelease(&code);
}

}  // namespace
}  // namespace td_test
