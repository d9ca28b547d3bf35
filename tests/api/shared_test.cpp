// Tests of changes to a shared table: the record lock that Put, Delete and
// Recall take for their duration when the caller holds none, a change that
// waits for Commit when the caller locked the record, and a lock held by
// another process (a child that opens the table itself).
#include <functional>
#include <utility>

#include <gmock/gmock.h>

#include "host/settings.h"
#include "tests/api/api_test_support.h"

using namespace quoril::host;

namespace {

using host_test::ChildProcess;
using quoril::Value;

constexpr uint32_t kShortTimeoutMs = 100;
constexpr uint32_t kFewTries = 3;  // the table's own attempts per lock call

class SharedTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    HostSettings settings = CurrentSettings();
    settings.uiLockTries = kFewTries;
    SetHostSettings(settings);
    runtime_.SetLockTimeoutMs(kShortTimeoutMs);
    auto t = CreatePeople();
    t->Append();
    t->Put("AMOUNT", Value::Number(1));
    t->Close();
    shared_.shared = true;
    childOptions_.shared = true;
    childOptions_.alias = "CHILD";
  }
  void TearDown() override { ResetHostSettings(); }

  // Runs fn in a child process that opens the table itself (under another
  // alias: the parent's areas live on in the child); returns fn's result,
  // kFailed when it threw.
  static constexpr int32_t kFailed = -1;
  std::function<int32_t()> ChildBody(std::function<int32_t(quoril::Table&)> fn) {
    return [this, fn] {
      try {
        childTable_ = runtime_.Open(PathOf("people.dbf"), childOptions_);
        return fn(*childTable_);
      } catch (const quoril::Error&) {
        return kFailed;
      }
    };
  }
  int32_t InChild(std::function<int32_t(quoril::Table&)> fn) {
    return host_test::RunInChild(ChildBody(std::move(fn)));
  }

  static int32_t LockRecord1(quoril::Table& t) { return t.LockRecord(1) ? 1 : 0; }

  // 1 when another process can lock record 1, else 0.
  int32_t LockInChild() { return InChild(LockRecord1); }

  // The AMOUNT of record 1 as another process reads it.
  int32_t AmountInChild() {
    return InChild([](quoril::Table& t) {
      t.GoTo(1);
      return static_cast<int32_t>(t.Get("AMOUNT").number);
    });
  }

  quoril::OpenOptions shared_;
  quoril::OpenOptions childOptions_;
  std::unique_ptr<quoril::Table> childTable_;  // set in child processes only
};

TEST_F(SharedTest, AChangeWithoutALockTakesItForItsDuration) {
  auto t = runtime_.Open(PathOf("people.dbf"), shared_);
  t->GoTo(1);
  t->Put("AMOUNT", Value::Number(2));
  // Committed and unlocked: another process sees the value and can lock the record.
  EXPECT_EQ(AmountInChild(), 2);
  EXPECT_EQ(LockInChild(), 1);
  t->Delete();
  EXPECT_EQ(LockInChild(), 1);
  t->Recall();
  EXPECT_FALSE(t->Deleted());
}

TEST_F(SharedTest, AChangeOfALockedRecordWaitsForCommit) {
  auto t = runtime_.Open(PathOf("people.dbf"), shared_);
  t->GoTo(1);
  ASSERT_TRUE(t->LockRecord(1));
  t->Put("AMOUNT", Value::Number(3));
  EXPECT_EQ(LockInChild(), 0);
  t->Commit();
  EXPECT_EQ(AmountInChild(), 3);
  t->UnlockAll();
  EXPECT_EQ(LockInChild(), 1);
}

TEST_F(SharedTest, ARecordLockedElsewhereRefusesTheChange) {
  ChildProcess holder(ChildBody(LockRecord1));
  ASSERT_EQ(holder.Result(), 1);
  auto t = runtime_.Open(PathOf("people.dbf"), shared_);
  t->GoTo(1);
  EXPECT_FALSE(t->LockRecord(1));
  try {
    t->Put("AMOUNT", Value::Number(5));
    FAIL() << "the change went through";
  } catch (const quoril::Error& e) {
    EXPECT_EQ(e.GenCode(), 41u) << e.what();
  }
  holder.Finish();
  t->GoTo(1);
  EXPECT_EQ(t->Get("AMOUNT").number, 1);
}

TEST_F(SharedTest, AppendedRecordsOfTwoProcessesGetTheirOwnNumbers) {
  auto t = runtime_.Open(PathOf("people.dbf"), shared_);
  const int32_t childRec = InChild([](quoril::Table& c) {
    c.Append();
    c.Put("AMOUNT", Value::Number(7));
    c.Commit();
    return static_cast<int32_t>(c.RecNo());
  });
  t->Append();
  t->Put("AMOUNT", Value::Number(8));
  t->Commit();
  EXPECT_EQ(childRec, 2);
  EXPECT_EQ(t->RecNo(), 3u);
  EXPECT_EQ(t->RecCount(), 3u);
}

}  // namespace
