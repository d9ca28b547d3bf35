// Which build fills a new order, what the insertion builds admit, and the
// scoped scan: WHILE, record limits, a single record, progress blocks, and a
// scan that follows the controlling order.
#include "host/sort/sort_faults.h"
#include "tests/create/create_test_support.h"

using namespace quoril::host;

namespace create_test {
namespace {

using Entry = std::pair<std::string, uint32_t>;

// ---- the choice of build ----

struct ChoiceCase {
  // The row's name becomes the suffix of the test's name, so it must be unique within the suite
  // and hold letters, digits or underscores.
  const char* what;
  // The rows that set fWhile, fNext or fOne leave fScoped false and expect the sorted build: a
  // WHILE block, a count or a single record has no say until the condition is marked scoped.
  bool fUnique, fFor, fDescending, fScoped, fWhile, fNext, fOne;
  bool fSorted;  // the sorted build is expected
};

class BuildChoiceTest : public CreateTest, public testing::WithParamInterface<ChoiceCase> {};

// A sort that fails at its first call shows whether the sorted build ran.
TEST_P(BuildChoiceTest, FollowsTheOrderFlagsAndTheScopedCondition) {
  const ChoiceCase& c = GetParam();
  UseNames({"B", "A", "C"});
  // The condition is present and active in the Plain row too, so that row also shows that an
  // active condition with nothing else in it keeps the sorted build.
  condSet = true;
  cond.fActive = 1;
  if (c.fFor) SetFor("NAME > ' '");
  cond.fDescending = c.fDescending;
  cond.fScoped = c.fScoped;
  if (c.fWhile) UseWhile();
  if (c.fNext) cond.lNextCount = 2;
  if (c.fOne) cond.lOneRecord = 2;
  Request r;
  r.file = PathOf("c.ntx");
  r.unique = c.fUnique;
  SortFailAt(SortFault::kInit, 1);
  const Status status = CreateOrder(r);
  // Cleared before the checks, because a failing ASSERT leaves the function at once and would
  // leave the fault armed for later tests.
  SortClearFaults();
  if (c.fSorted) {
    EXPECT_NE(status, 0);
    ASSERT_EQ(rawErrors.size(), 1u);
    EXPECT_EQ(rawErrors[0].info.uiSubCode, 1207u);
  } else {
    // An insertion build does not call the sort, so it succeeds although the fault was armed.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(rawErrors.empty());
  }
}

// No row sets more than one flag, so a failing case names the flag whose rule broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildChoiceTest,
    testing::Values(ChoiceCase{"Plain", false, false, false, false, false, false, false, true},
                    ChoiceCase{"Unique", true, false, false, false, false, false, false, false},
                    ChoiceCase{"For", false, true, false, false, false, false, false, false},
                    ChoiceCase{"Descending", false, false, true, false, false, false, false, false},
                    ChoiceCase{"Scoped", false, false, false, true, false, false, false, false},
                    ChoiceCase{"WhileOnly", false, false, false, false, true, false, false, true},
                    ChoiceCase{"NextOnly", false, false, false, false, false, true, false, true},
                    ChoiceCase{"OneRecordOnly", false, false, false, false, false, false, true, true}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.what); });

// ---- what the insertion builds admit ----

const std::vector<std::string> kNames = {"DELTA", "ALPHA", "CHARLIE", "ALPHA", "BRAVO", "DELTA", "ECHO"};

// Record numbers count from 1 and kNames from 0: KeyOf(5) is BRAVO with record 5. Record 0 would
// index outside the list.
Entry KeyOf(uint32_t r) { return Entry{CharText(kNames[r - 1], 10), r}; }

// Keeps the order of the list, so comparing the result with a file's keys checks their order as
// well as which keys are there.
std::vector<Entry> KeysOf(const std::vector<uint32_t>& records) {
  std::vector<Entry> out;
  for (uint32_t r : records) out.push_back(KeyOf(r));
  return out;
}

struct AdmitCase {
  const char* what;
  bool fUnique, fFor, fDescending, fActive;
  std::vector<uint32_t> records;  // in tree order
};

class AdmitTest : public CreateTest, public testing::WithParamInterface<AdmitCase> {};

TEST_P(AdmitTest, TreeHoldsTheAdmittedKeysInOrder) {
  const AdmitCase& c = GetParam();
  UseNames(kNames);
  // The Unique row runs with no condition at all: uniqueness travels in the request, while FOR and
  // descending travel in the condition.
  condSet = c.fActive;
  cond.fActive = c.fActive;
  if (c.fFor) SetFor("NAME >= 'C'");
  cond.fDescending = c.fDescending;
  Request r;
  r.file = PathOf("a.ntx");
  r.unique = c.fUnique;
  ASSERT_EQ(CreateOrder(r), 0);
  ASSERT_EQ(OrderCount(), 1u);
  CloseTable();
  EXPECT_EQ(IndexFile(PathOf("a.ntx")).Keys(), KeysOf(c.records));
  EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(PathOf("a.ntx"))), "");
}

// Records 2 and 4 are both ALPHA, 1 and 6 both DELTA. Unique keeps the lower record of each pair,
// 2 and 1. Without it equal keys stand in rising record order, even when descending reverses the
// names: ECHO 7, DELTA 1 and 6, CHARLIE 3, BRAVO 5, ALPHA 2 and 4. In the last row FOR leaves 1,
// 3, 6 and 7, unique drops 6, and descending gives 7, 1, 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmitTest,
    testing::Values(AdmitCase{"Unique", true, false, false, false, {2, 5, 3, 1, 7}},
                    AdmitCase{"For", false, true, false, true, {3, 1, 6, 7}},
                    AdmitCase{"Descending", false, false, true, true, {7, 1, 6, 3, 5, 2, 4}},
                    AdmitCase{"UniqueDescendingFor", true, true, true, true, {7, 1, 3}}),
    [](const testing::TestParamInfo<AdmitCase>& info) { return std::string(info.param.what); });

// ---- the scoped scan in record order ----

struct ScanCase {
  const char* what;
  // Zero means no restriction: with all three at zero the scan runs from record 1 to the end
  // unless a block stops it.
  int32_t lStartRec, lNextCount, lOneRecord;
  int (*whileAnswer)(uint32_t);     // null: no WHILE block
  int32_t lEvery;                   // progress block every lEvery records; 0: none
  int (*progressAnswer)(uint32_t);  // null: always true
  std::vector<uint32_t> keys;       // records that got a key
  std::vector<uint32_t> progress;   // records the progress block saw
  uint32_t uiSubCode;               // raised error, 0 = none
};

int UpToThree(uint32_t r) { return r <= 3 ? 1 : 0; }
int Never(uint32_t) { return 0; }
// The -1 at record 2 must end the creation with error 1202, although record 1 had already been
// admitted.
int FailsAtTwo(uint32_t r) { return r == 2 ? -1 : 1; }
int StopAtFour(uint32_t r) { return r == 4 ? 0 : 1; }
int NumberAtTwo(uint32_t r) { return r == 2 ? 2 : 1; }

class ScopedScanTest : public CreateTest, public testing::WithParamInterface<ScanCase> {};

// Ten records, no controlling order: the scan runs in record order.
TEST_P(ScopedScanTest, VisitsTheRecordsTheConditionAdmits) {
  const ScanCase& c = GetParam();
  std::vector<std::string> names;
  // Adding 100 keeps the numbers at three digits, so key order equals record order. With plain
  // numbers R10 would sort before R2, and the expected keys, listed by record, would not match the
  // tree.
  for (int r = 1; r <= 10; ++r) names.push_back("R" + std::to_string(100 + r));
  UseNames(names);
  condSet = true;
  cond.fActive = 1;
  cond.fScoped = 1;
  cond.lStartRec = c.lStartRec;
  cond.lNextCount = c.lNextCount;
  cond.lOneRecord = c.lOneRecord;
  if (c.whileAnswer != nullptr) {
    UseWhile();
    whileBlock.answer = c.whileAnswer;
  }
  if (c.lEvery != 0) {
    UseProgress(c.lEvery);
    if (c.progressAnswer != nullptr) progressBlock.answer = c.progressAnswer;
  }
  const Status status = Create("s.ntx");
  // Compared before the error branch returns, so the failing rows check it too: ProgressNotLogical
  // must have reached records 1 and 2.
  EXPECT_EQ(progressBlock.records, c.progress);
  if (c.uiSubCode != 0) {
    EXPECT_NE(status, 0);
    ASSERT_EQ(rawErrors.size(), 1u);
    EXPECT_EQ(rawErrors[0].info.uiGenCode, kGenDataType);
    EXPECT_EQ(rawErrors[0].info.uiSubCode, c.uiSubCode);
    EXPECT_EQ(OrderCount(), 0u);
    return;
  }
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Order(1)->fCustom, 1u);
  CloseTable();
  std::vector<Entry> expected;
  for (uint32_t r : c.keys) expected.emplace_back(CharText(names[r - 1], 10), r);
  EXPECT_EQ(IndexFile(PathOf("s.ntx")).Keys(), expected);
}

using V = std::vector<uint32_t>;
// NextCount starts at 2 and takes three records: 2, 3, 4. With a count of 5 as well, a single
// record of 4 serves as the start, giving 4 to 8. The WHILE block is asked before a key is added,
// so false at 4 leaves 1 to 3; the progress block is asked afterwards, so false at 4 still leaves
// 4 in the index. An interval of -5 expects a call at each record, like 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScopedScanTest,
    testing::Values(
        ScanCase{"All", 0, 0, 0, nullptr, 0, nullptr, V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, V{}, 0},
        ScanCase{"FromStartRecord", 6, 0, 0, nullptr, 0, nullptr, V{6, 7, 8, 9, 10}, V{}, 0},
        ScanCase{"While", 0, 0, 0, UpToThree, 0, nullptr, V{1, 2, 3}, V{}, 0},
        ScanCase{"WhileFalseAtStart", 0, 0, 0, Never, 0, nullptr, V{}, V{}, 0},
        ScanCase{"NextCount", 2, 3, 0, nullptr, 0, nullptr, V{2, 3, 4}, V{}, 0},
        ScanCase{"OneRecord", 0, 0, 4, nullptr, 0, nullptr, V{4}, V{}, 0},
        ScanCase{"OneRecordAndNext", 0, 5, 4, nullptr, 0, nullptr, V{4, 5, 6, 7, 8}, V{}, 0},
        ScanCase{"ProgressEveryThird", 0, 0, 0, nullptr, 3, nullptr, V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                 V{3, 6, 9}, 0},
        ScanCase{"ProgressEveryRecord", 0, 4, 0, nullptr, 1, nullptr, V{1, 2, 3, 4}, V{1, 2, 3, 4}, 0},
        ScanCase{"ProgressStops", 0, 0, 0, nullptr, -5, StopAtFour, V{1, 2, 3, 4}, V{1, 2, 3, 4}, 0},
        ScanCase{"WhileFails", 0, 0, 0, FailsAtTwo, 0, nullptr, V{}, V{}, 1202},
        ScanCase{"ProgressNotLogical", 0, 0, 0, nullptr, 1, NumberAtTwo, V{}, V{1, 2}, 1202}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.what); });

// ---- the scoped scan that follows the controlling order ----

class FollowTest : public CreateTest {
 protected:
  // Records in an order unlike their names; NAME.ntx controls the area.
  void SetUp() override {
    CreateTest::SetUp();
    UseNames({"M", "C", "X", "A", "Q", "F"});  // key order: 4 2 6 1 5 3
    ASSERT_EQ(Create("name.ntx"), 0);
    // Set after name.ntx is created, so that the controlling order holds all six records and the
    // condition applies to the second creation.
    condSet = true;
    cond.fActive = 1;
    cond.fScoped = 1;
    cond.lNextCount = 3;
  }
  // The new tree sorts its keys itself, so the path of the scan shows in which records arrived.
  // The first three in record order, 1, 2 and 3, would read back as 2, 1, 3.
  std::vector<uint32_t> RecordsOf(const std::string& file) {
    std::vector<uint32_t> out;
    for (const Entry& e : IndexFile(PathOf(file)).Keys()) out.push_back(e.second);
    return out;
  }
};

TEST_F(FollowTest, FromTheFirstKeyVisitsRecordsInKeyOrder) {
  cond.fFromTop = 1;
  ASSERT_EQ(Create("top.ntx", "(NAME)"), 0);
  ASSERT_EQ(OrderCount(), 2u);
  // The new order goes to the front of the list and takes the focus, which moves the order that
  // guided the scan to position 2.
  EXPECT_EQ(AreaOrderList(Area())->uiFocus, 1u);
  EXPECT_EQ(RtSymbolName(Order(2)->symOrderName), std::string("NAME"));  // kept, after the new one
  CloseTable();
  EXPECT_EQ(RecordsOf("top.ntx"), (std::vector<uint32_t>{4, 2, 6}));
  EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(PathOf("name.ntx"))), "");
}

TEST_F(FollowTest, FromTheStartRecordVisitsTheKeysAfterIt) {
  // Record order would find nothing after 6, the last record, and give a single key; three keys
  // prove that the scan went on through name.ntx.
  cond.lStartRec = 6;  // "F": then "M" (1) and "Q" (5)
  ASSERT_EQ(Create("from.ntx", "(NAME)"), 0);
  CloseTable();
  EXPECT_EQ(RecordsOf("from.ntx"), (std::vector<uint32_t>{6, 1, 5}));
}

}  // namespace
}  // namespace create_test
