// The tool's index commands: --index keeps an index current through the
// change commands, info describes the file (and any file), lock holds an
// index's lock so that another process is kept out until it is released,
// and index refuses to replace a file that another process has open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "abi/host_services.h"
#include "tests/cli/cli_test_support.h"
#include "tests/host/host_test_support.h"

namespace {

using cli_test::RunQuoril;

// A quoril process left running: standard input is a pipe (closing it ends
// `lock` without --hold), standard output a pipe the test reads from.
class Background {
 public:
  Background(const std::string& dir, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    const std::string binary = cli_test::QuorilBinary();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      if (chdir(dir.c_str()) != 0) _exit(127);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }
  // The first line the process prints ("" when it ends first).
  std::string FirstLine() {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Closes its standard input and returns its exit code.
  int Finish() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

class IndexCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunQuoril(dir.path(), {"create", "people.dbf", "--fields", "NAME:C:10,AGE:N:3"}).exitCode, 0);
    cli_test::WriteIndexOn(dir / "byname.ntx", "NAME", 10);
  }
  host_test::ScratchDir dir;
};

TEST_F(IndexCommandsTest, ChangesKeepTheIndexCurrent) {
  for (const char* name : {"Meier", "Abel", "Zorro", "Kunz"}) {
    ASSERT_EQ(RunQuoril(dir.path(), {"append", "people.dbf", "--index", "byname.ntx", std::string("NAME=") + name})
                  .exitCode,
              0);
  }
  ASSERT_EQ(RunQuoril(dir.path(), {"update", "people.dbf", "--index", "byname.ntx", "--recno", "2", "NAME=Baum"})
                .exitCode,
            0);
  ASSERT_EQ(RunQuoril(dir.path(), {"--shared", "append", "people.dbf", "--index", "byname.ntx", "NAME=Xaver"})
                .exitCode,
            0);
  cli_test::RunResult info = RunQuoril(dir.path(), {"info", "byname.ntx", "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("\"keys\":5"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"key_expr\":\"NAME\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"problems\":[]"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"change_count\":"), std::string::npos) << info.out;

  cli_test::RunResult missing = RunQuoril(dir.path(), {"append", "people.dbf", "--index", "nosuch.ntx", "NAME=Q"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("21/1103"), std::string::npos) << missing.err;
}

TEST_F(IndexCommandsTest, InfoDescribesAnyFile) {
  cli_test::WriteFile(dir / "garbage.ntx", std::string(3000, '\x7f'));
  cli_test::RunResult garbage = RunQuoril(dir.path(), {"info", "garbage.ntx", "--json"});
  EXPECT_EQ(garbage.exitCode, 1) << garbage.err;  // described, and problems found
  EXPECT_NE(garbage.out.find("\"problems\":[\"header:"), std::string::npos) << garbage.out;
  cli_test::WriteFile(dir / "tiny.ntx", "abc");
  EXPECT_EQ(RunQuoril(dir.path(), {"info", "tiny.ntx"}).exitCode, 1);
  EXPECT_EQ(RunQuoril(dir.path(), {"info", "byname.ntx"}).exitCode, 0);
}

TEST_F(IndexCommandsTest, LockKeepsAnotherProcessOut) {
  Background writer(dir.path(), {"lock", "people.dbf", "byname.ntx", "--write"});
  ASSERT_EQ(writer.FirstLine(), "locked");
  cli_test::RunResult reader =
      RunQuoril(dir.path(), {"--lock-timeout", "200", "lock", "people.dbf", "byname.ntx", "--read", "--hold", "0"});
  EXPECT_EQ(reader.exitCode, 3);
  EXPECT_NE(reader.err.find("lock"), std::string::npos) << reader.err;
  EXPECT_EQ(writer.Finish(), 0);
  reader = RunQuoril(dir.path(), {"lock", "people.dbf", "byname.ntx", "--read", "--hold", "0"});
  EXPECT_EQ(reader.exitCode, 0) << reader.err;
  EXPECT_EQ(reader.out, "locked\n");
  EXPECT_EQ(RunQuoril(dir.path(), {"lock", "people.dbf", "byname.ntx"}).exitCode, 2);  // neither --read nor --write
}

TEST_F(IndexCommandsTest, IndexRefusesAFileOpenInAnotherProcess) {
  const std::string path = dir / "byname.ntx";
  host_test::ChildProcess other(
      [&] { return RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareExclusive, nullptr, nullptr) >= 0 ? 0 : 1; });
  ASSERT_EQ(other.Result(), 0);
  const auto before = cli_test::Snapshot(dir.path());
  const cli_test::RunResult r = RunQuoril(dir.path(), {"index", "people.dbf", "byname.ntx", "--key", "NAME"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("byname.ntx: open in another program without sharing (create error 20/1106, OS 32)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(cli_test::Snapshot(dir.path()) == before) << "a file changed";
  other.Finish();
  EXPECT_EQ(RunQuoril(dir.path(), {"index", "people.dbf", "byname.ntx", "--key", "NAME", "--quiet"}).exitCode, 0);
}

}  // namespace
