// The files of a structure change (cli/alter_files.h): a commit puts every
// new file in place and leaves no scratch or kept file; a rename that fails
// half way puts back the old files already replaced; a switch dropped
// without a commit removes its scratch files and touches nothing else.
#include "cli/alter_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli/errors.h"
#include "tests/cli/cli_test_support.h"

namespace {

using cli_test::ReadFile;
using cli_test::Snapshot;
using cli_test::WriteFile;

class AlterFilesTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  test_support::ScratchDir dir_;
};

TEST_F(AlterFilesTest, ACommitPutsEveryNewFileInPlace) {
  WriteFile(PathOf("t.dbf"), "old table");
  WriteFile(PathOf("t.dbt"), "old memo");
  {
    cli::FileSwitch files;
    const std::string table = files.ScratchFor(PathOf("t.dbf"));
    EXPECT_NE(table.find(".new-"), std::string::npos);
    files.Track(table, PathOf("t.dbf"));
    files.Track(files.ScratchFor(PathOf("i.ntx")), PathOf("i.ntx"));  // no old file of that name
    WriteFile(table, "new table");
    WriteFile(files.ScratchFor(PathOf("i.ntx")), "new index");
    files.RemoveAfter(PathOf("t.dbt"));
    files.Commit();
  }
  EXPECT_EQ(Snapshot(dir_.path()),
            (std::map<std::string, std::string>{{"i.ntx", "new index"}, {"t.dbf", "new table"}}));
}

TEST_F(AlterFilesTest, AFailedRenamePutsBackTheOldFiles) {
  WriteFile(PathOf("t.dbf"), "old table");
  const auto before = Snapshot(dir_.path());
  cli::FileSwitch files;
  files.Track(files.ScratchFor(PathOf("t.dbf")), PathOf("t.dbf"));
  files.Track(files.ScratchFor(PathOf("t.dbt")), PathOf("t.dbt"));
  files.Track(files.ScratchFor(PathOf("i.ntx")), PathOf("gone/i.ntx"));  // its folder is missing
  WriteFile(files.ScratchFor(PathOf("t.dbf")), "new table");
  WriteFile(files.ScratchFor(PathOf("t.dbt")), "new memo");
  WriteFile(files.ScratchFor(PathOf("i.ntx")), "new index");
  try {
    files.Commit();
    ADD_FAILURE() << "the commit worked";
  } catch (const cli::CommandError& e) {
    EXPECT_EQ(e.Code(), cli::kExitFailure);
    EXPECT_NE(std::string(e.what()).find("gone/i.ntx: the new file cannot replace it"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("the old files were put back"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("could not be put back"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

TEST_F(AlterFilesTest, ASwitchWithoutACommitRemovesItsScratchFilesOnly) {
  WriteFile(PathOf("t.dbf"), "old table");
  const auto before = Snapshot(dir_.path());
  {
    cli::FileSwitch files;
    files.Track(files.ScratchFor(PathOf("t.dbf")), PathOf("t.dbf"));
    files.Track(files.ScratchFor(PathOf("t.dbt")), PathOf("t.dbt"));  // never made
    WriteFile(files.ScratchFor(PathOf("t.dbf")), "half a table");
    files.RemoveAfter(PathOf("t.dbf"));  // only after a commit
  }
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_EQ(ReadFile(PathOf("t.dbf")), "old table");
}

}  // namespace
