// Eight processes share one table and its three indexes (the many-readers
// protocol, the host's exclusive lock at the high offset, a conditional
// index): four writers append, change keys and delete under record locks,
// four readers seek, skip, count keys and read scoped ranges, all at once.
// Afterwards every index passes the check and the table holds exactly what
// the writers' logs say they committed. QUORIL_LONG runs a minute instead
// of a few seconds.
#include <cstdlib>

#include "tests/host/host_test_support.h"
#include "tests/reliability/shared_files.h"

namespace {

using namespace reliability;

constexpr uint32_t kWriters = 4;
constexpr uint32_t kReaders = 4;

double Seconds() { return std::getenv("QUORIL_LONG") != nullptr ? 60 : 3; }

TEST(Soak, EightProcessesShareATableAndLoseNothing) {
  test_support::ScratchDir scratch;
  const std::string dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  MakeSharedTable(dir);
  std::filesystem::create_directory(dir + "/logs");
  alarm(static_cast<unsigned>(Seconds()) + 120);  // a process that waits for ever ends the run

  const uint64_t deadline = NowNs() + static_cast<uint64_t>(Seconds() * 1e9);
  std::vector<std::unique_ptr<Worker>> writers, readers;
  for (uint32_t w = 1; w <= kWriters; ++w) {
    const std::string log = dir + "/logs/writer" + std::to_string(w);
    writers.push_back(std::make_unique<Worker>([=] { return RunWriter(dir, w, deadline, log); }));
  }
  for (uint32_t r = 1; r <= kReaders; ++r) {
    readers.push_back(std::make_unique<Worker>([=] { return RunReader(dir, r, deadline); }));
  }
  const char* const kKinds[2] = {"writer", "reader"};
  Tally sums[2];
  for (int kind = 0; kind < 2; ++kind) {
    uint32_t n = 0;
    for (auto& worker : kind == 0 ? writers : readers) {
      const std::string who = std::string(kKinds[kind]) + " " + std::to_string(++n);
      Tally tally;
      ASSERT_TRUE(worker->Join(&tally)) << who << " died";
      EXPECT_EQ(tally.lockErrors + tally.otherErrors, 0u) << who << ": " << tally.firstError;
      sums[kind].ops += tally.ops;
    }
  }
  std::printf("soak: %u processes, %.0f s: %u writers %llu changes (%.0f/s each), %u readers %llu reads (%.0f/s each)\n",
              kWriters + kReaders, Seconds(), kWriters, static_cast<unsigned long long>(sums[0].ops),
              sums[0].ops / Seconds() / kWriters, kReaders, static_cast<unsigned long long>(sums[1].ops),
              sums[1].ops / Seconds() / kReaders);
  EXPECT_GT(sums[0].ops, 0u);
  EXPECT_GT(sums[1].ops, 0u);

  EXPECT_EQ(CheckAll(dir), "");
  uint64_t committed = 0;
  EXPECT_EQ(CompareWithLogs(dir, true, &committed), "");
  std::printf("soak: %llu committed changes checked against the files\n",
              static_cast<unsigned long long>(committed));
  alarm(0);
}

}  // namespace
