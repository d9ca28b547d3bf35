// Choosing the controlling order: queries, numbers, names, the table's own
// order, and the refusals. Two orders over records CAT ANT BEE: order 1 (T)
// ascending, order 2 (U) descending.
#include "orders/focus.h"
#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

HostValue Number(uintptr_t n) { return HostValue{n, kTypeInteger}; }
HostValue Name(const char* s) { return HostValue{reinterpret_cast<uintptr_t>(s), kTypeString}; }

class FocusTest : public NavigateTest {
 protected:
  void SetUp() override {
    NavigateTest::SetUp();
    ASSERT_EQ(a_.CreateTable(Path("t.dbf"), {}), 0);
    ASSERT_EQ(a_.AddIndex(Path("t.ntx")), 0);
    IndexShape descending;
    descending.fDescend = true;
    ASSERT_EQ(a_.AddIndex(Path("u.ntx"), descending), 0);
    for (const char* key : {"CAT", "ANT", "BEE"}) ASSERT_EQ(a_.Append(key), 0);
  }
  // Calls the focus method; returns "status previous-name focus".
  std::string Focus(HostValue designation) {
    OrderInfo info{};
    info.valOrder = designation;
    const Status status = a_.Call<kSlotOrderListFocus>(&info);
    const char* previous = reinterpret_cast<const char*>(info.valResult.uData);
    return std::to_string(status) + " " + (previous != nullptr ? previous : "none") + " " +
           std::to_string(AreaOrderList(a_.get())->uiFocus);
  }
  NavArea a_;
};

TEST_F(FocusTest, ChangesTheControllingOrderAndReportsThePreviousOne) {
  struct Row {
    const char* szWhat;
    HostValue designation;
    std::string expected;  // after the step, from the focus the step before left
    std::string errors;
  };
  const double two = 2;
  const Row rows[] = {
      {"a query changes nothing", HostValue{}, "0 T 1", ""},
      {"by number", Number(2), "0 T 2", ""},
      {"by name, any case of the file's base name", Name("t"), "0 U 1", ""},
      {"a boxed number", HostValue{reinterpret_cast<uintptr_t>(&two), kTypeDouble}, "0 T 2", ""},
      {"the same position again", Number(2), "0 U 2", ""},
      {"position 0: the table's own order", Number(0), "0 U 0", ""},
      {"a query without a controlling order", HostValue{}, "0 none 0", ""},
      {"above the count", Number(3), "-1 none 0", "36/1150\n"},
      {"a name no order has", Name("NONE"), "-1 none 0", "36/1152\n"},
      {"a logical designation", HostValue{1, kTypeLogical}, "-1 none 0", "36/1150\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Focus(r.designation), r.expected) << r.szWhat;
    EXPECT_EQ(Errors(), r.errors) << r.szWhat;
  }
}

TEST_F(FocusTest, TheNewOrderControlsTheNextMove) {
  ASSERT_EQ(a_.GoTop(), 0);
  EXPECT_EQ(a_.Rec(), 2u);  // ANT first in T
  EXPECT_EQ(Focus(Number(2)), "0 T 2");
  EXPECT_EQ(a_.Rec(), 2u) << "the area is not moved";
  ASSERT_EQ(a_.Skip(1), 0);
  EXPECT_EQ(a_.Rec(), 0u) << "ANT is the last key of the descending order";
  ASSERT_EQ(a_.GoTop(), 0);
  EXPECT_EQ(a_.Rec(), 1u);  // CAT first in U
}

TEST_F(FocusTest, NoOrderOpenIsRefusedEvenForAQuery) {
  NavArea bare;
  ASSERT_EQ(bare.CreateTable(Path("bare.dbf"), {}), 0);
  OrderInfo info{};
  EXPECT_NE(bare.Call<kSlotOrderListFocus>(&info), 0);
  EXPECT_EQ(Errors(), "36/1152\n");
}

}  // namespace
}  // namespace nav_test
