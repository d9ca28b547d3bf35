// The exit codes of runtime failures (errors.h).
#include "cli/errors.h"

namespace cli {

ExitCode ExitCodeOf(const quoril::Error& error) {
  switch (error.Kind()) {
    case quoril::ErrorKind::kNotFound: return kExitNotFound;
    case quoril::ErrorKind::kInvalid: return kExitUsage;
    case quoril::ErrorKind::kInUse:
    case quoril::ErrorKind::kLocked:
    case quoril::ErrorKind::kRuntime: break;
  }
  return kExitFailure;
}

CommandError InContext(const std::string& context, const quoril::Error& error) {
  return CommandError(ExitCodeOf(error), context + ": " + error.what());
}

}  // namespace cli
