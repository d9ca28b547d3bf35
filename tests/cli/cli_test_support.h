// Test support for the tool's tests: runs the built quoril binary as a
// child process in a scratch directory, with standard input from a string,
// and hands back its exit code, standard output and standard error.
//
// Also: empty index files for the commands' --index, and snapshots of a
// directory's files.
//
// The binary: $QUORIL_BIN/quoril (CTest sets QUORIL_BIN to the build
// directory), else the build directory this test was compiled for.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ntxfile/header.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_harness.h"

namespace cli_test {

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;    // standard output
  std::string err;    // standard error
};

inline std::string QuorilBinary() {
  const char* dir = std::getenv("QUORIL_BIN");
  return std::string(dir != nullptr && dir[0] != '\0' ? dir : QUORIL_BINARY_DIR) + "/quoril";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs quoril with args in directory dir; input is its standard input.
// killAfterSeconds, when not 0, ends a run that takes longer (exitCode -1).
inline RunResult RunQuoril(const std::string& dir, const std::vector<std::string>& args,
                           const std::string& input = "", unsigned killAfterSeconds = 0) {
  // Names of their own, so that runs may go on at once in one directory.
  static std::atomic<int> runs{0};
  const std::string tag = std::to_string(++runs);
  const std::string in = dir + "/.stdin" + tag, out = dir + "/.stdout" + tag, err = dir + "/.stderr" + tag;
  WriteFile(in, input);
  const std::string binary = QuorilBinary();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fdIn = open(in.c_str(), O_RDONLY);
    const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fdIn < 0 || fdOut < 0 || fdErr < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(fdIn, STDIN_FILENO);
    dup2(fdOut, STDOUT_FILENO);
    dup2(fdErr, STDERR_FILENO);
    if (killAfterSeconds != 0) alarm(killAfterSeconds);  // kept across the exec
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  for (const std::string* file : {&in, &out, &err}) unlink(file->c_str());
  return result;
}

// Every file of dir by name with its bytes: equal snapshots before and after
// a run show that it changed, added and removed no file.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

// A scratch directory per test and quoril run inside it.
class CliTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  RunResult Quoril(std::initializer_list<std::string> args, const std::string& input = "") const {
    return RunQuoril(dir_.path(), args, input);
  }
  // Runs quoril and expects exit 0 (printing its stderr otherwise); returns stdout.
  std::string Ok(std::initializer_list<std::string> args, const std::string& input = "") const {
    const RunResult r = RunQuoril(dir_.path(), args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  std::string PathOf(const std::string& name) const { return dir_ / name; }

  test_support::ScratchDir dir_;
};

// Writes an empty index file on the character key expression expr of keyLen bytes.
inline void WriteIndexOn(const std::string& path, const std::string& expr, uint32_t keyLen) {
  index_test::IndexDef def;
  def.uiKeyLen = keyLen;
  std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, expr.data(), expr.size());
  ASSERT_TRUE(index_test::WriteWholeFile(path, image));
}

// The fields of the tests' small table.
inline const std::string kPeopleFields = "NAME:C:20,AMOUNT:N:10:2,BORN:D,ACTIVE:L,NOTES:M";

}  // namespace cli_test
