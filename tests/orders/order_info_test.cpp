// The order-information query of the number of open orders (code 44): its
// answer with and without a designation, by number and by name.
#include <gtest/gtest.h>

#include <string>

#include "abi/host_services.h"
#include "orders/order_info.h"
#include "tests/support/index_fixture.h"

namespace {

using index_test::IndexDef;
using index_test::IndexHarness;
using index_test::TempDirectory;

struct CountCase {
  const char* szWhat;
  HostValue valOrder;
  uintptr_t uExpected;
};

TEST(OrderInfoTest, CountQueryAnswersTheOrdersOrWhetherADesignationNamesOne) {
  TempDirectory dir;
  IndexHarness harness{std::string(10, ' ')};
  ASSERT_EQ(harness.Create(dir / "first.ntx", IndexDef{}), 0);
  ASSERT_EQ(harness.Create(dir / "second.ntx", IndexDef{}), 0);
  const double two = 2;
  const CountCase cases[] = {
      {"no designation", {0, kTypeNone}, 2},
      {"number 2", {2, kTypeInteger}, 1},
      {"number 3", {3, kTypeInteger}, 0},
      {"number 0: the controlling order", {0, kTypeInteger}, 1},
      {"a floating-point 2", {reinterpret_cast<uintptr_t>(&two), kTypeDouble}, 1},
      {"the name of the second", {reinterpret_cast<uintptr_t>("second"), kTypeString}, 1},
      {"a name no order has", {reinterpret_cast<uintptr_t>("third"), kTypeString}, 0},
  };
  for (const CountCase& c : cases) {
    OrderInfo info{};
    info.valOrder = c.valOrder;
    ASSERT_EQ(DtxOrderInfo(harness.Area(), kOrderInfoCount, &info), 0) << c.szWhat;
    EXPECT_EQ(info.valResult.uiType, kTypeInteger) << c.szWhat;
    EXPECT_EQ(info.valResult.uData, c.uExpected) << c.szWhat;
  }
}

}  // namespace
