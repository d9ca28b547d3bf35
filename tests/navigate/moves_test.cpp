// Go top, go bottom, go to and skip in key order: where each move leaves
// the area over a small table, with and without hidden records, scopes and
// a descending order. Records 1..6 hold CAT ANT BEE DOG BEE EEL, so the key
// order is 2 3 5 1 4 6 (equal keys in the order they were added).
#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

const std::vector<std::string> kKeys = {"CAT", "ANT", "BEE", "DOG", "BEE", "EEL"};
const char kNoBee[] = "KEY <> \"BEE\"";

struct MoveCase {
  const char* name;
  const char* top;      // top scope ("" none)
  const char* bottom;   // bottom scope ("" none)
  bool fDescend;
  const char* hidden;   // see NavigateTest::Hide
  const char* program;  // see NavigateTest::Run
  const char* expected;
};

const MoveCase kCases[] = {
    {"TopAndBottom", "", "", false, "", "top bottom", "2 6"},
    {"ForwardThroughEqualKeys", "", "", false, "", "top skip:1 skip:1 skip:1", "2 3 5 1"},
    {"BackFromTheFirstKeyStaysOnItWithBof", "", "", false, "", "top skip:-1", "2 2b"},
    {"ForwardFromTheLastKeyEnds", "", "", false, "", "bottom skip:1 skip:1", "6 0e 0e"},
    {"BackFromTheEndIsTheLastKey", "", "", false, "", "bottom skip:1 skip:-1", "6 0e 6"},
    {"RawBackThreeFromTheEnd", "", "", false, "", "bottom skip:1 raw:-3", "6 0e 1"},
    {"RawForwardFromTheEndStays", "", "", false, "", "bottom skip:1 raw:1", "6 0e 0e"},
    {"RawPastEitherEnd", "", "", false, "", "top raw:5 top raw:6 bottom raw:-5 bottom raw:-6",
     "2 6 2 0e 6 2 6 0e"},
    {"GotoThenSkipFindsTheRecordByItsKey", "", "", false, "", "goto:5 raw:1 goto:3 raw:1 goto:1 skip:-1",
     "5 1 3 5 1 5"},
    {"RawZeroStays", "", "", false, "", "goto:4 raw:0", "4 4"},
    {"DeletedRecordsAreHidden", "", "", false, "deleted", "top skip:1 skip:-1 skip:-1 bottom skip:-3",
     "3 1 3 3b 6 3"},
    {"FilterHidesTheFirstKey", "", "", false, kNoBee, "top skip:1 skip:1 bottom skip:-4", "2 1 4 6 2b"},
    {"ScopesLimitTopAndBottom", "B", "D", false, "", "top bottom", "3 4"},
    {"SkipsStopAtTheScopes", "B", "D", false, "", "top skip:-1 bottom skip:1 skip:-1 top skip:4",
     "3 3b 4 0e 4 3 0e"},
    {"RawSkipsStopAtTheScopes", "B", "D", false, "", "top raw:-1 bottom raw:2 raw:-2 top raw:3",
     "3 3b 4 0e 1 3 4"},
    {"TopScopeWithoutEqualKeyStandsOnTheFirstKeyInside", "BA", "", false, "", "top skip:1", "3 5"},
    {"BothScopesWithoutEqualTopKey", "BA", "D", false, "", "top skip:-1", "3 3b"},
    {"TopScopeBeyondEveryKeyIsEmpty", "F", "", false, "", "top", "0be"},
    {"BottomScopeWithoutEqualKeyStandsInsideIt", "", "BZ", false, "", "bottom skip:1 top", "5 0e 2"},
    {"BottomScopeBeyondEveryKey", "", "ZZ", false, "", "bottom skip:-1", "6 4"},
    {"EmptyRangeBetweenScopes", "C", "BZ", false, "", "top bottom skip:-1", "0be 0be 0be"},
    {"ScopedBottomPassesHiddenRecords", "", "BZ", false, "deleted", "bottom skip:-1 skip:-1", "3 3b 3b"},
    {"ScopedForwardPassesHiddenRecords", "B", "", false, kNoBee, "top skip:1 skip:1 skip:1", "1 4 6 0e"},
    {"DescendingOrder", "", "", true, "", "top skip:1 skip:1 skip:1 skip:1 bottom skip:-1", "6 4 1 3 5 2 5"},
    {"DescendingScopesRunFromTopToBottomInOrder", "D", "B", true, "",
     "top skip:1 skip:1 skip:1 skip:1 bottom skip:-4", "4 1 3 5 0e 5 4b"},
    {"DescendingBottomScopeWithoutEqualKey", "", "BA", true, "", "bottom skip:1", "5 0e"},
};

class MovesTest : public NavigateTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(MovesTest, LeavesTheAreaWhereTheKeyOrderSays) {
  const MoveCase& c = GetParam();
  NavArea a;
  IndexShape shape;
  shape.fDescend = c.fDescend;
  Build(a, kKeys, shape);
  Hide(a, c.hidden);
  a.Scope(39, c.top);
  a.Scope(40, c.bottom);
  EXPECT_EQ(Run(a, c.program), c.expected) << c.program;
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MovesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST_F(NavigateTest, AnEmptyOrderHasNoFirstOrLastKey) {
  NavArea a;
  Build(a, {});
  EXPECT_EQ(Run(a, "top bottom skip:1 skip:-1 raw:-1"), "0be 0be 0e 0be 0e");
  EXPECT_EQ(Errors(), "");
}

TEST_F(NavigateTest, WithoutAControllingOrderMovesFollowTheRecords) {
  NavArea a;
  ASSERT_EQ(a.CreateTable(Path("t.dbf"), kKeys), 0);
  EXPECT_EQ(Run(a, "top skip:1 bottom skip:-1 raw:1"), "1 2 6 5 6");
}

TEST_F(NavigateTest, AChangedRecordIsWrittenAndFoundUnderItsNewKeyBeforeTheSkip) {
  NavArea a;
  Build(a, kKeys);
  ASSERT_EQ(a.GoTo(2), 0);  // ANT, the first key
  const std::string dab = "DAB";
  ValueItem v = TextItem(dab);
  ASSERT_EQ(a.Call<kSlotPutValue>(1u, static_cast<const ValueItem*>(&v)), 0);
  ASSERT_TRUE(a->fHotBuffer);
  // The skip writes the change first, then moves on from DAB: DOG follows.
  EXPECT_EQ(Run(a, "skip:1 top"), "4 3");
  EXPECT_EQ(Errors(), "");
}

class SharedMovesTest : public NavigateTest, public testing::WithParamInterface<uint32_t> {};

// On a table opened shared every move holds the order's lock only while it
// runs: under the many-readers protocol its read lock, otherwise the host's
// exclusive index lock (counted as a write lock).
TEST_P(SharedMovesTest, EveryMoveTakesAndGivesBackTheLock) {
  NavArea a;
  ASSERT_EQ(a.CreateTable(Path("t.dbf"), {}), 0);
  ASSERT_EQ(a.Call<kSlotClose>(), 0);
  ASSERT_EQ(a.OpenTable(Path("t.dbf"), true), 0);
  IndexShape shape;
  shape.uiFlags = GetParam();
  ASSERT_EQ(a.AddIndex(Path("t.ntx"), shape), 0);
  for (const std::string& key : kKeys) ASSERT_EQ(a.Append(key), 0);
  a.Scope(40, "D");
  const char* program[][2] = {{"top", "2"}, {"skip:2", "5"}, {"raw:-1", "3"}, {"bottom", "4"},
                              {"seek:CAT", "1f"}, {"last:BEE", "5f"}, {"goto:6", "6"}};
  for (const auto& step : program) {
    EXPECT_EQ(Run(a, step[0]), step[1]);
    EXPECT_EQ(a.Order()->uiReadLocks + a.Order()->uiWriteLocks, 0u) << step[0];
  }
  EXPECT_EQ(a.KeyNo(), 0u);  // record 6 lies outside the scope
  EXPECT_EQ(a.KeyCount(), 5u);
  EXPECT_EQ(a.Order()->uiReadLocks + a.Order()->uiWriteLocks, 0u);
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Protocols, SharedMovesTest, testing::Values(kFlagSignature, kFlagSignature | kFlagMultiReader),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return (info.param & kFlagMultiReader) ? "ManyReaders" : "ExclusiveLock";
                         });

}  // namespace
}  // namespace nav_test
