// An exclusive index file grows ahead of its tree by fresh pages and gives
// them back at flush and close: the flushed and the closed file hold no
// unused page, and the closed file is byte for byte the one that the same
// appends write through a shared table, whose file grows page by page (but
// for the change counter, which each shared change raises).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api/quoril.h"
#include "ntxfile/header.h"
#include "tests/support/index_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr uint32_t kRecords = 3000;  // enough for many splits and a tree of three levels

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A key that spreads the appends over the whole tree.
std::string KeyOf(uint32_t r) { return std::to_string((r * 7919u) % 100003u); }

class GrowthAheadTest : public testing::Test {
 protected:
  // Creates table and index under name, appends every record (one commit
  // each) and hands the open table back.
  std::unique_ptr<quoril::Table> Append(const std::string& name, bool shared) {
    const std::string table = dir_ / (name + ".dbf");
    runtime_.Create(table, {{"NAME", 'C', 40, 0}})->Close();
    quoril::OpenOptions open;
    open.shared = shared;
    auto opened = runtime_.Open(table, open);
    quoril::IndexOptions options;
    options.key = "NAME";
    opened->CreateIndex(dir_ / (name + ".ntx"), options);
    if (shared) {
      EXPECT_TRUE(opened->LockFile());
    }
    for (uint32_t r = 1; r <= kRecords; ++r) {
      opened->Append();
      opened->Put("NAME", quoril::Value::Text(KeyOf(r)));
      opened->Commit();
    }
    return opened;
  }

  test_support::ScratchDir dir_;
  quoril::Runtime runtime_;
};

TEST_F(GrowthAheadTest, FlushAndCloseLeaveNoUnusedPage) {
  auto exclusive = Append("x", false);
  exclusive->Flush();
  EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(dir_ / "x.ntx")), "") << "after the flush";
  // More appends grow the file ahead again; the close gives those pages back too.
  for (uint32_t r = kRecords + 1; r <= kRecords + 200; ++r) {
    exclusive->Append();
    exclusive->Put("NAME", quoril::Value::Text(KeyOf(r)));
  }
  exclusive->Close();
  EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(dir_ / "x.ntx")), "") << "after the close";
}

TEST_F(GrowthAheadTest, TheClosedFileIsTheOneAFileGrownPageByPageHolds) {
  Append("x", false)->Close();
  Append("s", true)->Close();
  std::string exclusive = ReadFile(dir_ / "x.ntx"), shared = ReadFile(dir_ / "s.ntx");
  ASSERT_EQ(exclusive.size(), shared.size());
  ASSERT_GT(exclusive.size(), 100u * 1024u) << "the appends grew the file";
  for (uint32_t i = kHeaderChangeCount; i < kHeaderChangeCount + 2; ++i) exclusive[i] = shared[i];
  EXPECT_TRUE(exclusive == shared);
}

}  // namespace
