// Test support for the host's file and lock tests: child processes that
// hold files and locks while the test looks on (the scratch folder is
// tests/support/scratch_dir.h).
//
// A child inherits the test's descriptors, and an inherited descriptor shares
// its locks with the parent: a child acts as "another process" only through
// handles it opens itself.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace host_test {

// A child process that runs fn(), reports fn's result, and then stays alive,
// keeping what it opened and locked, until Finish() (or destruction).
// REQUIRES: fn runs in the child: it must not throw nor use gtest assertions.
class ChildProcess {
 public:
  static constexpr int32_t kDied = INT32_MIN;  // Result() when no report came

  explicit ChildProcess(const std::function<int32_t()>& fn) {
    int report[2];
    int release[2];  // a socket pair: a send to a child that died raises no SIGPIPE
    if (pipe(report) != 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, release) != 0) {
      close(report[0]);
      close(report[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) RunChild(fn, report[1], release[0]);
    close(report[1]);
    close(release[0]);
    reportFd_ = report[0];
    releaseFd_ = release[1];
  }
  ~ChildProcess() { Finish(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // fn's result, waiting for it; kDied when the child ended without one.
  int32_t Result() {
    if (!haveResult_) {
      haveResult_ = true;
      if (reportFd_ < 0 || read(reportFd_, &result_, sizeof result_) != sizeof result_) {
        result_ = kDied;
      }
    }
    return result_;
  }

  // Lets the child exit (releasing its files and locks) and reaps it.
  void Finish() {
    if (releaseFd_ >= 0) {
      const char go = 1;
      (void)!send(releaseFd_, &go, 1, MSG_NOSIGNAL);
      close(releaseFd_);
      releaseFd_ = -1;
    }
    if (reportFd_ >= 0) {
      close(reportFd_);
      reportFd_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  [[noreturn]] static void RunChild(const std::function<int32_t()>& fn, int reportFd,
                                    int releaseFd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that crashed
    const int32_t result = fn();
    (void)!write(reportFd, &result, sizeof result);
    char go = 0;
    while (read(releaseFd, &go, 1) < 0 && errno == EINTR) {
    }  // a byte or end of file lets the child go
    _exit(0);
  }

  pid_t pid_ = -1;
  int reportFd_ = -1;
  int releaseFd_ = -1;
  bool haveResult_ = false;
  int32_t result_ = kDied;
};

// Runs fn in a child process that exits as soon as fn returns; returns fn's
// result (ChildProcess::kDied when the child died).
inline int32_t RunInChild(const std::function<int32_t()>& fn) {
  ChildProcess child(fn);
  return child.Result();
}

}  // namespace host_test
