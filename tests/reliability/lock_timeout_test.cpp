// The lock timeout bounds each wait for a lock, not the time since a
// process first met a busy lock: a writer whose index lock another process
// takes and gives back all the time must get it again and again for longer
// than the timeout. Close waits for the append lock within the timeout too,
// as it writes the header of a changed shared table under it.
#include <thread>

#include "host/dbf/table.h"
#include "tests/host/host_test_support.h"
#include "tests/reliability/shared_files.h"

using namespace quoril::host;

namespace {

using namespace reliability;

constexpr uint32_t kTimeoutMs = 400;
constexpr uint64_t kRunNs = 4 * uint64_t{kTimeoutMs} * 1000000;

TEST(LockTimeout, EachWaitHasItsOwnTimeout) {
  test_support::ScratchDir scratch;
  const std::string dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  MakeSharedTable(dir);
  const uint64_t end = NowNs() + kRunNs;
  Worker busy([&] {  // holds byval.ntx's lock for 30 ms of every 60
    Tally tally;
    quoril::Runtime runtime;
    auto t = OpenShared(runtime, dir, false);
    while (NowNs() < end) {
      if (t->LockIndex(2, true)) {
        usleep(30000);
        t->UnlockIndex(2, true);
      }
      usleep(30000);
    }
    return tally;
  });
  quoril::RuntimeOptions options;
  options.lockTimeoutMs = kTimeoutMs;
  quoril::Runtime runtime(options);
  auto t = OpenShared(runtime, dir, false);
  uint32_t changes = 0;
  for (uint32_t recNo = 1; NowNs() < end; recNo = recNo % kSeeded + 1, ++changes) {
    t->GoTo(recNo);
    ASSERT_TRUE(t->LockRecord(recNo));
    t->Put("VAL", quoril::Value::Number(changes % 1000));
    ASSERT_NO_THROW(t->Commit()) << "after " << changes << " changes";
    t->UnlockRecord(recNo);
  }
  Tally tally;
  EXPECT_TRUE(busy.Join(&tally));
}

// Another process's append holds the append lock until its commit, for as
// long as its index updates take on a busy machine.
struct CloseCase {
  const char* what;
  uint32_t holdMs;  // when the appender lets go; 0: only after Close returned
  uint32_t timeoutMs;
};
const CloseCase kCloseCases[] = {
    {"the append lock comes back within the timeout: Close waits and succeeds", 300, kLockTimeoutMs},
    {"the append lock stays taken: Close fails with a lock error on the table", 0, 200},
};

TEST(LockTimeout, CloseWaitsForTheAppendLock) {
  for (const CloseCase& c : kCloseCases) {
    SCOPED_TRACE(c.what);
    test_support::ScratchDir scratch;
    const std::string dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    MakeSharedTable(dir);
    quoril::RuntimeOptions options;
    options.lockTimeoutMs = c.timeoutMs;
    quoril::Runtime runtime(options);
    auto t = OpenShared(runtime, dir, false);
    t->GoTo(1);
    ASSERT_TRUE(t->LockRecord(1));
    t->Put("VAL", quoril::Value::Number(1));
    t->Commit();  // leaves the header (date, count) to Close
    t->UnlockRecord(1);

    std::unique_ptr<quoril::Table> appending;  // the child's, kept until it is let go
    host_test::ChildProcess appender([&] {
      try {
        quoril::OpenOptions shared;
        shared.shared = true;
        shared.alias = "APPENDER";  // the parent's area lives on in the child
        appending = runtime.Open(dir + "/soak.dbf", shared);
        appending->Append();
        return 1;
      } catch (const quoril::Error&) {
        return 0;
      }
    });
    ASSERT_EQ(appender.Result(), 1);
    std::thread letGo;
    if (c.holdMs != 0) {
      letGo = std::thread([&] {
        usleep(c.holdMs * 1000);
        appender.Finish();
      });
    }
    try {
      t->Close();
      EXPECT_NE(c.holdMs, 0u) << "closed while the append lock was held";
    } catch (const quoril::Error& e) {
      EXPECT_EQ(c.holdMs, 0u) << e.what();
      EXPECT_EQ(e.GenCode(), kDbfGenAppendLock) << e.what();
      EXPECT_EQ(e.FileName(), dir + "/soak.dbf") << e.what();
    }
    if (letGo.joinable()) letGo.join();
    appender.Finish();
  }
}

}  // namespace
