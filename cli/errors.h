// The tool's exit codes and the one exception type that carries a failure
// of the tool itself (bad usage, something not found, a value refused) up to
// main, which prints its message on stderr and exits with its code. Errors
// of the runtime arrive as quoril::Error and exit with kExitFailure.
// Callers: every command and helper of cli/.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitNotFound = 1,  // something asked for was not found, or a check failed
  kExitUsage = 2,     // the command line is wrong
  kExitFailure = 3,   // the operation failed (the message says why)
};

class CommandError : public std::runtime_error {
 public:
  CommandError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode Code() const { return code_; }

 private:
  ExitCode code_;
};

[[noreturn]] inline void ThrowUsage(const std::string& message) {
  throw CommandError(kExitUsage, message);
}
[[noreturn]] inline void ThrowNotFound(const std::string& message) {
  throw CommandError(kExitNotFound, message);
}
[[noreturn]] inline void ThrowFailure(const std::string& message) {
  throw CommandError(kExitFailure, message);
}

}  // namespace cli
