// The guard of the parent table driver's methods: memory running out inside
// a method is a raised error and a failure status, never an exception that
// leaves the method table, and a method that succeeds is left alone.
#include "host/table_driver/method_guard.h"

#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "tests/host/table_driver/table_driver_support.h"

namespace td_test {
namespace {

using GoToGuard = quoril::table::MethodGuard<MethodSig<kSlotGoTo>::Fn>;

Status DTX_API RunsOutOfMemory(WorkArea*, uint32_t) { throw std::bad_alloc(); }
Status DTX_API Succeeds(WorkArea*, uint32_t) { return 0; }

class MethodGuardTest : public TableDriverTest {};

TEST_F(MethodGuardTest, MemoryRunningOutIsARaisedErrorAndAFailure) {
  Area a;
  ASSERT_EQ(a.newStatus(), 0);
  Status st = 0;
  EXPECT_NO_THROW(st = GoToGuard::Call<RunsOutOfMemory>(a.get(), 1));
  EXPECT_NE(st, 0);
  EXPECT_NE(st, 1);  // not "retry"
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiGenCode, kGenLimit);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubNoMemory);
  EXPECT_EQ(errors[0].uiOsCode, kOsNoMemory);
  EXPECT_EQ(errors[0].detail, "out of memory");
}

TEST_F(MethodGuardTest, AMethodThatSucceedsIsLeftAlone) {
  Area a;
  ASSERT_EQ(a.newStatus(), 0);
  EXPECT_EQ(GoToGuard::Call<Succeeds>(a.get(), 1), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace td_test
