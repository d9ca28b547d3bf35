// Tests of the commands that change a table (append, update, delete,
// recall, pack, zap) and of stat, including changes by several processes
// at once on a shared table.
#include <thread>

#include <gmock/gmock.h>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

// Drives the command line against t.dbf, a table with a ten-character NAME and a four-digit N that
// SetUp creates anew for each test. Commands in a test build on the records left by the ones
// before, so their order matters and record numbers in the expectations follow from it. Results
// are read back as printed text, exit codes, or the CSV that Names() exports. The last two tests
// add contention: one starts appends from several threads at once, the other holds a record lock
// through the library while commands try to change that record.
class ChangeTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "t.dbf", "--fields", "NAME:C:10,N:N:4"});
  }
  // Deleted records are asked for explicitly, so a test can tell a record that is only marked
  // (true in the second column) from one that pack or zap removed.
  std::string Names() { return Ok({"export", "t.dbf", "--fields", "NAME", "--deleted", "show"}); }
};

TEST_F(ChangeTest, EachCommandsMainPath) {
  EXPECT_EQ(Ok({"append", "t.dbf", "NAME=a", "N=1"}), "appended record 1\n");
  EXPECT_EQ(Ok({"append", "t.dbf", "NAME=b"}), "appended record 2\n");
  EXPECT_EQ(Ok({"append", "t.dbf"}), "appended record 3\n");
  Ok({"update", "t.dbf", "--recno", "3", "NAME=c", "N=3"});
  // An empty value blanks the field, so record 1 exports like record 2, whose N was never given.
  Ok({"update", "t.dbf", "--recno", "1", "N="});
  EXPECT_EQ(Ok({"export", "t.dbf"}), "RECNO,DELETED,NAME,N\n1,false,a,\n2,false,b,\n3,false,c,3\n");
  Ok({"delete", "t.dbf", "--recno", "1"});
  Ok({"delete", "t.dbf", "--recno", "2"});
  Ok({"recall", "t.dbf", "--recno", "1"});
  EXPECT_EQ(Names(), "RECNO,DELETED,NAME\n1,false,a\n2,true,b\n3,false,c\n");
  Ok({"pack", "t.dbf"});
  // Pack drops record 2 and closes the gap, so c moves from record number 3 to 2.
  EXPECT_EQ(Names(), "RECNO,DELETED,NAME\n1,false,a\n2,false,c\n");
  Ok({"zap", "t.dbf"});
  EXPECT_EQ(Names(), "RECNO,DELETED,NAME\n");
}

// FIELD=@FILE reads a file only when --values-from-files says so.
TEST_F(ChangeTest, ValuesFromFilesOnlyWhenAsked) {
  cli_test::WriteFile(PathOf("name.txt"), "from file");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string names;  // export's NAME column afterwards
  } cases[] = {
      {{"append", "t.dbf", "NAME=@name.txt"}, 0, "@name.txt"},
      {{"append", "t.dbf", "--values-from-files", "NAME=@name.txt"}, 0, "from file"},
      {{"update", "t.dbf", "--recno", "1", "--values-from-files", "NAME=@name.txt"}, 0, "from file"},
      {{"append", "t.dbf", "--values-from-files", "NAME=@missing.txt"}, 1, ""},
      {{"append", "t.dbf", "--values-from-files", "NAME=@."}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Every case starts from a single record x, which gives the update its record 1 and the
    // failing cases a known state to compare with.
    Ok({"zap", "t.dbf"});
    Ok({"append", "t.dbf", "NAME=x"});
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string names = Names();
    if (c.exitCode == 0) {
      // NAME is the last column, so the comma and the newline pin the whole value; both expected
      // texts have nine characters and fit the field uncut.
      EXPECT_THAT(names, HasSubstr("," + c.names + "\n"));
    } else {
      EXPECT_EQ(names, "RECNO,DELETED,NAME\n1,false,x\n");  // nothing changed
    }
  }
}

TEST_F(ChangeTest, StatDescribesTheTable) {
  Ok({"append", "t.dbf", "NAME=a"});
  Ok({"append", "t.dbf", "NAME=b"});
  Ok({"delete", "t.dbf", "--recno", "2"});
  const std::string text = Ok({"stat", "t.dbf"});
  // A deleted record still counts as a record until a pack, hence 2 and 1.
  EXPECT_THAT(text, HasSubstr("records:         2\ndeleted:         1\n"));
  // One byte for the deletion mark plus the fields: 1 + 10 + 4 = 15.
  EXPECT_THAT(text, HasSubstr("record size:     15 bytes\n"));
  // A 32-byte header, 32 bytes for each of two field descriptors and one terminator byte: 32 + 64
  // + 1 = 97.
  EXPECT_THAT(text, HasSubstr("header size:     97 bytes\n"));
  EXPECT_THAT(text, HasSubstr("code page:       CP1252 (header)\n"));
  EXPECT_THAT(text, HasSubstr("language driver: 0x03\n"));
  EXPECT_THAT(text, HasSubstr("memo file:       none\n"));
  EXPECT_THAT(text, HasSubstr("  N           N      4  0\n"));
  const std::string json = Ok({"stat", "t.dbf", "--json"});
  // The match stops at the opening quote of last_update, because the date depends on the day of
  // the run.
  EXPECT_THAT(json, HasSubstr("\"records\":2,\"deleted\":1,\"record_size\":15,\"header_size\":97,\"last_update\":\""));
  EXPECT_THAT(json, HasSubstr("\"code_page\":\"CP1252\",\"code_page_source\":\"header\",\"language_driver\":3,"
                              "\"memo_file\":null,"
                              "\"fields\":[{\"name\":\"NAME\",\"type\":\"C\",\"length\":10,\"decimals\":0},"
                              "{\"name\":\"N\",\"type\":\"N\",\"length\":4,\"decimals\":0}]}\n"));
}

TEST_F(ChangeTest, WhereChangesEveryMatchAndSaysHowMany) {
  for (const char* n : {"1", "5", "7", "9"}) Ok({"append", "t.dbf", std::string("NAME=r") + n, std::string("N=") + n});
  // Matches 5, 7 and 9 but must write nothing: record 4 still reads r9 at the end.
  EXPECT_EQ(Ok({"update", "t.dbf", "--where", "N > 4", "--dry-run", "NAME=big"}), "would update 3 records\n");
  EXPECT_EQ(Ok({"update", "t.dbf", "--where", "N > 4 .AND. N < 9", "NAME=big"}), "updated 2 records\n");
  // TRIM removes the blanks that pad NAME to ten characters before the exact comparison.
  EXPECT_EQ(Ok({"delete", "t.dbf", "--where", "TRIM(NAME) == 'big'"}), "deleted 2 records\n");
  EXPECT_EQ(Ok({"delete", "t.dbf", "--where", "N >= 5"}), "deleted 1 record\n");  // two were deleted already
  EXPECT_EQ(Ok({"recall", "t.dbf", "--where", "N = 7", "--dry-run"}), "would recall 1 record\n");
  EXPECT_EQ(Ok({"recall", "t.dbf", "--recno", "2"}), "recalled 1 record\n");
  EXPECT_EQ(Names(), "RECNO,DELETED,NAME\n1,false,r1\n2,false,big\n3,true,big\n4,true,r9\n");
}

TEST_F(ChangeTest, SharedAppendsOfManyProcessesAllLand) {
  constexpr int kProcesses = 8;
  std::vector<std::thread> runs;
  // Sized before the threads start, so each one writes only its own element and nothing
  // reallocates; -1 marks a run that never reported.
  std::vector<int> codes(kProcesses, -1);
  for (int i = 0; i < kProcesses; ++i) {
    // The index is captured by value because the loop changes i while the threads run.
    runs.emplace_back([&, i] {
      codes[i] = cli_test::RunQuoril(dir_.path(), {"--shared", "append", "t.dbf", "NAME=p" + std::to_string(i)})
                     .exitCode;
    });
  }
  for (std::thread& run : runs) run.join();
  for (int code : codes) EXPECT_EQ(code, 0);
  // The order of the appends is not fixed, so names are looked for without their record numbers;
  // two runs writing to the same record would lose a name.
  const std::string names = Ok({"export", "t.dbf", "--fields", "NAME"});
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_THAT(names, HasSubstr(",p" + std::to_string(i) + "\n"));
  }
  EXPECT_THAT(names, HasSubstr("\n8,"));
}

TEST_F(ChangeTest, ASharedChangeWaitsForTheLockThenGivesUp) {
  Ok({"append", "t.dbf", "NAME=a"});
  quoril::Runtime runtime;
  quoril::OpenOptions shared;
  shared.shared = true;
  auto holder = runtime.Open(PathOf("t.dbf"), shared);
  // Without this lock the commands below would have nothing to wait for, so the test stops here if
  // it fails.
  ASSERT_TRUE(holder->LockRecord(1));
  for (const char* command : {"update", "delete"}) {
    std::vector<std::string> args = {"--shared", "--lock-timeout", "50", command, "t.dbf", "--recno", "1"};
    if (std::string(command) == "update") args.push_back("NAME=b");
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 3) << command;
    EXPECT_THAT(r.err, HasSubstr("lock")) << command;
  }
  const cli_test::RunResult where =
      cli_test::RunQuoril(dir_.path(), {"--shared", "--lock-timeout", "50", "delete", "t.dbf", "--where", "N = 0"});
  EXPECT_EQ(where.exitCode, 3);
  // The only record is the locked one, so the count of changes made before it is 0.
  EXPECT_THAT(where.err, HasSubstr("record 1 of t.dbf is locked by another process (0 records changed before it)"));
  holder->UnlockAll();
  // The holder still has the table open here; releasing its lock is enough for a shared update to
  // succeed.
  Ok({"--shared", "update", "t.dbf", "--recno", "1", "NAME=b"});
  // Closed first because Names() exports without --shared.
  holder->Close();
  EXPECT_EQ(Names(), "RECNO,DELETED,NAME\n1,false,b\n");
}

}  // namespace
