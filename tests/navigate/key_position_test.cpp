// Key numbers and key counts, with and without scopes and hidden records,
// asked through the order-information queries (codes 3 and 26). Records
// 1..6 hold CAT ANT BEE DOG BEE EEL (key order 2 3 5 1 4 6).
#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

const std::vector<std::string> kKeys = {"CAT", "ANT", "BEE", "DOG", "BEE", "EEL"};

struct PositionCase {
  const char* name;
  const char* top;
  const char* bottom;
  bool fDescend;
  bool fHideDeleted;  // records 2 and 5 deleted and hidden
  const char* expected;  // per record 1..6: "number@record the area stands on after", then the count
};

const PositionCase kCases[] = {
    {"WholeOrder", "", "", false, false, "4@1 1@2 2@3 5@4 3@5 6@6 count 6"},
    {"BothScopes", "B", "D", false, false, "3@1 0@2 1@3 4@4 2@5 0@6 count 4"},
    {"TopScopeOnly", "B", "", false, false, "3@1 0@2 1@3 4@4 2@5 5@6 count 5"},
    {"BottomScopeWithoutEqualKey", "", "BZ", false, false, "0@1 1@2 2@3 0@4 3@5 0@6 count 3"},
    {"EmptyRange", "C", "BZ", false, false, "0@1 0@2 0@3 0@4 0@5 0@6 count 0"},
    {"HiddenRecordsCountTheVisibleOnes", "", "", false, true, "2@1 1@3 1@3 3@4 2@1 4@6 count 4"},
    {"HiddenRecordsWithScopes", "B", "D", false, true, "2@1 1@3 1@3 3@4 2@1 0@6 count 3"},
    {"DescendingScopes", "D", "B", true, false, "2@1 0@2 3@3 1@4 4@5 0@6 count 4"},
};

class KeyPositionTest : public NavigateTest, public testing::WithParamInterface<PositionCase> {};

TEST_P(KeyPositionTest, CountsWithinTheScopes) {
  const PositionCase& c = GetParam();
  NavArea a;
  IndexShape shape;
  shape.fDescend = c.fDescend;
  Build(a, kKeys, shape);
  if (c.fHideDeleted) Hide(a, "deleted");
  a.Scope(39, c.top);
  a.Scope(40, c.bottom);
  std::string out;
  for (uint32_t r = 1; r <= kKeys.size(); ++r) {
    ASSERT_EQ(a.GoTo(r), 0);
    const uint32_t n = a.KeyNo();
    out += std::to_string(n) + "@" + std::to_string(a.Rec()) + " ";
  }
  ASSERT_EQ(a.GoTo(3), 0);
  out += "count " + std::to_string(a.KeyCount());
  EXPECT_EQ(out, c.expected);
  EXPECT_EQ(a.Rec(), 3u);  // the count leaves the area where it was
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyPositionTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

TEST_F(NavigateTest, KeyNumberAtTheEndIsZeroAndAQueryKeepsTheFlags) {
  NavArea a;
  Build(a, kKeys);
  EXPECT_EQ(Run(a, "bottom skip:1"), "6 0e");
  EXPECT_EQ(a.KeyNo(), 0u);
  EXPECT_EQ(Run(a, "seek:BEE"), "3f");
  EXPECT_EQ(a.KeyCount(), 6u);
  EXPECT_EQ(a.KeyNo(), 2u);
  EXPECT_EQ(a->fFound, 1u);
  // The count moved the path: the next skip finds the record again.
  EXPECT_EQ(Run(a, "skip:1 skip:-1 top skip:-1"), "5 3 2 2b");
  EXPECT_EQ(a.KeyNo(), 1u);
  EXPECT_EQ(a->fBof, 1u);
  EXPECT_EQ(Errors(), "");
}

TEST_F(NavigateTest, KeyNumbersAndCountsOfAnotherOrderAndOfAnEmptyOne) {
  NavArea a;
  Build(a, kKeys);
  IndexShape desc;
  desc.fDescend = true;
  ASSERT_EQ(a.AddIndex(Path("d.ntx"), desc), 0);  // empty: the records came before it
  ASSERT_EQ(a.GoTo(4), 0);
  const HostValue second{2, kTypeInteger};
  EXPECT_EQ(a.Ask(26, second).uData, 0u);
  EXPECT_EQ(a.Ask(3, second).uData, 0u);
  EXPECT_EQ(Errors(), "32/1151\n");  // record 4 is missing from the second order
  EXPECT_EQ(a.Ask(3, HostValue{1, kTypeInteger}).uData, 5u);
  EXPECT_EQ(a.Rec(), 4u);
}

TEST_F(NavigateTest, KeyNumbersSpanManyPages) {
  NavArea a;
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < 900; ++i) keys.push_back(std::to_string(100000 + (i * 7919) % 900));
  Build(a, keys);
  for (uint32_t r : {1u, 2u, 450u, 899u, 900u}) {
    ASSERT_EQ(a.GoTo(r), 0);
    EXPECT_EQ(a.KeyNo(), (r - 1) * 7919 % 900 + 1) << "record " << r;
  }
  a.Scope(39, "100100");
  a.Scope(40, "100799");
  EXPECT_EQ(a.KeyCount(), 700u);
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace nav_test
