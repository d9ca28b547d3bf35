// The lock timeout bounds each wait for an index lock, not the time since a
// process first met a busy lock: a writer whose index lock another process
// takes and gives back all the time must get it again and again for longer
// than the timeout.
#include "tests/host/host_test_support.h"
#include "tests/reliability/shared_files.h"

namespace {

using namespace reliability;

constexpr uint32_t kTimeoutMs = 400;
constexpr uint64_t kRunNs = 4 * uint64_t{kTimeoutMs} * 1000000;

TEST(LockTimeout, EachWaitHasItsOwnTimeout) {
  host_test::ScratchDir scratch;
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

}  // namespace
