// Two processes that opened the same two shared indexes in opposite orders
// change records at the same time: each change takes the write locks of
// both indexes, and taking them in each process's own list order would let
// each hold one and wait for the other until both changes are refused for
// a lock timeout. No change may be refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/index_report.h"
#include "api/quoril.h"
#include "tests/host/host_test_support.h"

namespace {

constexpr uint32_t kKeyLen = 10;
constexpr uint32_t kChanges = 150;        // changes each process makes
constexpr uint32_t kLockTimeoutMs = 1000;  // far above one change under the other's locks
constexpr uint32_t kMostPauseUs = 2000;    // between two changes, so that the other gets its turn
constexpr int32_t kRefused = -1;

std::string Name(uint32_t worker, uint32_t n) {
  std::string name = "W" + std::to_string(worker) + "-" + std::to_string(n);
  name.resize(kKeyLen, ' ');
  return name;
}

// In a child: opens the table shared with the indexes in the given order and
// changes record recNo's key kChanges times. Returns the changes made, or
// kRefused at the first change refused.
int32_t ChangeInALoop(const std::string& tablePath, const std::vector<std::string>& indexes,
                      uint32_t recNo) {
  quoril::RuntimeOptions options;
  options.lockTimeoutMs = kLockTimeoutMs;
  std::mt19937 rng(recNo);
  try {
    quoril::Runtime runtime(options);
    quoril::OpenOptions shared;
    shared.shared = true;
    std::unique_ptr<quoril::Table> table = runtime.Open(tablePath, shared);
    for (const std::string& index : indexes) table->OpenIndex(index);
    table->GoTo(recNo);
    if (!table->LockRecord(recNo)) return kRefused;
    for (uint32_t n = 0; n < kChanges; ++n) {
      table->Put("NAME", quoril::Value::Text(Name(recNo, n)));
      table->Commit();
      usleep(rng() % kMostPauseUs);
    }
    table->Close();
  } catch (const quoril::Error&) {
    return kRefused;
  }
  return static_cast<int32_t>(kChanges);
}

TEST(LockOrderTest, OppositeListOrdersNeverLockEachOtherOut) {
  test_support::ScratchDir dir;
  const std::string tablePath = dir / "people.dbf";
  const std::vector<std::string> indexes = {dir / "x.ntx", dir / "y.ntx"};
  {
    quoril::Runtime runtime;
    std::unique_ptr<quoril::Table> table = runtime.Create(tablePath, {{"NAME", 'C', kKeyLen, 0}});
    for (uint32_t recNo = 1; recNo <= 2; ++recNo) {
      table->Append();
      table->Put("NAME", quoril::Value::Text(Name(recNo, 0)));
      table->Commit();
    }
    quoril::IndexOptions byName;
    byName.key = "NAME";
    for (const std::string& index : indexes) table->CreateIndex(index, byName);
    table->Close();
  }
  const std::vector<std::string> reversed(indexes.rbegin(), indexes.rend());
  host_test::ChildProcess first([&] { return ChangeInALoop(tablePath, indexes, 1); });
  host_test::ChildProcess second([&] { return ChangeInALoop(tablePath, reversed, 2); });
  EXPECT_EQ(first.Result(), static_cast<int32_t>(kChanges));
  EXPECT_EQ(second.Result(), static_cast<int32_t>(kChanges));
  first.Finish();
  second.Finish();
  for (const std::string& index : indexes) {
    quoril::IndexReport report = quoril::InspectIndexFile(index);
    EXPECT_TRUE(report.problems.empty()) << index << ": " << report.problems.front();
    EXPECT_EQ(report.keys, 2u) << index;
  }
}

}  // namespace
