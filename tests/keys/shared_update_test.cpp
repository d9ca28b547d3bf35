// Two processes changing one shared index in turn: each sees the other's
// keys, the change counter grows by exactly one per update, and the file is
// sound when both are done. Runs with the many-readers protocol and with the
// host's exclusive index lock. And a change that cannot have the write lock
// of one of its indexes, which another process holds: it changes no file,
// is reported once, and the close that follows neither waits again nor
// writes the record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/index_report.h"
#include "api/quoril.h"
#include "api/table_access.h"
#include "base/driver.h"
#include "tree/descend.h"
#include "tree/step.h"
#include "ntxfile/header.h"
#include "ntxfile/order_lock.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_harness.h"

namespace {

constexpr uint32_t kKeyLen = 10;
constexpr int kRounds = 40;

// An empty index on NAME (C 10) with the given flags.
void WriteNameIndex(const std::string& path, uint32_t flags) {
  index_test::IndexDef def;
  def.uiKeyLen = kKeyLen;
  std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
  PutU16Le(image.data() + kHeaderFlags, flags);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, "NAME", 4);
  ASSERT_TRUE(index_test::WriteWholeFile(path, image));
}

uint32_t ChangeCounter(const std::string& path) {
  std::vector<uint8_t> bytes = index_test::ReadWholeFile(path);
  return bytes.size() >= kHeaderPrefixSize ? GetU16Le(bytes.data() + kHeaderChangeCount) : 0;
}

// The index's keys in order, read under its read lock, as the names they hold.
std::vector<std::string> Keys(quoril::Table& table) {
  WorkArea* area = quoril::detail::AreaOf(table);
  NtxInfo* order = AreaOrder(area, 1);
  std::vector<std::string> keys;
  EXPECT_EQ(DtxReadLock(area, order), 0);
  order->uiDepth = 0;
  for (uint32_t r = DtxDescend(area, order, nullptr, 0, kDescendFirst, order->ulRoot); r != 0;
       r = DtxStep(area, order, 0, 1)) {
    keys.emplace_back(reinterpret_cast<const char*>(order->abKnownKey), kKeyLen);
    if (keys.size() > 10000) break;
  }
  EXPECT_EQ(DtxReadUnlock(area, order), 0);
  return keys;
}

std::string Name(const char* who, int round) {
  std::string name = std::string(who) + std::to_string(round);
  name.resize(kKeyLen, ' ');
  return name;
}

// Appends one record NAME=name through the API and commits it.
void AppendName(quoril::Table& table, const std::string& name) {
  table.Append();
  table.Put("NAME", quoril::Value::Text(name));
  table.Commit();
}

class SharedUpdateTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SharedUpdateTest, TwoProcessesTakeTurnsOnOneIndex) {
  test_support::ScratchDir dir;
  const std::string tablePath = dir / "people.dbf";
  const std::string indexPath = dir / "byname.ntx";
  quoril::Runtime runtime;
  runtime.Create(tablePath, {{"NAME", 'C', kKeyLen, 0}})->Close();
  WriteNameIndex(indexPath, GetParam());

  quoril::OpenOptions shared;
  shared.shared = true;
  std::unique_ptr<quoril::Table> mine = runtime.Open(tablePath, shared);
  mine->OpenIndex(indexPath);
  uint32_t counter = ChangeCounter(indexPath);
  for (int round = 0; round < kRounds; ++round) {
    AppendName(*mine, Name("A", round));
    EXPECT_EQ(ChangeCounter(indexPath), ++counter) << round;
    // The other process appends its own key after it has seen ours.
    const std::string ours = Name("A", round);
    int32_t seen = host_test::RunInChild([&]() -> int32_t {
      // The child inherits this process's runtime (its areas included), so
      // it opens the table under an alias of its own.
      quoril::OpenOptions other = shared;
      other.alias = "THEIRS";
      std::unique_ptr<quoril::Table> theirs = runtime.Open(tablePath, other);
      theirs->OpenIndex(indexPath);
      std::vector<std::string> keys = Keys(*theirs);
      bool sawOurs = std::find(keys.begin(), keys.end(), ours) != keys.end();
      AppendName(*theirs, Name("B", round));
      theirs->Close();
      return sawOurs ? static_cast<int32_t>(keys.size()) : -1;
    });
    EXPECT_EQ(seen, 2 * round + 1) << round;
    EXPECT_EQ(ChangeCounter(indexPath), ++counter) << round;
    std::vector<std::string> keys = Keys(*mine);  // the counter changed: our cache is dropped
    EXPECT_EQ(keys.size(), static_cast<size_t>(2 * round + 2)) << round;
    EXPECT_NE(std::find(keys.begin(), keys.end(), Name("B", round)), keys.end()) << round;
  }
  mine->Close();
  quoril::IndexReport report = quoril::InspectIndexFile(indexPath);
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(report.keys, static_cast<uint64_t>(2 * kRounds));
}

INSTANTIATE_TEST_SUITE_P(Protocols, SharedUpdateTest,
                         ::testing::Values(kFlagSignature | kFlagMultiReader, kFlagSignature),
                         [](const auto& info) {
                           return info.param & kFlagMultiReader ? std::string("ManyReaders")
                                                                : std::string("ExclusiveLock");
                         });

// A change that another process's index write lock holds up, appended or
// updated, on a table with two indexes whose second one is locked.
struct LockedChangeCase {
  const char* name;
  std::function<void(quoril::Table&)> change;  // makes the change; the commit follows
};

class LockedChangeTest : public ::testing::TestWithParam<LockedChangeCase> {};

TEST_P(LockedChangeTest, ChangesNoFileAndIsReportedOnce) {
  test_support::ScratchDir dir;
  const std::string tablePath = dir / "people.dbf";
  const std::string paths[] = {dir / "first.ntx", dir / "second.ntx"};
  quoril::Runtime runtime;
  runtime.Create(tablePath, {{"NAME", 'C', kKeyLen, 0}})->Close();
  quoril::OpenOptions shared;
  shared.shared = true;
  std::unique_ptr<quoril::Table> mine = runtime.Open(tablePath, shared);
  for (const std::string& path : paths) {
    WriteNameIndex(path, kFlagSignature | kFlagMultiReader);
    mine->OpenIndex(path);
  }
  AppendName(*mine, Name("A", 1));
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& path : {tablePath, paths[0], paths[1]}) before.push_back(index_test::ReadWholeFile(path));

  host_test::ChildProcess holder([&]() -> int32_t {
    quoril::OpenOptions other = shared;
    other.alias = "THEIRS";
    // Kept open (and locked) until the child is let go.
    quoril::Table* theirs = runtime.Open(tablePath, other).release();
    theirs->OpenIndex(paths[1]);
    return theirs->LockIndex(1, true) ? 1 : 0;
  });
  ASSERT_EQ(holder.Result(), 1);
  uint32_t lockReports = 0;
  runtime.SetErrorHandler([&](const quoril::ErrorReport& report) {
    if (report.genCode == kGenLock) ++lockReports;
    return quoril::Answer::kFail;
  });
  GetParam().change(*mine);
  try {
    mine->Commit();
    ADD_FAILURE() << "the commit went through";
  } catch (const quoril::Error& e) {
    EXPECT_EQ(e.GenCode(), kGenLock) << e.what();
  }
  EXPECT_EQ(lockReports, 1u);
  mine->Close();
  EXPECT_EQ(lockReports, 1u) << "the close tried the change again";
  holder.Finish();
  const std::vector<std::string> files = {tablePath, paths[0], paths[1]};
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(index_test::ReadWholeFile(files[i]), before[i]) << files[i] << " changed";
  }
}

const LockedChangeCase kLockedChanges[] = {
    {"Append",
     [](quoril::Table& t) {
       t.Append();
       t.Put("NAME", quoril::Value::Text(Name("B", 1)));
     }},
    {"Update",
     [](quoril::Table& t) {
       t.GoTo(1);
       ASSERT_TRUE(t.LockRecord(1));
       t.Put("NAME", quoril::Value::Text(Name("B", 1)));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, LockedChangeTest, ::testing::ValuesIn(kLockedChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
