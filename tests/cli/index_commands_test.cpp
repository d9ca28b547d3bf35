// The tool's index commands: --index keeps an index current through the
// change commands, info describes the file (and any file), lock holds an
// index's lock so that another process is kept out until it is released,
// index refuses to replace a file that another process has open, and
// replaces only an index file (any regular file with --force), never a
// link, FIFO or folder; every rebuild that fails on a full disk leaves the
// index file as it was and no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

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
  // Starts the process with its input and output tied to two pipes. If a pipe cannot be made, the
  // members stay -1, FirstLine returns an empty string and Finish returns -1.
  Background(const std::string& dir, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    const std::string binary = cli_test::QuorilBinary();
    // The argument list is built before the fork. Its pointers refer to binary and args, which
    // both outlive the exec.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      // The child must drop its copy of the write end: while it held one, closing stdin_ in the
      // parent would never give it end of file.
      close(in[1]);
      close(out[0]);
      // _exit leaves without running the exit handlers inherited from the test process.
      if (chdir(dir.c_str()) != 0) _exit(127);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    // The parent gives up the child's ends. With out[1] still open here, FirstLine would wait
    // forever on a child that ended without a line.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Covers a test that stops early. The kill comes before Finish, whose wait could otherwise hang;
  // after an earlier successful Finish pid_ is -1 and nothing is signalled.
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }
  // The first line the process prints ("" when it ends first).
  std::string FirstLine() {
    // Reads byte by byte and blocks until the line is complete, so a caller can use it to wait for
    // the child to reach a known point.
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Closes its standard input and returns its exit code.
  int Finish() {
    if (stdin_ >= 0) close(stdin_);
    // Reset so that a second call cannot close a descriptor number that has since been reused.
    stdin_ = -1;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      pid_ = -1;
      // A process ended by a signal has no exit code and gives -1.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return -1;
  }

 private:
  // Above 0 while there is a child still to be waited for.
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
  test_support::ScratchDir dir;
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
  // Waiting for this line ensures that the lock is held before the reader starts.
  ASSERT_EQ(writer.FirstLine(), "locked");
  // The timeout bounds the wait for the lock, and --hold 0 makes the reader release it at once if
  // it gets it.
  cli_test::RunResult reader =
      RunQuoril(dir.path(), {"--lock-timeout", "200", "lock", "people.dbf", "byname.ntx", "--read", "--hold", "0"});
  EXPECT_EQ(reader.exitCode, 3);
  EXPECT_NE(reader.err.find("lock"), std::string::npos) << reader.err;
  // Finish returns after the writer has exited, so its lock is gone before the second reader
  // tries.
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

// The names of dir's files (the runs' own stdin and stdout files aside).
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') names.insert(name);
  }
  return names;
}

TEST_F(IndexCommandsTest, ARebuildOnAFullDiskLeavesTheIndexAsItWas) {
  std::string csv = "NAME\n";
  for (int n = 1; n <= 60; ++n) csv += "name" + std::to_string(1000 + n) + "\n";
  cli_test::WriteFile(dir / "in.csv", csv);
  ASSERT_EQ(RunQuoril(dir.path(), {"import", "in.csv", "people.dbf", "--index", "byname.ntx"}).exitCode, 0);
  ASSERT_EQ(RunQuoril(dir.path(), {"append", "people.dbf", "NAME=late"}).exitCode, 0);  // the index misses it
  ASSERT_EQ(std::filesystem::file_size(dir / "byname.ntx"), 4u * kPageSize);
  const struct {
    std::vector<std::string> args;
    uint64_t limit;  // room for the table's own rewrite, not for the new index
    std::set<int> exits;
  } cases[] = {
      {{"reindex", "people.dbf", "byname.ntx"}, 3 * kPageSize, {3}},
      {{"check", "--repair", "people.dbf", "byname.ntx"}, 3 * kPageSize, {1, 3}},  // a problem is left
      {{"--shared", "reindex", "people.dbf", "byname.ntx"}, 3 * kPageSize, {3}},
      {{"pack", "people.dbf", "--index", "byname.ntx"}, 3 * kPageSize, {3}},
      {{"zap", "people.dbf", "--index", "byname.ntx"}, kPageSize + kPageSize / 2, {3}},
  };
  const std::string index = cli_test::ReadFile(dir / "byname.ntx");
  const std::set<std::string> names = Names(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::string where = dir.path();
    const int32_t exit = host_test::RunInChild([&] {
      signal(SIGXFSZ, SIG_IGN);  // inherited by quoril: a write past the limit fails instead
      const rlimit rl{c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return -1;
      return RunQuoril(where, c.args).exitCode;
    });
    EXPECT_EQ(c.exits.count(exit), 1u) << exit;
    EXPECT_TRUE(cli_test::ReadFile(dir / "byname.ntx") == index) << "the index changed";
    EXPECT_EQ(Names(dir.path()), names) << "a file was left or removed";
  }
  // The index is as sound as before: a change through it and a seek work.
  ASSERT_EQ(RunQuoril(dir.path(), {"append", "people.dbf", "--index", "byname.ntx", "NAME=Abel"}).exitCode, 0);
  const cli_test::RunResult seek = RunQuoril(dir.path(), {"seek", "people.dbf", "Abel", "--index", "byname.ntx"});
  EXPECT_EQ(seek.exitCode, 0) << seek.err;
}

TEST_F(IndexCommandsTest, IndexReplacesOnlyAnIndexFileAndNeverThroughALink) {
  namespace fs = std::filesystem;
  const std::string other = "not an index\n";
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;  // puts the entry at the path given
    bool force;
    int exitCode;  // 0: replaced
  } cases[] = {
      {"an index", [](const std::string& p) { cli_test::WriteIndexOn(p, "NAME", 10); }, false, 0},
      {"another file", [&](const std::string& p) { cli_test::WriteFile(p, other); }, false, 2},
      {"another file, forced", [&](const std::string& p) { cli_test::WriteFile(p, other); }, true, 0},
      {"a link to an index", [&](const std::string& p) { fs::create_symlink(dir / "byname.ntx", p); }, true, 2},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true, 2},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, true, 2},
  };
  const std::string linked = cli_test::ReadFile(dir / "byname.ntx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "target.ntx";
    fs::remove(path);
    c.make(path);
    const fs::file_type type = fs::symlink_status(path).type();
    const std::string before = type == fs::file_type::regular ? cli_test::ReadFile(path) : "";
    std::vector<std::string> args{"index", "people.dbf", "target.ntx", "--key", "NAME"};
    if (c.force) args.push_back("--force");
    const cli_test::RunResult r = RunQuoril(dir.path(), args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out.find("target.ntx: replaced, 0 keys"), c.exitCode == 0 ? 0u : std::string::npos) << r.out;
    if (c.exitCode == 0) {
      EXPECT_EQ(RunQuoril(dir.path(), {"info", "target.ntx"}).exitCode, 0);
      continue;
    }
    EXPECT_NE(r.err.find("target.ntx: is "), std::string::npos) << r.err;
    EXPECT_EQ(fs::symlink_status(path).type(), type);  // the entry is as it was
    if (type == fs::file_type::regular) {
      EXPECT_EQ(cli_test::ReadFile(path), before);
    }
  }
  EXPECT_TRUE(cli_test::ReadFile(dir / "byname.ntx") == linked) << "the link's target changed";
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"byname.ntx", "people.dbf", "target.ntx"}));
}

}  // namespace
