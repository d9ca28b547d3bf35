// The files of an index creation on their own: a new file claimed only where
// none exists, and an old file replaced through a temporary file beside it,
// whole or not at all, also when the rename or a removal fails, and through
// a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST_F(IndexReplaceTest, ACommitReplacesTheFileTheLinkLeadsTo) {
  Write(PathOf("real.ntx"), "old");
  fs::create_symlink(PathOf("real.ntx"), PathOf("link.ntx"));
  IndexReplacement replacement(PathOf("link.ntx"));
  const std::string beside = fs::canonical(PathOf("real.ntx")).string() + ".";
  EXPECT_EQ(replacement.TempPath().rfind(beside, 0), 0u) << replacement.TempPath();
  Write(replacement.TempPath(), "new");
  EXPECT_EQ(replacement.Commit(), "");
  EXPECT_TRUE(fs::is_symlink(PathOf("link.ntx")));
  EXPECT_EQ(Read(PathOf("real.ntx")), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);  // no temporary file
}

TEST_F(IndexReplaceTest, AFailedRenameLeavesTheOldFileAndAFailedRemovalIsReported) {
  Write(PathOf("old.ntx"), "old");
  IndexReplacement replacement(PathOf("old.ntx"));
  const std::string temp = replacement.TempPath();
  Write(temp, "new");
  BlockWithFolder(PathOf("old.ntx"));  // the rename's destination
  const quoril::Error e = api_test::Thrown([&] { (void)replacement.Commit(); });
  EXPECT_EQ(e.SubCode(), quoril::kApiSubReplaceIndex) << e.what();
  EXPECT_EQ(e.FileName(), PathOf("old.ntx"));
  EXPECT_EQ(Read(temp), "new");
  BlockWithFolder(temp);
  EXPECT_NE(replacement.Discard().find("the temporary file " + temp + " could not be removed"), std::string::npos);
  EXPECT_EQ(replacement.Discard(), "");  // reported once
}

}  // namespace
