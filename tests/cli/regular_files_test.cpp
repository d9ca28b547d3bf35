// A FIFO, a device or a folder given as a table, an index, a memo file or
// an import's input is refused with words and exit 2 before anything is
// read, and no command waits on it; a symbolic link to a regular file is
// that file. (`check` reports an index it cannot open as its CannotOpen
// finding, exit 1, and goes on with the next file.)
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

constexpr unsigned kHangSeconds = 20;  // a run that waits on a FIFO is ended (exit -1)
constexpr const char* kRefused = "not a regular file (a folder, a device or a pipe)";

class RegularFilesTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "t.dbf", "--fields", "NAME:C:10,NOTES:M"});
    Ok({"append", "t.dbf", "NAME=Ann", "NOTES=a note"});
    Ok({"index", "t.dbf", "byname.ntx", "--key", "NAME"});
    cli_test::WriteFile(PathOf("in.csv"), "NAME\nBob\n");
    for (const char* fifo : {"fifo.dbf", "fifo.ntx", "fifo.csv", "fm.dbt"}) {
      ASSERT_EQ(mkfifo(PathOf(fifo).c_str(), 0644), 0);
    }
    ASSERT_EQ(mkdir(PathOf("dir.dbf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(PathOf("dm.dbt").c_str(), 0755), 0);
    const std::pair<const char*, const char*> links[] = {
        {"/dev/zero", "zero.dbf"}, {"/dev/zero", "zm.dbt"},   {"t.dbf", "alias.dbf"},
        {"t.dbt", "alias.dbt"},    {"byname.ntx", "alias.ntx"}, {"in.csv", "alias.csv"}};
    for (const auto& [target, link] : links) ASSERT_EQ(symlink(target, PathOf(link).c_str()), 0);
    // Tables whose memo file is a FIFO, a folder, a link to a device.
    const std::string table = cli_test::ReadFile(PathOf("t.dbf"));
    for (const char* name : {"fm.dbf", "dm.dbf", "zm.dbf"}) cli_test::WriteFile(PathOf(name), table);
  }
};

TEST_F(RegularFilesTest, WhatIsNoRegularFileIsRefusedAndNothingWaits) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error ("" for a run that succeeds)
  };
  const Case cases[] = {
      // tables
      {{"export", "fifo.dbf"}, 2, kRefused},
      {{"append", "fifo.dbf", "NAME=x"}, 2, kRefused},
      {{"export", "zero.dbf"}, 2, kRefused},
      {{"export", "/dev/null"}, 2, "/dev/null: cannot open the table file: " + std::string(kRefused)},
      {{"stat", "dir.dbf"}, 2, "is a folder, not a table file"},
      // indexes
      {{"info", "fifo.ntx"}, 2, kRefused},
      {{"list", "t.dbf", "--index", "fifo.ntx"}, 2, kRefused},
      {{"count", "t.dbf", "--index", "fifo.ntx"}, 2, kRefused},
      {{"seek", "t.dbf", "--index", "fifo.ntx", "Ann"}, 2, kRefused},
      {{"append", "t.dbf", "--index", "fifo.ntx", "NAME=x"}, 2, kRefused},
      {{"list", "t.dbf", "--index", "/dev/zero"}, 2, "/dev/zero: " + std::string(kRefused)},
      {{"check", "t.dbf", "fifo.ntx"}, 1, ""},
      // memo files
      {{"export", "fm.dbf"}, 2, "fm.dbt: cannot open the memo file: " + std::string(kRefused)},
      {{"--lenient", "export", "fm.dbf"}, 2, kRefused},
      {{"check", "fm.dbf"}, 2, kRefused},
      {{"export", "dm.dbf"}, 2, kRefused},
      {{"--shared", "update", "zm.dbf", "--recno", "1", "NOTES=x"}, 2, kRefused},
      // an import's input
      {{"import", "fifo.csv", "t.dbf"}, 2, "fifo.csv is not a regular file"},
      {{"import", "/dev/zero", "t.dbf"}, 2, "/dev/zero is not a regular file"},
      {{"import", "dir.dbf", "t.dbf"}, 2, "dir.dbf is not a regular file"},
      // links to regular files
      {{"list", "alias.dbf", "--index", "alias.ntx"}, 0, ""},
      {{"check", "alias.dbf", "alias.ntx"}, 0, ""},
      {{"import", "alias.csv", "t.dbf", "--index", "alias.ntx"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const std::string table = cli_test::ReadFile(PathOf("t.dbf"));
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args, "", kHangSeconds);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.err.empty()) {
      EXPECT_THAT(r.err, HasSubstr(c.err));
    }
    if (c.exitCode != 0) {
      EXPECT_EQ(cli_test::ReadFile(PathOf("t.dbf")), table);
    }
  }
  EXPECT_EQ(Ok({"list", "t.dbf", "--index", "byname.ntx"}), "RECNO,DELETED,NAME,NOTES\n1,false,Ann,a note\n2,false,Bob,\n");
}

}  // namespace
