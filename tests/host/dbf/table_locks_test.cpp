// Locks and sharing between processes (host/dbf/table_locks.cpp and the
// shared paths of table.cpp and memo.cpp): record, file and append locks
// against a child process, concurrent appends that lose nothing, and header
// writes that never undo another process's appends.
#include <set>

#include "abi/host_services.h"
#include "host/settings.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;
using host_test::ChildProcess;

DbfOpenOptions Shared() {
  DbfOpenOptions options;
  options.fShared = true;
  return options;
}

class TableLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSample(path_, 5, true));
    HostSettings settings = CurrentSettings();
    settings.uiLockTries = 3;  // conflicts fail fast
    SetHostSettings(settings);
  }
  void TearDown() override { ResetHostSettings(); }

  // A child that opens the table shared and runs fn on it.
  std::function<int32_t()> InChild(std::function<uint32_t(DbfTable&)> fn) {
    return [this, fn]() -> int32_t {
      static DbfTable t;  // lives until the child exits, keeping its locks
      if (t.Open(path_, Shared()) != 0) return -1;
      return static_cast<int32_t>(fn(t));
    };
  }

  ScratchDir dir_;
  std::string path_ = dir_ / "shared.dbf";
};

TEST_F(TableLocksTest, RecordLockOfAnotherProcess) {
  ChildProcess child(InChild([](DbfTable& t) { return t.LockRecord(3); }));
  ASSERT_EQ(child.Result(), 0);
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_, Shared()), t));
  EXPECT_EQ(t.LockRecord(3), kGenLock);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubLockRecord);
  EXPECT_EQ(t.LastError().uiOsCode, kOsSharingViolation);
  EXPECT_FALSE(t.IsRecordLocked(3));
  ASSERT_TRUE(Ok(t.LockRecord(4), t));
  EXPECT_EQ(t.LockFile(), kGenLock);
  EXPECT_EQ(t.LockedRecords(), std::vector<uint32_t>{4});  // a failed file lock keeps them
  ASSERT_TRUE(Ok(t.Append(), t));                          // appends need no record lock
  child.Finish();
  ASSERT_TRUE(Ok(t.LockRecord(3), t));
  EXPECT_EQ(t.LockedRecords(), (std::vector<uint32_t>{3, 4, 6}));
  ASSERT_TRUE(Ok(t.LockFile(), t));  // absorbs the record locks
  EXPECT_TRUE(t.LockedRecords().empty());
  EXPECT_TRUE(t.IsRecordLocked(5));
  ASSERT_TRUE(Ok(t.UnlockAll(), t));
  EXPECT_FALSE(t.IsRecordLocked(5));
}

TEST_F(TableLocksTest, FileLockOfAnotherProcessStopsLocksAndAppends) {
  ChildProcess child(InChild([](DbfTable& t) { return t.LockFile(); }));
  ASSERT_EQ(child.Result(), 0);
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_, Shared()), t));
  EXPECT_EQ(t.LockRecord(1), kGenLock);
  EXPECT_EQ(t.Append(), kDbfGenAppendLock);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubLockAppend);
  EXPECT_EQ(t.RecordCount(), 5u);
  child.Finish();
  ASSERT_TRUE(Ok(t.Append(), t));
  EXPECT_EQ(t.RecNo(), 6u);
}

TEST_F(TableLocksTest, ReleasingTheFileLockReleasesRecordsToo) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_, Shared()), t));
  ASSERT_TRUE(Ok(t.LockFile(), t));
  ASSERT_TRUE(Ok(t.LockRecord(2), t));
  ASSERT_TRUE(Ok(t.UnlockFile(), t));
  ChildProcess child(InChild([](DbfTable& c) { return c.LockFile(); }));
  EXPECT_EQ(child.Result(), 0);
}

// Two processes append 500 records each, with memos, at the same time.
TEST_F(TableLocksTest, ConcurrentAppendsLoseNoRecord) {
  constexpr uint32_t kEach = 500;
  HostSettings settings = CurrentSettings();
  settings.uiLockTries = 100000;  // wait for each other
  SetHostSettings(settings);
  auto appender = [](const std::string& tag) {
    return [tag](DbfTable& t) -> uint32_t {
      for (uint32_t k = 1; k <= kEach; ++k) {
        const std::string name = tag + std::to_string(k);
        uint32_t status = t.Append();
        if (status == 0) status = t.PutText(kName, name);
        if (status == 0) status = t.PutMemo(kNote, "memo " + name);
        if (status == 0) status = t.UnlockRecord(t.RecNo());  // commits
        if (status != 0) return status;
      }
      return t.Close();
    };
  };
  ChildProcess a(InChild(appender("A")));
  ChildProcess b(InChild(appender("B")));
  ASSERT_EQ(a.Result(), 0);
  ASSERT_EQ(b.Result(), 0);
  a.Finish();
  b.Finish();

  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_EQ(t.RecordCount(), 5 + 2 * kEach);
  std::set<std::string> names;
  ASSERT_TRUE(Ok(t.GoTo(6), t));
  while (!t.AtEnd()) {
    const std::string name = NameOf(t);
    std::string memo;
    ASSERT_TRUE(Ok(t.GetMemo(kNote, &memo), t));
    EXPECT_EQ(memo, "memo " + name);
    names.insert(name);
    ASSERT_TRUE(Ok(t.Skip(1), t));
  }
  EXPECT_EQ(names.size(), 2 * kEach);
  EXPECT_EQ(*names.begin(), "A1");
  EXPECT_EQ(*names.rbegin(), "B99");
  const std::vector<uint8_t> bytes = ReadBytes(path_);
  EXPECT_EQ(bytes.size(), t.HeaderSize() + uint64_t{t.RecordCount()} * t.RecordSize() + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// A header write of a process that knew fewer records keeps the others' count.
TEST_F(TableLocksTest, HeaderWriteKeepsAppendsOfAnotherProcess) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_, Shared()), t));
  ASSERT_TRUE(Ok(t.LockRecord(1), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "CHANGED"), t));
  ASSERT_TRUE(Ok(t.Commit(), t));
  ChildProcess child(InChild([](DbfTable& c) {
    uint32_t status = 0;
    for (int k = 0; k < 3 && status == 0; ++k) status = c.Append();
    return status == 0 ? c.Close() : status;
  }));
  ASSERT_EQ(child.Result(), 0);
  EXPECT_EQ(t.RecordCount(), 5u);
  ASSERT_TRUE(Ok(t.Close(), t));  // writes the header
  EXPECT_EQ(ReadBytes(path_)[4], 8);
}

}  // namespace
