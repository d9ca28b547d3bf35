// The parent table driver under the index driver's overrides (registered on
// the slot, no order open): the same table life and moves as without it,
// since every override of a slot without orders hands over to these methods.
#include <vector>

#include "tests/host/table_driver/table_driver_support.h"

namespace td_test {
namespace {

class WithIndexDriverTest : public TableDriverTest {
 protected:
  Area a_{true};
};

TEST_F(WithIndexDriverTest, TableLifeAndMovesWorkWithTheOverridesInPlace) {
  ASSERT_NE(a_.get(), nullptr) << a_.newStatus();
  EXPECT_GT(a_->uiAreaSize, sizeof(WorkArea));  // the driver's extension follows the area
  ASSERT_EQ(CreateTable(a_, Path("drv.dbf"), {{"N", 'N', 5, 0}}, "DRV"), 0);
  ASSERT_EQ(AppendValues(a_, {Number(1), Number(2), Number(3)}), 0);
  ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), 2u), 0);
  ASSERT_EQ(CallMethod<kSlotDeleteRec>(a_.m(), a_.get()), 0);
  SetHide(true);
  ASSERT_EQ(CallMethod<kSlotGoTop>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->ulRecNo, 1u);
  ASSERT_EQ(CallMethod<kSlotSkip>(a_.m(), a_.get(), 1), 0);
  EXPECT_EQ(a_->ulRecNo, 3u);
  ASSERT_EQ(CallMethod<kSlotSkip>(a_.m(), a_.get(), 1), 0);
  EXPECT_EQ(a_->fEof, 1u);
  EXPECT_EQ(a_->ulRecNo, 4u);
  ASSERT_EQ(CallMethod<kSlotGoBottom>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->ulRecNo, 3u);
  const HostValue code = CompileIn(a_, "N * 2");
  ASSERT_EQ(CallMethod<kSlotEvalBlock>(a_.m(), a_.get(), &code), 0);
  EXPECT_EQ(a_->valResult.value.dNumber, 6.0);
  ASSERT_EQ(CallMethod<kSlotPack>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->ulRecCount, 2u);
  EXPECT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
}  // namespace td_test
