// Pack and Zap (host/dbf/pack.cpp): what they leave, and a pack killed after
// each of its steps, which must always leave a complete table.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

// Runs Pack and Zap on a small sample table and checks the records, memos, file sizes and
// directory entries they leave. SetUp builds the table with two records marked deleted, and
// Contents reads back which samples are present so that a test can compare them with live_ or
// all_. The interrupted packs run in a child process that dies at a chosen step. The parent then
// opens the same path, and that open has to settle what the child left behind.
class PackTest : public ::testing::Test {
 protected:
  // Six records with memos; records 2 and 5 deleted.
  void SetUp() override {
    ASSERT_TRUE(MakeSample(path_, 6, true));
    DbfTable t;
    ASSERT_TRUE(Ok(t.Open(path_), t));
    for (uint32_t recNo : {2u, 5u}) {
      ASSERT_TRUE(Ok(t.GoTo(recNo), t));
      ASSERT_TRUE(Ok(t.Delete(), t));
    }
    ASSERT_TRUE(Ok(t.Close(), t));
  }

  // The sample numbers of the records, in order, with their memos checked.
  std::vector<uint32_t> Contents(DbfTable& t) {
    std::vector<uint32_t> numbers;
    // The checks here are EXPECT_, because gtest's ASSERT_ macros cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(Ok(t.GoTop(), t));
    while (!t.AtEnd()) {
      const std::string name = NameOf(t);
      // The number follows a four-character prefix, so "NAME4" gives 4; std::stoul throws if no
      // digits follow.
      const uint32_t k = static_cast<uint32_t>(std::stoul(name.substr(4)));
      std::string memo;
      EXPECT_TRUE(Ok(t.GetMemo(kNote, &memo), t));
      EXPECT_EQ(memo, SampleNote(k));
      numbers.push_back(k);
      EXPECT_TRUE(Ok(t.Skip(1), t));
    }
    return numbers;
  }

  std::vector<std::string> DirEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename());
    // A directory_iterator has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay above path_ and memoPath_, whose initializers use it; members are initialized in
  // declaration order.
  ScratchDir dir_;
  std::string path_ = dir_ / "pack.dbf";
  std::string memoPath_ = dir_ / "pack.dbt";
  // Contents does not skip deleted records, so an unpacked table yields all six.
  const std::vector<uint32_t> all_ = {1, 2, 3, 4, 5, 6};
  const std::vector<uint32_t> live_ = {1, 3, 4, 6};
};

TEST_F(PackTest, RemovesDeletedRecordsAndTheirMemos) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  const uint8_t* buffer = t.RecordBuffer();
  ASSERT_TRUE(Ok(t.GoTo(4), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "NAME4"), t));  // a hot buffer is committed first
  ASSERT_TRUE(Ok(t.Pack(), t));
  // The record buffer keeps its address over a pack, so a pointer taken before it still holds.
  EXPECT_EQ(t.RecordBuffer(), buffer);
  EXPECT_EQ(t.RecNo(), 1u);
  EXPECT_EQ(t.RecordCount(), 4u);
  EXPECT_EQ(Contents(t), live_);
  ASSERT_TRUE(AppendSample(t, 7, 7));  // the adopted files work on
  // Four live records and the appended one, plus one byte for the end mark.
  const uint64_t expected = t.HeaderSize() + 5 * t.RecordSize() + 1;
  ASSERT_TRUE(Ok(t.Close(), t));
  EXPECT_EQ(std::filesystem::file_size(path_), expected);
  EXPECT_EQ(std::filesystem::file_size(memoPath_), 6 * kDbtBlockSize);  // header + 5 memos
  EXPECT_EQ(DirEntries(), (std::vector<std::string>{"pack.dbf", "pack.dbt"}));
}

TEST_F(PackTest, AKilledPackLeavesACompleteTable) {
  for (uint32_t step = 1; step <= 4; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    // Rebuilds the sample for each step, since the round before left its table packed or changed.
    SetUp();
    const int32_t result = host_test::RunInChild([&]() -> int32_t {
      DbfTable t;
      if (t.Open(path_) != 0) return -1;
      // Set in the child only, so the parent's own open below runs without a crash point.
      DbfSetPackCrashPointForTest(step);
      (void)t.Pack();
      return -2;  // not reached: the pack exits at the step
    });
    EXPECT_EQ(result, host_test::ChildProcess::kDied);
    DbfTable t;
    ASSERT_TRUE(Ok(t.Open(path_), t));
    // A pack killed after step 1 has changed nothing that counts, and the old six records stay.
    // From step 2 on the open yields the packed four, with a warning after steps 2 and 3.
    EXPECT_EQ(Contents(t), step == 1 ? all_ : live_);
    EXPECT_EQ(t.Warnings().size(), step == 2 || step == 3 ? 1u : 0u);
    ASSERT_TRUE(Ok(t.Close(), t));
    EXPECT_EQ(DirEntries(), (std::vector<std::string>{"pack.dbf", "pack.dbt"}));
  }
}

TEST_F(PackTest, ASharedOpenCannotFinishAnInterruptedPack) {
  const int32_t result = host_test::RunInChild([&]() -> int32_t {
    DbfTable t;
    if (t.Open(path_) != 0) return -1;
    DbfSetPackCrashPointForTest(2);
    (void)t.Pack();
    return -2;
  });
  ASSERT_EQ(result, host_test::ChildProcess::kDied);
  DbfOpenOptions shared;
  shared.fShared = true;
  DbfTable t;
  EXPECT_EQ(t.Open(path_, shared), kGenCorruption);
  EXPECT_NE(t.LastError().detail.find("interrupted pack"), std::string::npos);
  // Lenient turns the refusal into a warning, but a shared open still leaves the pack unfinished.
  shared.fLenient = true;
  ASSERT_TRUE(Ok(t.Open(path_, shared), t));
  EXPECT_EQ(t.Warnings().size(), 1u);
  EXPECT_EQ(Contents(t), all_);  // the old pair is still whole
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));  // exclusive: finishes it
  EXPECT_EQ(Contents(t), live_);
}

TEST_F(PackTest, ZapEmptiesTableAndMemoFile) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_TRUE(Ok(t.Zap(), t));
  EXPECT_EQ(t.RecordCount(), 0u);
  EXPECT_TRUE(t.AtEnd());
  EXPECT_EQ(std::filesystem::file_size(path_), t.HeaderSize() + 1u);
  // Byte 4 is the low byte of the header's record count, which was 6 before the zap.
  EXPECT_EQ(ReadBytes(path_)[4], 0);
  EXPECT_EQ(std::filesystem::file_size(memoPath_), kDbtBlockSize);
  ASSERT_TRUE(AppendSample(t, 1, 1));
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(Contents(t), std::vector<uint32_t>{1});
}

TEST_F(PackTest, LenientPackCopiesADamagedMemoAsEmpty) {
  std::vector<uint8_t> bytes = ReadBytes(path_);
  // The header takes 32 + 5 * 32 + 1 = 193 bytes; the delete flag and the four fields before the
  // memo take 28 more, so the memo field starts at offset 221.
  const size_t noteOfRecord1 = (32 + 5 * 32 + 1) + 1 + 10 + 8 + 8 + 1;
  std::memcpy(&bytes[noteOfRecord1], "      9999", 10);
  WriteBytes(path_, bytes);
  DbfTable t;
  // Even a strict open succeeds, because the bad block number only matters once the memo is read.
  EXPECT_EQ(t.Open(path_), 0u);
  EXPECT_EQ(t.Pack(), kGenCorruption);  // strict: the pack stops, the table stays
  ASSERT_TRUE(Ok(t.Close(), t));
  EXPECT_EQ(DirEntries(), (std::vector<std::string>{"pack.dbf", "pack.dbt"}));
  DbfOpenOptions lenient;
  lenient.fLenient = true;
  ASSERT_TRUE(Ok(t.Open(path_, lenient), t));
  ASSERT_TRUE(Ok(t.Pack(), t));
  EXPECT_EQ(t.RecordCount(), 4u);
  // Starts non-empty, so the check below proves that GetMemo cleared it.
  std::string memo = "x";
  ASSERT_TRUE(Ok(t.GetMemo(kNote, &memo), t));
  EXPECT_EQ(memo, "");
  EXPECT_FALSE(t.Warnings().empty());
}

}  // namespace
