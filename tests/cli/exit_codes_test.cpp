// The tool's conventions as one table of invocations: the exit code of each
// kind of failure (1 not found or problems found, 2 usage and every
// malformed or unfitting value, 3 runtime), the words the message must hold,
// and that no failing command changed a file (every file's bytes compared).
// Then sharing: reads work beside a program that has the table open, and a
// program that holds it without sharing is named in words. Then failed
// writes: under a file size limit (what a quota or a full disk gives) each
// write path says why and what it was doing, and output that cannot be
// written (standard output or error on /dev/full) ends the command with
// exit 3 at most, never with an abort, its change kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gmock/gmock.h>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class ExitCodesTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "people.dbf", "--fields", cli_test::kPeopleFields});
    Ok({"append", "people.dbf", "NAME=Ann", "AMOUNT=1"});
    Ok({"create", "wide.dbf", "--fields", "BIG:N:20"});
    cli_test::WriteFile(PathOf("garbage.ntx"), std::string(3000, '\x7f'));
    cli_test::WriteFile(PathOf("short.dbf"), "\x03\x7c\x01");
    std::string version30 = cli_test::ReadFile(PathOf("wide.dbf"));
    version30[0] = '\x30';
    cli_test::WriteFile(PathOf("v30.dbf"), version30);
  }
};

struct Case {
  std::vector<std::string> args;
  int exitCode;
  const char* says;        // a part of stderr
  std::string input = "";  // standard input
  bool parseError = false; // a command line CLI11 refuses: the message points to --help
};

TEST_F(ExitCodesTest, EachKindOfFailureHasItsCodeAndChangesNothing) {
  const std::string longName = "NAME=Zoë-Marie Zimmermann-Lüdenscheid";
  const Case cases[] = {
      // 2: the command line is wrong
      {{}, 2, "subcommand", "", true},
      {{"expor", "people.dbf"}, 2, "'expor' is not a command; did you mean 'export'?"},
      {{"frobnicate", "people.dbf"}, 2, "the commands: create, import"},
      {{"export"}, 2, "table", "", true},
      {{"export", "people.dbf", "--format", "xml"}, 2, "xml", "", true},
      {{"export", "people.dbf", "--deleted", "maybe"}, 2, "maybe", "", true},
      {{"export", "people.dbf", "--feilds", "NAME"}, 2, "--feilds; did you mean --fields?", "", true},
      {{"--sharde", "export", "people.dbf"}, 2, "--sharde; did you mean --shared?", "", true},
      {{"list", "people.dbf", "--formt=json"}, 2, "--formt=json; did you mean --format?", "", true},
      {{"--deleted", "only", "seek", "people.dbf", "--index", "x.ntx", "Ann"}, 2,
       "--deleted only works with list and export"},
      {{"list", "people.dbf", "--top", "A"}, 2, "--order, --top and --bottom need --index"},
      {{"export", "people.dbf", "--codepage", "cp999"}, 2, "known: CP437", "", true},
      {{"update", "people.dbf", "NAME=x"}, 2, "give one of --recno N and --where EXPR"},
      {{"update", "people.dbf", "--recno", "1", "--where", ".T.", "NAME=x"}, 2, "give one of"},
      {{"delete", "people.dbf", "--recno", "0"}, 2, "--recno", "", true},
      {{"--readonly", "append", "people.dbf", "NAME=x"}, 2, "--readonly: 'append' changes the table"},
      {{"--shared", "pack", "people.dbf"}, 2, "--shared: pack needs the table to itself"},
      {{"--shared", "--exclusive", "stat", "people.dbf"}, 2, "give one of --shared"},
      // 2: a malformed or unfitting value, in the user's words, without a pointer to --help
      {{"export", "people.dbf", "--fields", "NAME,NAM"}, 2, "has no field 'NAM' (did you mean NAME?)"},
      {{"append", "people.dbf", "NAMW=x"}, 2, "(did you mean NAME?)"},
      {{"append", "people.dbf", "NAME"}, 2, "FIELD=VALUE"},
      {{"append", "people.dbf", "AMOUNT=1,5"}, 2, "AMOUNT: '1,5' is not a number"},
      {{"append", "people.dbf", "BORN=2023-02-29"}, 2, "not a date"},
      {{"append", "people.dbf", "ACTIVE=maybe"}, 2, "logical"},
      {{"append", "people.dbf", longName}, 2,
       "NAME: 'Zoë-Marie Zimmermann-Lüdenscheid' is longer than the field (C 20)"},
      {{"append", "people.dbf", "AMOUNT=1.234"}, 2, "AMOUNT: 1.234 has more decimals than the field (N 10.2)"},
      {{"append", "people.dbf", "AMOUNT=12345678.5"}, 2, "is wider than the field (N 10.2)"},
      {{"append", "wide.dbf", "BIG=12345678901234567"}, 2, "significant digits"},
      {{"append", "people.dbf", "NAME=Ωmega"}, 2, "cannot be stored in code page CP1252 (data type error 33/1403)"},
      {{"create", "new.dbf", "--fields", "NAME:C"}, 2, "length"},
      {{"create", "new.dbf", "--fields", "NAME:X:10"}, 2, "type 'X' is not C N F D L M (create error 20/1012)"},
      {{"create", "new.dbf", "--fields", "NAME:C:0"}, 2, "create error 20/1013"},
      {{"create", "people.dbf", "--fields", "NAME:C:5"}, 2, "exists (--force replaces it)"},
      {{"--codepage", "latin1", "create", "new.dbf", "--fields", "A:C:1"}, 2, "no language-driver byte"},
      {{"export", "people.dbf", "--where", "AMOUNT >"}, 2, "--where: "},
      {{"export", "people.dbf", "--where", "AMOUNT"}, 2, "is not a condition: it gives a number"},
      {{"export", "people.dbf", "--where", "AMOUT > 1"}, 2, "unknown field AMOUT"},
      {{"delete", "people.dbf", "--where", "NAME + 1 > 0"}, 2, "--where"},
      {{"import", "-", "people.dbf"}, 2, "standard input has no header line"},
      {{"import", "-", "people.dbf"}, 2, "'BOGUS' is not a field of people.dbf", "NAME,BOGUS\nx,1\n"},
      {{"import", "-", "people.dbf"}, 2, "the column name appears twice", "NAME,name\nx,y\n"},
      {{"import", "-", "people.dbf"}, 2, "never ends", "NAME\nok\n\"open\n"},
      {{"import", "-", "people.dbf"}, 2, "line 3: 2 fields, the header has 1", "NAME\nok\nx,y\n"},
      {{"import", "-", "people.dbf", "--delimiter", "ab"}, 2, "--delimiter", "NAME\nx\n"},
      // 1: not found, or problems found
      {{"stat", "missing.dbf"}, 1, "missing.dbf: cannot open the table file: no such file (open error 21/1001, OS 2)"},
      {{"update", "people.dbf", "--recno", "2", "NAME=x"}, 1, "people.dbf has no record 2"},
      {{"delete", "people.dbf", "--where", "AMOUNT > 5"}, 1, "no record of people.dbf matches --where 'AMOUNT > 5'"},
      {{"import", "missing.csv", "people.dbf"}, 1, "missing.csv does not exist"},
      {{"append", "people.dbf", "--index", "nosuch.ntx", "NAME=Q"}, 1, "no such file (open error 21/1103, OS 2)"},
      {{"info", "absent.ntx"}, 1, "no such file"},
      {{"info", "garbage.ntx"}, 1, "problem"},
      {{"info", "people.dbf"}, 1, "it looks like a table; info describes index files"},
      // 3: the operation failed at run time; the table layer's message shown as it stands
      {{"stat", "short.dbf"}, 3, "short.dbf: "},
      {{"stat", "v30.dbf"}, 3, "v30.dbf: "},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = cli_test::Snapshot(dir_.path());
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args, c.input);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << shown;
    EXPECT_EQ(r.err.find("--help") != std::string::npos, c.parseError) << shown << "\n" << r.err;
    EXPECT_TRUE(cli_test::Snapshot(dir_.path()) == before) << shown << ": a file changed";
  }
}

TEST_F(ExitCodesTest, HelpVersionAndTheCodesInEveryHelp) {
  const cli_test::RunResult version = Quoril({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("quoril ") + quoril::Version() + "\n");
  for (const char* command : {"create", "import", "export", "stat", "append", "update", "delete", "recall",
                              "pack", "zap", "info", "lock", "index", "reindex"}) {
    const cli_test::RunResult r = Quoril({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_THAT(r.out, HasSubstr("Examples:")) << command;
    EXPECT_THAT(r.out, HasSubstr("Exit codes:\n  0  success\n  1  not found, or problems found\n  2  usage"))
        << command;
  }
  const cli_test::RunResult r = Quoril({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("--lock-timeout"));
  EXPECT_THAT(r.out, HasSubstr("Exit codes:"));
  EXPECT_THAT(r.out, HasSubstr("open tables and indexes shared"));
  // A bad command line points to --help; a bad value does not.
  EXPECT_THAT(Quoril({"export", "people.dbf", "--format", "xml"}).err, HasSubstr("--help"));
}

TEST_F(ExitCodesTest, ReadsShareWithAProgramThatHasTheTableOpen) {
  for (const bool shared : {true, false}) {
    host_test::ChildProcess other([&] {
      quoril::Runtime runtime;
      quoril::OpenOptions options;
      options.shared = shared;
      try {
        runtime.Open(PathOf("people.dbf"), options).release();  // stays open until the child exits
        return 0;
      } catch (const quoril::Error&) {
        return 1;
      }
    });
    ASSERT_EQ(other.Result(), 0);
    const cli_test::RunResult read = Quoril({"export", "people.dbf", "--fields", "NAME"});
    const cli_test::RunResult write = Quoril({"append", "people.dbf", "NAME=x"});
    if (shared) {
      EXPECT_EQ(read.exitCode, 0) << read.err;
      EXPECT_EQ(read.out, "RECNO,DELETED,NAME\n1,false,Ann\n");
      EXPECT_EQ(Quoril({"stat", "people.dbf"}).exitCode, 0);
      EXPECT_EQ(write.exitCode, 3);
      EXPECT_THAT(write.err, HasSubstr("people.dbf is open in another program; close it there, or give --shared"));
      EXPECT_EQ(Quoril({"--shared", "append", "people.dbf", "NAME=y"}).exitCode, 0);
    } else {
      EXPECT_EQ(read.exitCode, 3);
      EXPECT_THAT(read.err, HasSubstr("people.dbf is open in another program without sharing; close it there"));
      EXPECT_THAT(read.err, Not(HasSubstr("OS 32")));
    }
  }
}

// How a run meets failing writes: a size limit for every file it writes,
// and standard output or error on /dev/full.
struct WriteLimits {
  rlim_t fileBytes = RLIM_INFINITY;
  bool outFull = false;
  bool errFull = false;
};

// Runs quoril in dir under limits; stderr is read back unless it is on
// /dev/full. exitCode is -1 when the process did not exit (an abort).
cli_test::RunResult RunLimited(const std::string& dir, const std::vector<std::string>& args,
                               const WriteLimits& limits) {
  const std::string out = dir + "/.limited.out", err = dir + "/.limited.err";
  const std::string binary = cli_test::QuorilBinary();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    const int fdIn = open("/dev/null", O_RDONLY);
    auto capture = [](bool full, const std::string& file) {
      return full ? open("/dev/full", O_WRONLY) : open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    };
    const int fdOut = capture(limits.outFull, out);
    const int fdErr = capture(limits.errFull, err);
    const rlimit rl{limits.fileBytes, limits.fileBytes};
    if (fdIn < 0 || fdOut < 0 || fdErr < 0 || chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &rl) != 0) {
      _exit(127);
    }
    dup2(fdIn, STDIN_FILENO);
    dup2(fdOut, STDOUT_FILENO);
    dup2(fdErr, STDERR_FILENO);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  cli_test::RunResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.err = cli_test::ReadFile(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return result;
}

// A table of 32 names and an index whose one leaf is full: its next key
// needs two new pages.
class FailedWritesTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    std::string csv = "NAME\n";
    for (int i = 1; i <= 32; ++i) csv += "N" + std::to_string(i) + "\n";
    cli_test::WriteFile(PathOf("in.csv"), csv);
    Ok({"import", "in.csv", "people.dbf", "--fields", "NAME:C:20,NOTES:M"});
    Ok({"index", "people.dbf", "byname.ntx", "--key", "NAME"});
    std::filesystem::remove(PathOf("in.csv"));
  }
};

enum class Files { kUnchanged, kChanged, kNotChecked };

struct FailedWrite {
  std::vector<std::string> args;
  WriteLimits limits;
  int exitCode;
  std::vector<std::string> says;  // parts of stderr
  Files files;
};

TEST_F(FailedWritesTest, EachFailedWriteSaysWhyAndWhatItWasDoingAndNeverAborts) {
  const rlim_t table = std::filesystem::file_size(PathOf("people.dbf"));
  const rlim_t index = std::filesystem::file_size(PathOf("byname.ntx"));
  const std::string diskFull = "the disk is full while ";
  const FailedWrite cases[] = {
      // The index cannot grow: the change is refused before its record is written.
      {{"append", "people.dbf", "--index", "byname.ntx", "NAME=A"}, {index}, 3,
       {diskFull + "growing ", "byname.ntx for a new key (write error 24/1216, OS 112)"}, Files::kUnchanged},
      {{"update", "people.dbf", "--recno", "5", "--index", "byname.ntx", "NAME=A"}, {index}, 3,
       {diskFull + "growing ", "byname.ntx for a new key"}, Files::kUnchanged},
      {{"reindex", "people.dbf", "byname.ntx"}, {index - 512}, 3, {diskFull, "byname.ntx"}, Files::kNotChecked},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME"}, {index - 512}, 3,
       {diskFull + "building the index ", "new.ntx"}, Files::kUnchanged},
      {{"index", "people.dbf", "new.ntx", "--key", "NAME"}, {512}, 3,
       {diskFull + "writing the header of the new index ", "new.ntx (write error 24/1137, OS 112)"},
       Files::kUnchanged},
      // The table's record and the memo file's block.
      {{"append", "people.dbf", "NAME=x"}, {table + 5}, 3,
       {"people.dbf: ", "no room: the disk is full", "record 33 was not appended"}, Files::kUnchanged},
      {{"append", "people.dbf", "NAME=x", "NOTES=hello"}, {512}, 3,
       {"people.dbt: ", "no room: the disk is full", "record 33 was not appended"}, Files::kUnchanged},
      {{"pack", "people.dbf"}, {table - 64}, 3, {"people.dbf", "the disk is full"}, Files::kUnchanged},
      // Output that cannot be written: exit 3, and what the command changed stays.
      {{"append", "people.dbf", "NAME=x"}, {RLIM_INFINITY, true}, 3,
       {"the command ran to its end, but its output could not be written"}, Files::kChanged},
      {{"list", "people.dbf", "--index", "byname.ntx"}, {RLIM_INFINITY, true}, 3, {"output could not be written"},
       Files::kUnchanged},
      {{"export", "people.dbf"}, {RLIM_INFINITY, true}, 3, {"output could not be written"}, Files::kUnchanged},
      {{"--help"}, {RLIM_INFINITY, true}, 3, {"output could not be written"}, Files::kUnchanged},
      // A message that cannot be written: the exit code still tells.
      {{"append", "/nonexistent.dbf", "NAME=x"}, {RLIM_INFINITY, false, true}, 1, {}, Files::kUnchanged},
      {{"bogus"}, {RLIM_INFINITY, false, true}, 2, {}, Files::kUnchanged},
      {{"append", "people.dbf", "--index", "byname.ntx", "NAME=A"}, {index, false, true}, 3, {}, Files::kUnchanged},
      {{"append", "people.dbf", "NAME=x"}, {RLIM_INFINITY, true, true}, 3, {}, Files::kChanged},
  };
  const std::map<std::string, std::string> fixture = cli_test::Snapshot(dir_.path());
  for (const FailedWrite& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const cli_test::RunResult r = RunLimited(dir_.path(), c.args, c.limits);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& part : c.says) EXPECT_THAT(r.err, HasSubstr(part));
    EXPECT_THAT(r.err, Not(HasSubstr("status")));
    const bool changed = cli_test::Snapshot(dir_.path()) != fixture;
    if (c.files != Files::kNotChecked) {
      EXPECT_EQ(changed, c.files == Files::kChanged);
    }
    for (const auto& [name, bytes] : fixture) cli_test::WriteFile(PathOf(name), bytes);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (!fixture.contains(entry.path().filename().string())) std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace
