// The files of an index creation on their own: a new file claimed only where
// none exists, and an old file replaced through a temporary file beside it,
// whole or not at all, also when the rename or a removal fails, through a
// symbolic link or replacing the link itself; what stands at a path (an
// index, another file, a link, a FIFO); the header page a rebuild starts from.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "abi/host_services.h"
#include "api/index_replace.h"
#include "api/quoril.h"
#include "tests/api/api_test_support.h"

namespace {

using quoril::detail::Claim;
using quoril::detail::IndexReplacement;
namespace fs = std::filesystem;

class IndexReplaceTest : public api_test::ApiTest {
 protected:
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void Write(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The header page of an index on NAME (key length 10), with maxKeys and
  // garbage in the root and free-list words.
  static std::string Header(uint8_t maxKeys = 50) {
    std::string header(kPageSize, '\0');
    header[0] = 6;   // the signature bits
    header[4] = 7;   // root
    header[8] = 9;   // free list
    header[12] = 18;  // entry size
    header[14] = 10;  // key length
    header[18] = static_cast<char>(maxKeys);
    header[20] = static_cast<char>(maxKeys / 2);
    header.replace(22, 4, "NAME");
    return header;
  }
  // Puts a folder that holds a file where path was: neither renamed over nor removed.
  void BlockWithFolder(const std::string& path) const {
    fs::remove(path);
    fs::create_directory(path);
    Write(path + "/inside", "x");
  }
};

TEST_F(IndexReplaceTest, ANewFileIsClaimedOnlyWhereNoneExists) {
  EXPECT_EQ(quoril::detail::ClaimNewFile(PathOf("new.ntx")), Claim::kMade);
  EXPECT_EQ(fs::file_size(PathOf("new.ntx")), 0u);
  EXPECT_EQ(quoril::detail::ClaimNewFile(PathOf("new.ntx")), Claim::kExists);
  EXPECT_EQ(quoril::detail::ClaimNewFile(PathOf("missing/new.ntx")), Claim::kFailed);
  EXPECT_EQ(quoril::detail::RemoveClaimedFile(PathOf("new.ntx")), "");
  EXPECT_FALSE(fs::exists(PathOf("new.ntx")));
  BlockWithFolder(PathOf("new.ntx"));
  EXPECT_NE(quoril::detail::RemoveClaimedFile(PathOf("new.ntx")).find("could not be removed"), std::string::npos);
}

TEST_F(IndexReplaceTest, ACommitReplacesTheLinksTargetOrTheLinkItselfAsAsked) {
  const struct {
    quoril::detail::Links links;
    const char* linkAfter;  // what link.ntx holds afterwards: through the link, or "" when it is no link
    const char* realAfter;
  } cases[] = {
      {quoril::detail::Links::kReplaceTarget, "new", "new"},
      {quoril::detail::Links::kNeverFollow, "", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.realAfter);
    fs::remove(PathOf("link.ntx"));
    Write(PathOf("real.ntx"), "old");
    fs::create_symlink(PathOf("real.ntx"), PathOf("link.ntx"));
    IndexReplacement replacement(PathOf("link.ntx"), c.links);
    Write(replacement.TempPath(), "new");
    EXPECT_EQ(replacement.Commit(), "");
    EXPECT_EQ(fs::is_symlink(PathOf("link.ntx")), c.linkAfter[0] != '\0');
    EXPECT_EQ(Read(PathOf("link.ntx")), "new");
    EXPECT_EQ(Read(PathOf("real.ntx")), c.realAfter);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);  // no temporary file
  }
}

TEST_F(IndexReplaceTest, WhatStandsAtAPathIsToldWithoutFollowingOrWaiting) {
  using quoril::detail::Existing;
  const std::string header = Header();
  Write(PathOf("index.ntx"), header);
  Write(PathOf("short.ntx"), header.substr(0, 600));
  std::string flags = header;
  flags[0] = 0x46;  // a flag above those an index may have
  Write(PathOf("flags.ntx"), flags);
  Write(PathOf("text.ntx"), std::string(2048, 'x'));
  fs::create_symlink(PathOf("index.ntx"), PathOf("link.ntx"));
  fs::create_directory(PathOf("folder.ntx"));
  ASSERT_EQ(mkfifo(PathOf("fifo.ntx").c_str(), 0600), 0);
  const struct {
    const char* file;
    Existing expected;
  } cases[] = {
      {"index.ntx", Existing::kIndex},      {"short.ntx", Existing::kOtherFile},
      {"flags.ntx", Existing::kOtherFile},  {"text.ntx", Existing::kOtherFile},
      {"link.ntx", Existing::kLink},        {"folder.ntx", Existing::kNotRegular},
      {"fifo.ntx", Existing::kNotRegular},  {"none.ntx", Existing::kNothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoril::detail::WhatStandsAt(PathOf(c.file)), c.expected) << c.file;
  }
}

// A rebuild starts from the old header with an empty root leaf at the first
// page; a header whose layout does not fit a page, or a file without a
// whole header page, is refused.
TEST_F(IndexReplaceTest, ARebuildStartsFromTheOldHeaderAndAnEmptyRoot) {
  Write(PathOf("old.ntx"), Header() + std::string(kPageSize, 'p'));
  IndexReplacement replacement(PathOf("old.ntx"), quoril::detail::Links::kReplaceTarget);
  replacement.WriteEmptyIndex();
  const std::string temp = Read(replacement.TempPath());
  ASSERT_EQ(temp.size(), 2u * kPageSize);
  std::string expected = Header();
  expected.replace(4, 8, std::string("\0\4\0\0\0\0\0\0", 8));  // root 1024, no free page
  EXPECT_TRUE(temp.substr(0, kPageSize) == expected);
  EXPECT_EQ(temp.substr(kPageSize, 2), std::string(2, '\0'));  // no key
  const struct {
    const char* file;
    std::string bytes;
    uint32_t genCode;
  } refused[] = {
      {"short.ntx", "abc", 24},
      {"layout.ntx", Header(200), 32},
      {"nokeys.ntx", Header(0), 32},
  };
  for (const auto& c : refused) {
    Write(PathOf(c.file), c.bytes);
    IndexReplacement r(PathOf(c.file), quoril::detail::Links::kReplaceTarget);
    const quoril::Error e = api_test::Thrown([&] { r.WriteEmptyIndex(); });
    EXPECT_EQ(e.GenCode(), c.genCode) << e.what();
    EXPECT_EQ(e.FileName(), PathOf(c.file)) << e.what();
    EXPECT_EQ(Read(PathOf(c.file)), c.bytes);
  }
}

// A shared old file takes the new one's bytes in place (same inode, change
// counter advanced), longer or shorter; a copy that cannot grow the file
// cuts it back, byte for byte as it was.
TEST_F(IndexReplaceTest, ASharedOldFileTakesTheNewBytesInPlaceOrStaysAsItWas) {
  const std::string old = Header() + std::string(2 * kPageSize, 'o');
  const struct {
    const char* what;
    size_t newPages;  // pages after the header
    uint64_t limit;   // file size limit of the copy; 0: none
  } cases[] = {
      {"longer", 4, 0},
      {"shorter", 1, 0},
      {"longer, no room", 4, 4 * kPageSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(PathOf("old.ntx"), old);
    struct stat before {};
    ASSERT_EQ(stat(PathOf("old.ntx").c_str(), &before), 0);
    IndexReplacement replacement(PathOf("old.ntx"), quoril::detail::Links::kReplaceTarget,
                                 quoril::detail::Hold::kShared);
    const std::string made = Header() + std::string(c.newPages * kPageSize, 'n');
    Write(replacement.TempPath(), made);
    // The general code of the copy's Error, 0 without one.
    const int32_t result = host_test::RunInChild([&]() -> int32_t {
      signal(SIGXFSZ, SIG_IGN);
      if (c.limit != 0) {
        const rlimit rl{c.limit, c.limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return -1;
      }
      try {
        return replacement.CopyIntoOld().empty() ? 0 : -2;
      } catch (const quoril::Error& e) {
        return static_cast<int32_t>(e.GenCode());
      }
    });
    struct stat after {};
    ASSERT_EQ(stat(PathOf("old.ntx").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.limit != 0) {
      EXPECT_EQ(result, 24);
      EXPECT_TRUE(Read(PathOf("old.ntx")) == old);
      continue;
    }
    EXPECT_EQ(result, 0);
    std::string expected = made;
    expected[2] = 1;  // the change counter, 0 in the old header, advanced
    EXPECT_TRUE(Read(PathOf("old.ntx")) == expected);
    EXPECT_FALSE(fs::exists(replacement.TempPath()));
  }
}

TEST_F(IndexReplaceTest, AFailedRenameLeavesTheOldFileAndAFailedRemovalIsReported) {
  Write(PathOf("old.ntx"), "old");
  IndexReplacement replacement(PathOf("old.ntx"), quoril::detail::Links::kReplaceTarget);
  const std::string temp = replacement.TempPath();
  Write(temp, "new");
  BlockWithFolder(PathOf("old.ntx"));  // the rename's destination
  const quoril::Error e = api_test::Thrown([&] { (void)replacement.Commit(); });
  EXPECT_TRUE(e.Is(quoril::ApiSubCode::kReplaceIndex)) << e.what();
  EXPECT_EQ(e.FileName(), PathOf("old.ntx"));
  EXPECT_EQ(Read(temp), "new");
  BlockWithFolder(temp);
  EXPECT_NE(replacement.Discard().find("the temporary file " + temp + " could not be removed"), std::string::npos);
  EXPECT_EQ(replacement.Discard(), "");  // reported once
}

}  // namespace
