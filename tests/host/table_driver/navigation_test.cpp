// Moves through the parent table driver's method table: GoTo, SkipRaw and
// Skip at and past the ends, and SkipHidden with deleted records under the
// hide setting and with a filter.
#include <vector>

#include "tests/host/table_driver/table_driver_support.h"

namespace td_test {
namespace {

// Moves through a five-record table by way of the area's method slots and compares the position
// fields after the moves. N equals the record number, so a value read back shows which record the
// buffer holds. Records are hidden either by deletion marks under the hide setting or by a filter,
// and GoTop, GoBottom and Skip must pass over them. One test swaps the SkipRaw slot to count
// steps, and one uses an empty table without the fixture.
constexpr uint32_t kRecords = 5;
// With five records this is 6; GoTo with 0, 6 or 999 ends here alike.
constexpr uint32_t kEnd = kRecords + 1;  // ulRecNo at the end position

class NavigationTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    ASSERT_EQ(CreateTable(a_, Path("nav.dbf"), {{"N", 'N', 5, 0}}), 0);
    std::vector<ValueItem> values;
    for (uint32_t i = 1; i <= kRecords; ++i) values.push_back(Number(i));
    ASSERT_EQ(AppendValues(a_, values), 0);
  }

  Status GoTo(uint32_t r) { return CallMethod<kSlotGoTo>(a_.m(), a_.get(), r); }
  Status GoTop() { return CallMethod<kSlotGoTop>(a_.m(), a_.get()); }
  Status GoBottom() { return CallMethod<kSlotGoBottom>(a_.m(), a_.get()); }
  Status Skip(int32_t n) { return CallMethod<kSlotSkip>(a_.m(), a_.get(), n); }
  Status SkipRaw(int32_t n) { return CallMethod<kSlotSkipRaw>(a_.m(), a_.get(), n); }

  // The last mark has no later move to commit it, so GoCold follows the loop. The area is left on
  // the last deleted record, and callers must move before checking a position. A failed ASSERT
  // leaves just this helper, not the test.
  void DeleteRecords(const std::vector<uint32_t>& recs) {
    for (uint32_t r : recs) {
      ASSERT_EQ(GoTo(r), 0);
      ASSERT_EQ(CallMethod<kSlotDeleteRec>(a_.m(), a_.get()), 0);
    }
    ASSERT_EQ(CallMethod<kSlotGoCold>(a_.m(), a_.get()), 0);
  }

  // Installing the filter does not evaluate it for a logical result: "N" is accepted here and
  // fails in GoTop, whose error quotes this text.
  void SetFilter(const char* text) {
    FilterInfo info{CompileIn(a_, text), text};
    ASSERT_EQ(CallMethod<kSlotSetFilter>(a_.m(), a_.get(), &info), 0);
  }

  // ulRecNo, fBof, fEof, and fPositioned consistent with ulRecNo.
  void ExpectAt(uint32_t recNo, bool bof, bool eof) {
    EXPECT_EQ(a_->ulRecNo, recNo);
    EXPECT_EQ(a_->fBof, bof ? 1u : 0u);
    EXPECT_EQ(a_->fEof, eof ? 1u : 0u);
    EXPECT_EQ(a_->fPositioned, recNo == kEnd ? 0u : 1u);
    // Deletion marks leave the count alone: with records 1, 3 and 5 deleted it is still 5.
    EXPECT_EQ(a_->ulRecCount, kRecords);
  }

  Area a_;
};

TEST_F(NavigationTest, GoToStandsOnTheRecordOrAtTheEndPosition) {
  struct Case { uint32_t target, recNo; };
  for (const Case c : {Case{1, 1}, Case{kRecords, kRecords}, Case{0, kEnd}, Case{kEnd, kEnd}, Case{999, kEnd}}) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(GoTo(c.target), 0);
    ExpectAt(c.recNo, false, c.recNo == kEnd);
    if (c.recNo != kEnd) {
      EXPECT_EQ(ValueText(a_, 1), std::to_string(c.recNo));
    }
  }
}

TEST_F(NavigationTest, SkipRawMovesPhysicallyAndStopsAtTheEnds) {
  struct Case { uint32_t start; int32_t n; uint32_t recNo; bool bof; };
  // From 6 by -3 the steps are 5, 4, 3. From 3 by -5 the move stops at 1 and sets fBof; from 3 by
  // 5 it stops at 6 with fEof.
  const Case cases[] = {
      {3, 1, 4, false},    {kRecords, 1, kEnd, false}, {1, -1, 1, true},  {kEnd, -1, kRecords, false},
      {kEnd, 1, kEnd, false}, {kEnd, -3, 3, false},    {3, -5, 1, true},  {3, 5, kEnd, false},
      {3, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << " by " << c.n);
    // GoTo also clears the fBof a previous case left behind.
    ASSERT_EQ(GoTo(c.start), 0);
    ASSERT_EQ(SkipRaw(c.n), 0);
    ExpectAt(c.recNo, c.bof, c.recNo == kEnd);
  }
}

TEST_F(NavigationTest, SkipPassesDeletedRecordsOnlyWhileHidden) {
  DeleteRecords({1, 3, 5});
  SetHide(false);
  ASSERT_EQ(GoTop(), 0);
  ExpectAt(1, false, false);

  SetHide(true);
  ASSERT_EQ(GoTop(), 0);
  ExpectAt(2, false, false);
  EXPECT_EQ(a_->fTop, 1u);
  ASSERT_EQ(Skip(1), 0);
  ExpectAt(4, false, false);
  // Record 5 is deleted, so the step from 4 runs on to the end position.
  ASSERT_EQ(Skip(1), 0);
  ExpectAt(kEnd, false, true);
  ASSERT_EQ(Skip(-1), 0);
  ExpectAt(4, false, false);
  ASSERT_EQ(Skip(-1), 0);
  ExpectAt(2, false, false);
  // Before the first visible record: it stays there with fBof.
  ASSERT_EQ(Skip(-1), 0);
  ExpectAt(2, true, false);
  ASSERT_EQ(GoBottom(), 0);
  ExpectAt(4, false, false);
  EXPECT_EQ(a_->fBottom, 1u);
}

TEST_F(NavigationTest, SkipPassesRecordsTheFilterRejects) {
  SetFilter("N > 2 .AND. N < 5");
  EXPECT_NE(a_->pFilter, 0u);
  ASSERT_EQ(GoTop(), 0);
  ExpectAt(3, false, false);
  // The filter accepts 3 and 4: the first step reaches 4, the second passes 5 and ends at 6.
  ASSERT_EQ(Skip(2), 0);
  ExpectAt(kEnd, false, true);
  ASSERT_EQ(GoBottom(), 0);
  ExpectAt(4, false, false);
  ASSERT_EQ(Skip(-5), 0);
  ExpectAt(3, true, false);

  ASSERT_EQ(CallMethod<kSlotClearFilter>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->pFilter, 0u);
  ASSERT_EQ(GoTop(), 0);
  ExpectAt(1, false, false);
}

TEST_F(NavigationTest, NothingVisibleSetsBothFlags) {
  SetFilter(".F.");
  ASSERT_EQ(GoTop(), 0);
  ExpectAt(kEnd, true, true);
  ASSERT_EQ(GoBottom(), 0);
  ExpectAt(kEnd, true, true);
  ASSERT_EQ(GoTo(2), 0);
  // With no visible record to return to, a backward skip ends at 6 with both flags, not on a
  // record with fBof.
  ASSERT_EQ(Skip(-1), 0);
  ExpectAt(kEnd, true, true);
}

TEST_F(NavigationTest, FilterThatIsNotLogicalIsAnError) {
  SetFilter("N");
  EXPECT_NE(GoTop(), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiGenCode, kGenDataType);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubNotLogical);
  EXPECT_EQ(errors[0].detail, "the filter \"N\" gives a number, not a logical value");
}

// Skip is built on the area's own SkipRaw, so an override (the index
// driver's) decides the order of the steps.
int32_t skipRawCalls = 0;
Status CountingSkipRaw(WorkArea* area, int32_t n) {
  ++skipRawCalls;
  // Calls the parent's table directly; going through the area's slot would call this function
  // again without end.
  return CallMethod<kSlotSkipRaw>(quoril::table::TableDriverMethods(), area, n);
}

TEST_F(NavigationTest, SkipStepsThroughTheAreasSkipRaw) {
  a_->pMethods[kSlotSkipRaw] = AsMethod<kSlotSkipRaw>(CountingSkipRaw);
  ASSERT_EQ(GoTo(1), 0);
  // Reset after GoTo so that the count covers Skip alone: three single steps, not one call with 3.
  skipRawCalls = 0;
  ASSERT_EQ(Skip(3), 0);
  EXPECT_EQ(skipRawCalls, 3);
  ExpectAt(4, false, false);
}

TEST(NavigationEmptyTest, EmptyTableIsAtBothEnds) {
  // Declared before the area, so it is destroyed after it.
  test_support::ScratchDir dir;
  Area a;
  ASSERT_EQ(CreateTable(a, dir / "empty.dbf", {{"C", 'C', 4, 0}}), 0);
  // The end position of an empty table is 0 + 1.
  EXPECT_EQ(a->ulRecNo, 1u);
  EXPECT_EQ(a->fBof, 1u);
  EXPECT_EQ(a->fEof, 1u);
  EXPECT_EQ(a->fPositioned, 0u);
  ASSERT_EQ(CallMethod<kSlotSkip>(a.m(), a.get(), -1), 0);
  EXPECT_EQ(a->fBof, 1u);
  EXPECT_EQ(a->fEof, 1u);
}

}  // namespace
}  // namespace td_test
