// Writes that fail half-way: a file size limit (RLIMIT_FSIZE, what a quota
// or a full disk gives) set in a child process, and a small tmpfs filled to
// the last block where the machine lets the test mount one. After every
// failed append, update and create the table opens strict and holds exactly
// the committed records, and the table and memo files are byte for byte as
// they were.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "tests/host/dbf/dbf_test_support.h"

namespace {

using namespace dbf_test;

// Runs fn in a child whose files may grow to at most limit bytes; a write
// past it fails (EFBIG) instead of killing the child.
int32_t WithSizeLimit(uint64_t limit, const std::function<int32_t()>& fn) {
  return host_test::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return -1;
    return fn();
  });
}

uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

// A child's verdict on one failed change: 0 when it failed as it must.
constexpr int32_t kWrongStatus = 1;
constexpr int32_t kStillHot = 2;
constexpr int32_t kCloseFailed = 3;
constexpr int32_t kWrongBuffer = 4;

struct ChangeCase {
  const char* name;
  bool fShared;
  uint32_t uiNameWidth;  // a wide name makes the record larger than a memo block
  // The change, run on an open table of 3 sample records; it must fail with 24.
  std::function<uint32_t(DbfTable&)> change;
  // The limit, from the sizes of the table and memo files.
  std::function<uint64_t(uint64_t table, uint64_t memo)> limit;
};

uint32_t AppendWithMemo(DbfTable& t) {
  uint32_t status = t.Append();
  if (status == 0) status = t.PutText(kName, "NEW");
  if (status == 0) status = t.PutMemo(kNote, std::string(300, 'n'));
  if (status == 0) status = t.Commit();
  return status;
}

uint32_t AppendWithoutMemo(DbfTable& t) {
  uint32_t status = t.Append();
  if (status == 0) status = t.PutText(kName, "NEW");
  if (status == 0) status = t.Commit();
  return status;
}

// Changes the name, then a memo that cannot be written: the name goes too.
uint32_t UpdateWithMemo(DbfTable& t) {
  uint32_t status = t.GoTo(2);
  if (status == 0 && t.IsShared()) status = t.LockRecord(2);
  if (status == 0) status = t.PutText(kName, "CHANGED");
  if (status == 0) status = t.PutMemo(kNote, std::string(600, 'u'));
  return status;
}

const ChangeCase kChangeCases[] = {
    {"append, the record cannot be written", false, 10, AppendWithoutMemo,
     [](uint64_t table, uint64_t) { return table; }},
    {"append, the memo cannot be written", false, 10, AppendWithMemo,
     [](uint64_t, uint64_t memo) { return memo; }},
    {"append, the memo is written but the record only in part", false, 1000, AppendWithMemo,
     [](uint64_t table, uint64_t) { return table + 10; }},
    {"update, the memo cannot be written", false, 10, UpdateWithMemo,
     [](uint64_t, uint64_t memo) { return memo; }},
    {"shared append, the record cannot be written", true, 10, AppendWithoutMemo,
     [](uint64_t table, uint64_t) { return table; }},
    {"shared append, the memo cannot be written", true, 10, AppendWithMemo,
     [](uint64_t, uint64_t memo) { return memo; }},
    {"shared update, the memo cannot be written", true, 10, UpdateWithMemo,
     [](uint64_t, uint64_t memo) { return memo; }},
};

class FailedChangeTest : public ::testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override {
    const ChangeCase& c = GetParam();
    std::vector<DbfFieldDef> defs = SampleFields(true);
    defs[kName].uiLen = c.uiNameWidth;
    DbfTable t;
    ASSERT_TRUE(Ok(t.Create(path_, defs), t));
    ASSERT_TRUE(AppendSample(t, 1, 3));
    ASSERT_TRUE(Ok(t.Close(), t));
  }

  ScratchDir dir_;
  std::string path_ = dir_ / "t.dbf";
  std::string memoPath_ = dir_ / "t.dbt";
};

TEST_P(FailedChangeTest, LeavesBothFilesAsTheyWere) {
  const ChangeCase& c = GetParam();
  const std::vector<uint8_t> table = ReadBytes(path_);
  const std::vector<uint8_t> memo = ReadBytes(memoPath_);
  const uint64_t limit = c.limit(table.size(), memo.size());
  const std::string path = path_;
  const int32_t verdict = WithSizeLimit(limit, [&]() -> int32_t {
    DbfTable t;
    DbfOpenOptions options;
    options.fShared = c.fShared;
    if (t.Open(path, options) != 0) return -2;
    if (c.change(t) != kGenWrite || t.LastError().uiOsCode != kOsDiskFull) return kWrongStatus;
    if (t.IsHot()) return kStillHot;
    if (!t.AtEnd() && NameOf(t) != SampleName(t.RecNo())) return kWrongBuffer;
    return t.Close() == 0 ? 0 : kCloseFailed;
  });
  EXPECT_EQ(verdict, 0);
  EXPECT_EQ(ReadBytes(path_), table);
  EXPECT_EQ(ReadBytes(memoPath_), memo);
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(t.RecordCount(), 3u);
  ASSERT_TRUE(Ok(t.GoTo(3), t));
  std::string note;
  ASSERT_TRUE(Ok(t.GetMemo(kNote, &note), t));
  EXPECT_EQ(note, SampleNote(3));
  ASSERT_TRUE(AppendSample(t, 4, 4));  // the table takes changes again
  ASSERT_TRUE(Ok(t.Close(), t));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedChangeTest, ::testing::ValuesIn(kChangeCases),
                         CaseName());

TEST(FailedWrite, TheErrorNamesTheCauseAndWhatWasNotSaved) {
  ScratchDir dir;
  const std::string path = dir / "t.dbf";
  ASSERT_TRUE(MakeSample(path, 2, false));
  const uint64_t limit = SizeOf(path);
  EXPECT_EQ(WithSizeLimit(limit, [&]() -> int32_t {
              DbfTable t;
              if (t.Open(path) != 0 || AppendWithoutMemo(t) != kGenWrite) return 1;
              const HostError& e = t.LastError();
              if (e.uiGenCode != kGenWrite || e.uiSubCode != kDbfSubWriteTable) return 2;
              if (e.detail.find("no room") == std::string::npos) return 3;
              if (e.detail.find("record 3 was not appended") == std::string::npos) return 4;
              return t.RecordCount() == 2 && t.AtEnd() ? 0 : 5;
            }),
            0);
}

// The status of a create under the limit: 0 when it failed with a write
// error and left no file.
TEST(FailedCreate, RemovesTheFilesItMade) {
  ScratchDir dir;
  const std::string path = dir / "new.dbf";
  const std::string memo = dir / "new.dbt";
  struct Case {
    uint64_t limit;
    bool fMemo;
  };
  // 0: not even the header fits; 200: the header fits but the memo's does not.
  for (const Case& c : {Case{0, false}, Case{0, true}, Case{200, true}}) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.fMemo ? " with memo" : ""));
    const int32_t status = WithSizeLimit(c.limit, [&]() -> int32_t {
      DbfTable t;
      return static_cast<int32_t>(t.Create(path, SampleFields(c.fMemo)));
    });
    EXPECT_EQ(status, static_cast<int32_t>(kGenWrite));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(memo));
    // Nothing blocks a retry.
    DbfTable t;
    ASSERT_TRUE(Ok(t.Create(path, SampleFields(c.fMemo)), t));
    ASSERT_TRUE(Ok(t.Close(), t));
    std::filesystem::remove(path);
    std::filesystem::remove(memo);
  }
}

// ---- a full file system ----

constexpr int32_t kNoMount = 77;  // the child could not mount a tmpfs

// Mounts a tmpfs of 256 KiB on dir in a mount namespace of the child's own
// (it goes with the child) and runs fn there.
int32_t OnSmallFileSystem(const std::string& dir, const std::function<int32_t()>& fn) {
  return host_test::RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return kNoMount;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoMount;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) return kNoMount;
    return fn();
  });
}

// Fills the file system that holds path to its last byte.
bool Fill(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const std::vector<char> block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
  for (FILE* g = std::fopen(path.c_str(), "ab"); g != nullptr; g = nullptr) {
    while (std::fputc('x', g) != EOF && std::fflush(g) == 0) {
    }
    std::fclose(g);
  }
  return true;
}

// Appends with memos until the disk is full, then checks that the table
// holds exactly the records that were committed, strict, and that a failed
// update and a failed create change nothing.
int32_t AppendUntilFull(const std::string& dir) {
  const std::string path = dir + "/t.dbf";
  DbfTable t;
  if (t.Create(path, SampleFields(true)) != 0 || !AppendSample(t, 1, 3) || t.Close() != 0) return 1;
  if (!Fill(dir + "/filler")) return 2;
  if (t.Open(path) != 0) return 3;
  uint32_t committed = 3;
  uint32_t status = 0;
  for (uint32_t k = 4; k < 10000 && status == 0; ++k) {
    status = t.Append();
    if (status == 0) status = t.PutText(kName, SampleName(k));
    if (status == 0) status = t.PutMemo(kNote, std::string(2000, 'm'));
    if (status == 0) status = t.Commit();
    if (status == 0) ++committed;
  }
  if (status != kGenWrite || t.RecordCount() != committed) return 4;
  if (t.GoTo(2) != 0 || t.PutText(kName, "CHANGED") != 0) return 5;
  if (t.PutMemo(kNote, std::string(8000, 'u')) != kGenWrite || NameOf(t) != SampleName(2)) return 6;
  if (t.Close() != 0) return 7;
  DbfTable created;
  if (created.Create(dir + "/other.dbf", SampleFields(true)) == 0) return 8;
  if (std::filesystem::exists(dir + "/other.dbf")) return 9;
  DbfTable strict;
  if (strict.Open(path) != 0 || strict.RecordCount() != committed) return 10;
  for (uint32_t k = 1; k <= committed; ++k) {
    std::string note;
    if (strict.GoTo(k) != 0 || NameOf(strict) != SampleName(k)) return 11;
    if (strict.GetMemo(kNote, &note) != 0) return 12;
  }
  return 0;
}

TEST(FullFileSystem, HoldsExactlyTheCommittedRecords) {
  ScratchDir dir;
  const int32_t result = OnSmallFileSystem(dir.path(), [&] { return AppendUntilFull(dir.path()); });
  if (result == kNoMount) GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  EXPECT_EQ(result, 0);
}

}  // namespace
