// Seeks: exact, soft and find-last, short strings, the prefix setting,
// hidden records, scopes and descending orders, and relations resolved by
// a seek. Records 1..6 hold CAT ANT BEE DOG BEE EEL (key order 2 3 5 1 4 6);
// a result shows the record, then "f" when fFound is set, "b" fBof, "e" fEof.
#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

const std::vector<std::string> kKeys = {"CAT", "ANT", "BEE", "DOG", "BEE", "EEL"};

struct SeekCase {
  const char* name;
  const char* top;      // top scope ("" none)
  const char* bottom;   // bottom scope ("" none)
  bool fDescend;
  bool fPrefix;         // the host's prefix setting
  const char* filter;   // filter condition ("" none)
  const char* program;  // see NavigateTest::Run
  const char* expected;
};

const SeekCase kCases[] = {
    {"ExactSoftAndMissing", "", "", false, false, "", "seek:BEE seek:BEE___ seek:BEX soft:BEX soft:ZZZ",
     "3f 3f 0e 1 0e"},
    {"ShortStringComparesItsLength", "", "", false, false, "", "seek:B seek:E soft:CB", "3f 6f 4"},
    {"FindLastStandsOnTheLastEqualKey", "", "", false, false, "", "last:BEE last:B last:EEL softlast:BEX",
     "5f 5f 6f 1"},
    {"FilterHidingTheFirstMatch", "", "", false, false, "RECNO() <> 3", "seek:BEE last:BEE", "5f 5f"},
    {"FilterHidingEveryMatch", "", "", false, false, "KEY <> \"BEE\"", "seek:BEE soft:BEE", "0e 1"},
    {"FindLastPassesAHiddenLastRecord", "", "", false, false, "RECNO() <> 5", "last:BEE last:B softlast:BEE",
     "3f 3f 3f"},
    {"SeekAfterASkipContinuesFromTheKeyFound", "", "", false, false, "", "seek:BEE skip:1 last:BEE skip:-1",
     "3f 5 5f 3"},
    {"ScopesLimitTheSeek", "B", "D", false, false, "", "seek:CAT seek:A soft:A seek:E soft:E",
     "1f 0e 3 0e 0e"},
    {"SoftSeekNeverStandsPastTheBottomScope", "B", "D", false, false, "", "soft:DZ soft:DOG", "0e 4f"},
    {"ShortBottomScopeAdmitsItsLongerKeys", "", "D", false, false, "", "seek:DOG seek:DOGX last:D", "4f 0e 4f"},
    {"PrefixSettingFirstAndLast", "", "", false, true, "", "seek:B last:B seek:BX soft:BX last:E softlast:BX",
     "3f 5f 0e 1 6f 1"},
    {"PrefixSettingLastPassesHiddenRecords", "", "", false, true, "RECNO() <> 5", "last:B last:BEE", "3f 3f"},
    {"DescendingOrder", "", "", true, false, "", "seek:BEE last:BEE soft:BZ soft:DA seek:A", "3f 5f 3 1 2f"},
    {"DescendingPrefixLast", "", "", true, true, "", "last:B seek:B softlast:C", "5f 3f 1f"},
    {"DescendingScopes", "D", "B", true, false, "", "seek:EEL soft:EEL seek:ANT soft:CZ", "0e 4 0e 1"},
};

class SeekTest : public NavigateTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, StandsWhereTheKeyOrderSays) {
  const SeekCase& c = GetParam();
  NavArea a;
  IndexShape shape;
  shape.fDescend = c.fDescend;
  Build(a, kKeys, shape);
  SetPrefix(c.fPrefix);
  Hide(a, c.filter);
  a.Scope(39, c.top);
  a.Scope(40, c.bottom);
  EXPECT_EQ(Run(a, c.program), c.expected) << c.program;
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

TEST_F(NavigateTest, SeekFailuresAreRaisedAndLeaveThePositionAlone) {
  NavArea plain;
  ASSERT_EQ(plain.CreateTable(Path("plain.dbf"), kKeys), 0);
  ASSERT_EQ(plain.GoTo(4), 0);
  EXPECT_NE(plain.Seek("BEE"), 0);  // no controlling order
  EXPECT_EQ(Errors(), "36/1120\n");
  EXPECT_EQ(plain.Rec(), 4u);

  NavArea a;
  Build(a, kKeys);
  ASSERT_EQ(a.GoTo(4), 0);
  ValueItem none{};  // a value without key encoding
  SeekInfo info{&none, 0, 0};
  EXPECT_NE(a.Call<kSlotSeek>(&info), 0);
  EXPECT_EQ(Errors(), "33/1203\n");
  EXPECT_EQ(a.Rec(), 4u);
  EXPECT_EQ(Run(a, "raw:1"), "6");
}

TEST_F(NavigateTest, SeekOnAnEmptyTableSetsBof) {
  NavArea a;
  Build(a, {});
  EXPECT_EQ(Run(a, "seek:A soft:A"), "0be 0be");
}

// A parent area whose relation on KEY positions the child by seeking.
TEST_F(NavigateTest, RelationsSeekTheChildsControllingOrder) {
  NavArea child;
  Build(child, kKeys);
  NavArea parent;
  ASSERT_EQ(parent.CreateTable(Path("p.dbf"), {"BEE", "ZZZ"}), 0);
  ASSERT_EQ(parent.Call<kSlotCompile>("KEY"), 0);
  RelationInfo rel{parent.get(), child.get(), parent->valCompiled, nullptr};
  ASSERT_EQ(parent.Call<kSlotSetRel>(&rel), 0);
  struct Step {
    uint32_t ulParent;  // parent record, 0 = its end position
    uint32_t ulChild;
    uint32_t fFound;
  };
  for (const Step& s : {Step{1, 3, 1}, Step{2, 0, 0}, Step{1, 3, 1}, Step{0, 0, 0}}) {
    ASSERT_EQ(parent.GoTo(s.ulParent), 0);
    ASSERT_NE(child->lpPendingRel, nullptr);
    EXPECT_EQ(child.Call<kSlotForceRel>(), 0);
    EXPECT_EQ(child.Rec(), s.ulChild) << "parent on " << s.ulParent;
    if (s.ulParent != 0) {
      EXPECT_EQ(child->fFound, s.fFound);
    }
    EXPECT_EQ(child->lpPendingRel, nullptr);
  }
  // Nothing pending: nothing happens.
  ASSERT_EQ(child.GoTo(6), 0);
  EXPECT_EQ(child.Call<kSlotForceRel>(), 0);
  EXPECT_EQ(child.Rec(), 6u);
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace nav_test
