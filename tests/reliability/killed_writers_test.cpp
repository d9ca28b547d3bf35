// Writers killed with SIGKILL at random moments, some while they hold an
// index's write lock, among writers and readers that go on: nobody waits
// for ever (the survivors and a new process get every lock within the
// timeout), the check names what the kills left, and repairing the table
// (a kill between a record and its count leaves the record past the count)
// and rebuilding the indexes makes every file sound with no committed
// change lost. QUORIL_LONG runs
// a minute instead of a few seconds.
#include <poll.h>

#include <cstdlib>

#include "tests/host/host_test_support.h"
#include "tests/reliability/shared_files.h"

namespace {

using namespace reliability;

constexpr uint32_t kWriters = 4;
constexpr uint32_t kReaders = 4;
constexpr uint32_t kHoldEvery = 3;  // every third kill is of a process holding an index write lock

double Seconds() { return std::getenv("QUORIL_LONG") != nullptr ? 60 : 4; }

// A process that takes the write lock of index n, says so on the pipe and
// waits to be killed.
Tally HoldIndexWriteLock(const std::string& dir, uint32_t n, int sayFd) {
  Tally tally;
  quoril::RuntimeOptions options;
  options.lockTimeoutMs = kLockTimeoutMs;
  quoril::Runtime runtime(options);
  try {
    auto t = OpenShared(runtime, dir, false);
    if (t->LockIndex(n, true)) {
      const char held = 1;
      (void)!write(sayFd, &held, 1);
      pause();
    }
    ++tally.lockErrors;
  } catch (const quoril::Error& e) {
    NoteError(&tally, e);
  }
  return tally;
}

// Kills a process holding an index's write lock; false when none got it.
bool KillALockHolder(const std::string& dir, std::mt19937& rng) {
  int say[2];
  if (pipe(say) != 0) return false;
  const uint32_t n = 1 + rng() % 3;
  Worker holder([&] { return HoldIndexWriteLock(dir, n, say[1]); });
  close(say[1]);
  pollfd ready{say[0], POLLIN, 0};
  const bool held = poll(&ready, 1, 2 * kLockTimeoutMs) == 1;
  usleep(rng() % 20000);  // the others queue up behind it
  holder.Kill();
  close(say[0]);
  return held;
}

// Repairs the table as `check --repair` does, before the indexes are
// rebuilt; returns what it did, one line each.
std::string RepairTable(const std::string& dir) {
  quoril::Runtime runtime;
  quoril::OpenOptions options;
  options.lenient = true;
  auto t = runtime.Open(dir + "/soak.dbf", options);
  std::string done;
  for (const quoril::TableRepair& r : quoril::RepairTable(*t, quoril::CheckTable(*t))) {
    EXPECT_TRUE(r.repaired) << r.kind << ": " << r.words;
    done += r.kind + ": " + r.words + "\n";
  }
  t->Close();
  return done;
}

// A new process takes every lock there is: the file lock and each index's
// read and write lock, each within the timeout.
void ExpectEveryLockIsFree(const std::string& dir) {
  quoril::RuntimeOptions options;
  options.lockTimeoutMs = kLockTimeoutMs;
  quoril::Runtime runtime(options);
  auto t = OpenShared(runtime, dir, false);
  const uint64_t start = NowNs();
  EXPECT_TRUE(t->LockFile());
  t->UnlockAll();
  for (uint32_t n = 1; n <= std::size(kIndexes); ++n) {
    for (const bool write : {false, true}) {
      EXPECT_TRUE(t->LockIndex(n, write)) << kIndexes[n - 1].file;
      t->UnlockIndex(n, write);
    }
  }
  EXPECT_LT(NowNs() - start, uint64_t{kLockTimeoutMs} * 1000000);
}

TEST(KilledWriters, NobodyWaitsAndARebuildLosesNothing) {
  test_support::ScratchDir scratch;
  const std::string dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  MakeSharedTable(dir);
  std::filesystem::create_directory(dir + "/logs");
  alarm(static_cast<unsigned>(Seconds()) + 180);  // a process that waits for ever ends the run
  std::mt19937 rng(static_cast<uint32_t>(NowNs()));

  const uint64_t deadline = NowNs() + static_cast<uint64_t>(Seconds() * 1e9);
  uint32_t nextWriter = 1;
  auto startWriter = [&] {
    const uint32_t w = nextWriter++;
    const std::string log = dir + "/logs/writer" + std::to_string(w);
    return std::make_unique<Worker>([=] { return RunWriter(dir, w, deadline, log); });
  };
  std::vector<std::unique_ptr<Worker>> writers, readers;
  for (uint32_t w = 0; w < kWriters; ++w) writers.push_back(startWriter());
  for (uint32_t r = 1; r <= kReaders; ++r) {
    readers.push_back(std::make_unique<Worker>([=] { return RunReader(dir, r, deadline); }));
  }
  uint32_t kills = 0, holderKills = 0;
  while (NowNs() + 300'000'000 < deadline) {
    usleep(20000 + rng() % 130000);
    ++kills;
    if (kills % kHoldEvery == 0) {
      EXPECT_TRUE(KillALockHolder(dir, rng)) << "no index write lock within the timeout";
      ++holderKills;
      continue;
    }
    std::unique_ptr<Worker>& victim = writers[rng() % writers.size()];
    victim->Kill();
    victim = startWriter();
  }
  uint64_t survivorOps = 0, survivorErrors = 0;
  for (auto& worker : writers) {
    Tally tally;
    ASSERT_TRUE(worker->Join(&tally)) << "a writer died";
    EXPECT_EQ(tally.lockErrors, 0u) << tally.firstError;
    survivorOps += tally.ops;
    survivorErrors += tally.otherErrors;
    if (tally.otherErrors != 0) std::printf("killed writers: a survivor's error: %s\n", tally.firstError);
  }
  for (auto& worker : readers) {
    Tally tally;
    ASSERT_TRUE(worker->Join(&tally)) << "a reader died";
    EXPECT_EQ(tally.lockErrors, 0u) << tally.firstError;
    survivorOps += tally.ops;
    survivorErrors += tally.otherErrors;
    if (tally.otherErrors != 0) std::printf("killed writers: a reader's error: %s\n", tally.firstError);
  }
  ExpectEveryLockIsFree(dir);

  const std::string left = CheckAll(dir);
  std::printf("killed writers: %u kills (%u holding an index write lock), %u writers started, "
              "%llu operations and %llu errors of the last processes; the check found:\n%s",
              kills, holderKills, nextWriter - 1, static_cast<unsigned long long>(survivorOps),
              static_cast<unsigned long long>(survivorErrors), left.empty() ? "nothing\n" : left.c_str());
  const std::string repaired = RepairTable(dir);
  std::printf("killed writers: the table repair did:\n%s", repaired.empty() ? "nothing\n" : repaired.c_str());
  RebuildIndexes(dir);
  std::string after = CheckAll(dir);
  EXPECT_EQ(after, "");
  uint64_t committed = 0;
  EXPECT_EQ(CompareWithLogs(dir, false, &committed), "");
  std::printf("killed writers: %llu committed changes found in the files after the rebuild\n",
              static_cast<unsigned long long>(committed));
  alarm(0);
}

}  // namespace
