// Sort (host/dbf/sort.cpp): orders by type and direction, stability, the
// deleted-record option, memos in the new table, and refused requests.
#include "tests/host/dbf/dbf_test_support.h"

namespace {

using namespace dbf_test;

class SortTest : public ::testing::Test {
 protected:
  struct Row {
    const char* name;
    const char* amount;  // raw text of AMOUNT (8 wide)
    char ok;
    bool deleted;
  };
  void SetUp() override {
    const Row rows[] = {{"bob", "    3.00", 'T', false},
                        {"Alice", "        ", 'F', false},
                        {"carl", "   -1.00", 'T', false},
                        {"alice", "    3.00", ' ', false},
                        {"Bob", "   10.00", 'F', true}};
    DbfTable t;
    const std::vector<DbfFieldDef> defs = SampleFields(true);
    ASSERT_TRUE(Ok(t.Create(source_, defs), t));
    for (const Row& row : rows) {
      ASSERT_TRUE(Ok(t.Append(), t));
      ASSERT_TRUE(Ok(t.PutText(kName, row.name), t));
      ASSERT_TRUE(Ok(t.PutText(kAmount, row.amount), t));
      ASSERT_TRUE(Ok(t.PutText(kOk, std::string(1, row.ok)), t));
      ASSERT_TRUE(Ok(t.PutMemo(kNote, std::string("note of ") + row.name), t));
      if (row.deleted) {
        ASSERT_TRUE(Ok(t.Delete(), t));
      }
    }
    ASSERT_TRUE(Ok(t.Close(), t));
    ASSERT_TRUE(Ok(table_.Open(source_), table_));
    ASSERT_TRUE(Ok(table_.GoTo(3), table_));
  }

  // Sorts into the target and returns its names in order (memos checked).
  std::vector<std::string> SortedNames(std::vector<DbfSortKey> keys, bool fSkipDeleted = false) {
    std::vector<std::string> names;
    EXPECT_TRUE(Ok(table_.Sort(target_, keys, fSkipDeleted), table_));
    EXPECT_EQ(table_.RecNo(), 3u);
    DbfTable out;
    EXPECT_TRUE(Ok(out.Open(target_), out));
    while (!out.AtEnd()) {
      names.push_back(NameOf(out));
      std::string memo;
      EXPECT_TRUE(Ok(out.GetMemo(kNote, &memo), out));
      EXPECT_EQ(memo, "note of " + names.back());
      EXPECT_TRUE(Ok(out.Skip(1), out));
    }
    return names;
  }

  ScratchDir dir_;
  std::string source_ = dir_ / "source.dbf";
  std::string target_ = dir_ / "sorted.dbf";
  DbfTable table_;
};

TEST_F(SortTest, OrdersByKeys) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SortedNames({{kName}}), (V{"Alice", "Bob", "alice", "bob", "carl"}));
  EXPECT_EQ(SortedNames({{kName, true}}), (V{"carl", "bob", "alice", "Bob", "Alice"}));
  // Case-insensitive and stable: equal keys keep record order.
  EXPECT_EQ(SortedNames({{kName, false, true}}), (V{"Alice", "alice", "bob", "Bob", "carl"}));
  // Numbers by value, blank first.
  EXPECT_EQ(SortedNames({{kAmount}}), (V{"Alice", "carl", "bob", "alice", "Bob"}));
  // Logical: unset, false, true; then the name descending.
  EXPECT_EQ(SortedNames({{kOk}, {kName, true}}), (V{"alice", "Bob", "Alice", "carl", "bob"}));
  EXPECT_EQ(SortedNames({{kName}}, true), (V{"Alice", "alice", "bob", "carl"}));
}

TEST_F(SortTest, RefusedRequests) {
  const std::vector<DbfSortKey> memoKey = {{kNote}};
  EXPECT_EQ(table_.Sort(target_, memoKey), kGenArgument);
  EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubSortKey);
  const std::vector<DbfSortKey> nameKey = {{kName}};
  EXPECT_EQ(table_.Sort(source_, nameKey), kGenArgument);
  EXPECT_EQ(table_.Sort(dir_ / "./source", nameKey), kGenArgument) << "same file, other spelling";
  // A number that is not one stops a strict sort.
  ASSERT_TRUE(Ok(table_.PutText(kAmount, "  x"), table_));
  ASSERT_TRUE(Ok(table_.Commit(), table_));
  const std::vector<DbfSortKey> amountKey = {{kAmount}};
  EXPECT_EQ(table_.Sort(target_, amountKey), kGenDataType);
  EXPECT_NE(table_.LastError().detail.find("record 3"), std::string::npos);
}

}  // namespace
