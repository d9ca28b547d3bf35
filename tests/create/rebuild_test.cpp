// Rebuilding the open orders: after pack and zap every index verifies and
// holds exactly the keys its build admits; the build is chosen from the
// order's flags and the area's condition at the time; a shared order is
// published as one change; sorting the table keeps the focus.
#include "host/sort/sort_faults.h"
#include "host/table_driver/methods.h"
#include "tests/create/create_test_support.h"

using namespace quoril::host;

namespace create_test {
namespace {

using Entry = std::pair<std::string, uint32_t>;

const std::vector<std::string> kNames = {"DELTA", "ALPHA", "CHARLIE", "ALPHA", "BRAVO", "DELTA", "ECHO", "ALPHA"};

class RebuildTest : public CreateTest {
 protected:
  // Three orders: plain NAME (sorted), unique and FOR orders (insertion),
  // the last two created scoped so that the first stays open.
  void SetUp() override {
    CreateTest::SetUp();
    UseNames(kNames);
    ASSERT_EQ(Create("plain.ntx"), 0);
    condSet = true;
    cond.fScoped = 1;
    Request unique;
    unique.file = PathOf("unique.ntx");
    unique.key = "(NAME)";
    unique.unique = true;
    ASSERT_EQ(CreateOrder(unique), 0);
    cond.fActive = 1;
    SetFor("NAME >= 'C'");
    ASSERT_EQ(Create("for.ntx", "(NAME)"), 0);
    ASSERT_EQ(OrderCount(), 3u);
    cond = OrderCondInfo{};
    condSet = false;
  }

  // The keys each build admits from names, record numbers from 1.
  static std::vector<Entry> Admitted(const std::vector<std::string>& names, const std::string& file) {
    std::vector<Entry> out;
    std::vector<std::string> seen;
    for (uint32_t r = 1; r <= names.size(); ++r) {
      const std::string& n = names[r - 1];
      if (file == "unique.ntx" && std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
      if (file == "for.ntx" && n < "C") continue;
      seen.push_back(n);
      out.emplace_back(CharText(n, 10), r);
    }
    return Sorted(out);
  }

  void ExpectEveryIndexHolds(const std::vector<std::string>& names) {
    for (const char* file : {"plain.ntx", "unique.ntx", "for.ntx"}) {
      EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(PathOf(file))), "") << file;
      EXPECT_EQ(IndexFile(PathOf(file)).Keys(), Admitted(names, file)) << file;
    }
  }
};

TEST_F(RebuildTest, PackRebuildsEveryIndexFromTheRecordsLeft) {
  for (uint32_t r : {2u, 5u, 6u}) {
    Table().GoTo(r);
    Table().Delete();
  }
  Table().Pack();
  EXPECT_EQ(OrderCount(), 3u);
  EXPECT_EQ(AreaOrderList(Area())->uiFocus, 1u);
  CloseTable();
  ExpectEveryIndexHolds({"DELTA", "CHARLIE", "ALPHA", "ECHO", "ALPHA"});
}

TEST_F(RebuildTest, ZapLeavesEveryIndexAnEmptyRoot) {
  Table().Zap();
  CloseTable();
  for (const char* file : {"plain.ntx", "unique.ntx", "for.ntx"}) {
    const IndexFile index(PathOf(file));
    EXPECT_EQ(index.Size(), 2 * kPageSize) << file;
    EXPECT_EQ(index.Root(), kPageSize) << file;
    EXPECT_EQ(index.Page(kPageSize).uiCount, 0u) << file;
  }
  ExpectEveryIndexHolds({});
}

// The sorted build runs for the plain order unless the condition is
// scoped (a failing sort shows it); under a scoped condition every order is
// filled by the scoped scan.
TEST_F(RebuildTest, BuildIsChosenFromTheConditionOfTheRebuild) {
  SortFailAt(SortFault::kInit, 1);
  EXPECT_NE(Rebuild(), 0);
  SortClearFaults();
  ASSERT_EQ(rawErrors.size(), 1u);
  EXPECT_EQ(rawErrors[0].info.uiSubCode, 1207u);
  condSet = true;
  cond.fActive = 1;
  cond.fScoped = 1;
  cond.lNextCount = 3;
  SortFailAt(SortFault::kInit, 1);
  EXPECT_EQ(Rebuild(), 0);
  SortClearFaults();
  CloseTable();
  // The controlling order (for.ntx, created last) cannot follow itself: it
  // takes the first three records in record order.
  const std::vector<std::string> firstThree(kNames.begin(), kNames.begin() + 3);
  EXPECT_EQ(IndexFile(PathOf("for.ntx")).Keys(), Admitted(firstThree, "for.ntx"));
  // The others follow it from record 1, its last key now.
  for (const char* file : {"unique.ntx", "plain.ntx"}) {
    EXPECT_EQ(IndexFile(PathOf(file)).Keys(), (std::vector<Entry>{{CharText("DELTA", 10), 1}})) << file;
  }
}

// A shared order is rebuilt under its write lock and published: the change
// counter tells the other processes that their pages are stale.
TEST_F(RebuildTest, SharedOrderIsPublishedAsOneChange) {
  CloseTable();
  quoril::OpenOptions options;
  options.shared = true;
  auto shared = TheRuntime().Open(PathOf("t.dbf"), options);
  shared->OpenIndex(PathOf("plain.ntx"));
  NtxInfo* order = AreaOrder(quoril::detail::AreaOf(*shared), 1);
  ASSERT_EQ(order->fShared, 1u);
  const uint32_t before = GetU16Le(IndexFile(PathOf("plain.ntx")).Header() + kHeaderChangeCount);
  ASSERT_EQ(CallMethod<kSlotOrderListRebuild>(quoril::detail::AreaOf(*shared)->pMethods, quoril::detail::AreaOf(*shared)), 0);
  EXPECT_EQ(order->uiWriteLocks, 0u);
  EXPECT_EQ(order->fShared, 1u);
  const IndexFile file(PathOf("plain.ntx"));
  EXPECT_EQ(GetU16Le(file.Header() + kHeaderChangeCount), (before + 1) & 0xFFFF);
  EXPECT_EQ(file.Keys(), Admitted(kNames, "plain.ntx"));
  shared->Close();
  EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(PathOf("plain.ntx"))), "");
}

TEST_F(RebuildTest, SortKeepsTheFocusAndDropsItsPosition) {
  const std::string target = PathOf("sorted.dbf");
  const uint32_t field = 1;
  const uint32_t flags = 0;
  SortRequest request{target.c_str(), 1, &field, &flags};
  ASSERT_EQ(CallMethod<kSlotSort>(Area()->pMethods, Area(), &request), 0);
  EXPECT_EQ(AreaOrderList(Area())->uiFocus, 1u);
  EXPECT_EQ(Order(1)->uiDepth, 0u);
  EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace create_test
