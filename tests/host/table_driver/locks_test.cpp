// Shared tables through the parent table driver's method table: a change
// needs a lock, Lock answers for a lock another process holds while RawLock
// raises it, an unlock commits through the area's GoCold, and records
// appended by another process become visible.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/dbf/table.h"
#include "tests/host/table_driver/table_driver_support.h"

using namespace quoril::host;

namespace td_test {
namespace {

class LocksTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    path_ = Path("shared.dbf");
    {
      Area maker;
      ASSERT_EQ(CreateTable(maker, path_, {{"NAME", 'C', 6, 0}}), 0);
      ASSERT_EQ(AppendValues(maker, {Text("one"), Text("two"), Text("three")}), 0);
    }
    ASSERT_EQ(OpenTable(a_, path_, "MINE", true), 0);
    ASSERT_EQ(a_->fSharedOpen, 1u);
  }

  Status Lock(uint32_t method, uint32_t recNo, uint32_t* pResult) {
    LockRequest request{method, recNo, 99};
    const Status st = CallMethod<kSlotLock>(a_.m(), a_.get(), &request);
    *pResult = request.fResult;
    return st;
  }

  // A child process that opens the table shared and runs fn on its area.
  // The area stays open (with its locks) until the child is finished.
  std::unique_ptr<host_test::ChildProcess> OtherProcess(const std::function<int32_t(const Area&)>& fn) {
    return std::make_unique<host_test::ChildProcess>([this, fn] {
      const Area* other = new Area;  // lives until the child exits
      if (OpenTable(*other, path_, "OTHER", true) != 0) return -100;
      return fn(*other);
    });
  }

  std::string path_;
  Area a_;
};

// In another process: locks record 1; 1 when held.
int32_t LockRecordOne(const Area& other) {
  LockRequest request{kLockRecord, 1, 0};
  if (CallMethod<kSlotLock>(other.m(), other.get(), &request) != 0) return -1;
  return static_cast<int32_t>(request.fResult);
}

int goColdCalls = 0;
Status CountingGoCold(WorkArea* area) {
  if (area->fHotBuffer) ++goColdCalls;
  return CallMethod<kSlotGoCold>(quoril::table::TableDriverMethods(), area);
}

TEST_F(LocksTest, AChangeNeedsTheRecordLockAndUnlockCommitsThroughGoCold) {
  const ValueItem v = Text("uno");
  EXPECT_NE(CallMethod<kSlotPutValue>(a_.m(), a_.get(), 1u, &v), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiGenCode, kDbfGenUnlocked);
  EXPECT_EQ(a_->fHotBuffer, 0u);

  uint32_t held = 0;
  ASSERT_EQ(Lock(kLockRecord, 0, &held), 0);  // 0: the current record
  EXPECT_EQ(held, 1u);
  ASSERT_EQ(CallMethod<kSlotPutValue>(a_.m(), a_.get(), 1u, &v), 0);
  a_->pMethods[kSlotGoCold] = AsMethod<kSlotGoCold>(CountingGoCold);
  goColdCalls = 0;
  ASSERT_EQ(CallMethod<kSlotUnlock>(a_.m(), a_.get(), 0u), 0);
  EXPECT_EQ(goColdCalls, 1);
  EXPECT_EQ(a_->fHotBuffer, 0u);

  Area reader;
  ASSERT_EQ(OpenTable(reader, path_, "READER", true), 0);
  EXPECT_EQ(ValueText(reader, 1), "uno   ");
}

TEST_F(LocksTest, ALockHeldByAnotherProcessIsAnAnswerForLockAndAnErrorForRawLock) {
  auto child = OtherProcess(LockRecordOne);
  ASSERT_EQ(child->Result(), 1);

  uint32_t held = 99;
  EXPECT_EQ(Lock(kLockRecord, 1, &held), 0);
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(Lock(kLockFile, 0, &held), 0);
  EXPECT_EQ(held, 0u);
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(Lock(kLockRecord, 2, &held), 0);
  EXPECT_EQ(held, 1u);

  EXPECT_NE(CallMethod<kSlotRawLock>(a_.m(), a_.get(), uint32_t{kRawLockRecord}, 1u), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiGenCode, kGenLock);

  child->Finish();
  EXPECT_EQ(Lock(kLockRecord, 1, &held), 0);
  EXPECT_EQ(held, 1u);
}

TEST_F(LocksTest, RecordsAppendedElsewhereBecomeVisible) {
  auto child = OtherProcess([](const Area& other) { return AppendValues(other, {Text("four")}) == 0 ? 1 : -1; });
  ASSERT_EQ(child->Result(), 1);
  uint32_t count = 0;
  ASSERT_EQ(CallMethod<kSlotRecCount>(a_.m(), a_.get(), &count), 0);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(CallMethod<kSlotGoBottom>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->ulRecNo, 4u);
  EXPECT_EQ(ValueText(a_, 1), "four  ");
}

// A lock another process holds is waited for as long as the lock timeout
// says, give or take one pause of the error policy, with the default tries.
TEST_F(LocksTest, ALockWaitLastsTheLockTimeout) {
  auto child = OtherProcess(LockRecordOne);
  ASSERT_EQ(child->Result(), 1);
  HostSettings s = CurrentSettings();
  s.uiLockTries = HostSettings{}.uiLockTries;
  SetHostSettings(s);
  // A table lock that made its own attempts for about a second between
  // reports would wait about 2 s here; a starved machine adds well under one.
  constexpr uint32_t kTimeoutMs = 600;
  constexpr uint32_t kOnePauseMs = 100;  // the error policy's longest pause
  constexpr uint32_t kSlackMs = 900;     // a busy machine
  SetLockTimeoutMs(kTimeoutMs);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(CallMethod<kSlotRawLock>(a_.m(), a_.get(), uint32_t{kRawLockRecord}, 1u), 0);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  EXPECT_GE(waited, kTimeoutMs);
  EXPECT_LT(waited, kTimeoutMs + kOnePauseMs + kSlackMs);
  EXPECT_EQ(TakeErrors().size(), 1u);
}

}  // namespace
}  // namespace td_test
