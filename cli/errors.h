// The tool's exit codes, the one exception type that carries a failure of
// the tool itself (bad usage, something not found, a value refused) up to
// main, and how a failure of the runtime (quoril::Error) maps onto the same
// codes. main prints every message on stderr as "quoril: MESSAGE" and exits
// with its code; only a command line that CLI11 cannot parse adds a pointer
// to --help. One code per kind of failure, in every command:
//   0 success
//   1 something asked for was not found (a file, a record, a match), or a
//     check found problems
//   2 usage, and every malformed or unfitting value (a bad date, text too
//     long for its field, an unknown field, code page or expression)
//   3 runtime: input/output, locks, sharing conflicts, damaged files
// Callers: every command and helper of cli/.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "api/quoril.h"

namespace cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitNotFound = 1,  // not found, or problems found
  kExitUsage = 2,     // the command line or a value is wrong
  kExitFailure = 3,   // the operation failed at run time (the message says why)
};

// The help text of the codes above, as every help page shows it.
inline constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0  success\n"
    "  1  not found, or problems found\n"
    "  2  usage error, or a malformed or unfitting value\n"
    "  3  runtime error (input/output, locks, sharing, damaged files)\n";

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

// The exit code of a runtime failure, by its kind.
ExitCode ExitCodeOf(const quoril::Error& error);

// message with every value in it cut to a readable length: a quoted text,
// or a word that is no path, of more than kShownCharacters characters keeps
// its first ones, then "..." and its full length ("'aaa...' (100000
// characters)"). A quoted command that the message suggests ('quoril
// reindex t.dbf a.ntx') stays whole, so that it can be pasted. Every
// message the tool prints goes through it.
inline constexpr size_t kShownCharacters = 60;
inline constexpr std::string_view kCommandPrefix = "quoril ";
std::string Readable(const std::string& message);

// Writes "quoril: MESSAGE" on stderr, the message made Readable and ended
// with a newline. Never throws: when stderr itself cannot be written there
// is nothing left to tell, and the exit code still says how the command
// ended.
void PrintMessage(const std::string& message) noexcept;

// A CommandError with the code of error and its message after context
// ("--where: ..."), for failures that need to say where they came from.
CommandError InContext(const std::string& context, const quoril::Error& error);

}  // namespace cli
