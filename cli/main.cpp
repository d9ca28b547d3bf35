// The quoril tool: the command line (CLI11), the global options, the
// runtime a command runs in, and the exit codes (cli/errors.h):
//   0 success, 1 something asked for was not found or a check failed,
//   2 a usage error, 3 a runtime error (its message on stderr).
// Global options may stand before or after the command.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "api/quoril.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/text.h"

namespace {

// Sets up one CLI11 app with the global options and the subcommands, parses the command line, runs
// the chosen command and turns the outcome into an exit code. CLI11 writes the option values into
// variables owned by main, so these are declared before the parse and outlive it. The Runtime is
// created only after a successful parse. Commands report failure by throwing, and main's handlers
// print the message.
constexpr const char* kDescription =
    "quoril: xBase tables (.dbf) and their index files (.ntx) from the command line.\n"
    "Text goes in and out as UTF-8; a table's bytes are converted with its code page.";

constexpr const char* kFooter =
    "Exit codes: 0 success, 1 not found or check failed, 2 usage error, 3 runtime error.\n"
    "Run 'quoril COMMAND --help' for a command's options.";

// deletedText receives --deleted as given; DeletedModeOf reads it after the parse.
void AddGlobalOptions(CLI::App& app, cli::GlobalOptions& options, std::string& deletedText) {
  app.add_flag("--shared", options.shared,
               "open tables shared; each change takes the record (or append) lock")
      ->group("Global options");
  app.add_flag("--readonly", options.readOnly, "open tables read-only")->group("Global options");
  app.add_flag("--lenient", options.lenient, "read damaged tables; the problems become warnings on stderr")
      ->group("Global options");
  app.add_option("--codepage", options.codePage,
                 "code page of the tables' text (default: the table's own, else CP1252)")
      ->check([](const std::string& name) {
        // For CLI11 an empty string from a check means accepted, and any other text is the error
        // message. An unknown name therefore fails during the parse, before a table is opened.
        return cli::TextCodec::IsKnownName(name) ? std::string() : "unknown code page " + name;
      })
      ->group("Global options");
  app.add_option("--deleted", deletedText,
                 "show|hide: show deleted records marked as such, or leave them out")
      ->check(CLI::IsMember({"show", "hide"}))
      ->group("Global options");
  app.add_option("--lock-timeout", options.lockTimeoutMs,
                 "milliseconds to wait for a lock another process holds (default 10000)")
      ->group("Global options");
}

// The option's IsMember check lets only "show" and "hide" through, so the last return stands for
// an option that was not given.
cli::DeletedMode DeletedModeOf(const std::string& text) {
  if (text == "show") return cli::DeletedMode::kShow;
  if (text == "hide") return cli::DeletedMode::kHide;
  return cli::DeletedMode::kDefault;
}

int RunCommand(const std::vector<cli::Command>& commands, const cli::GlobalOptions& options) {
  quoril::RuntimeOptions runtimeOptions;
  runtimeOptions.lockTimeoutMs = options.lockTimeoutMs;
  // Only hiding is passed to the runtime. The difference between kShow and kDefault reaches
  // commands through the options in their Context.
  runtimeOptions.hideDeleted = options.deleted == cli::DeletedMode::kHide;
  quoril::Runtime runtime(runtimeOptions);
  // Context holds references, so options and runtime must outlive the command's run; both do, as
  // the run ends inside this function.
  cli::Context context{options, runtime};
  for (const cli::Command& command : commands) {
    // parsed() is true for the subcommand named on the command line. Since main requires exactly
    // one, the first match is the only one.
    if (command.app->parsed()) return command.run(context);
  }
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);  // import reads standard input through its own buffer
  CLI::App app(kDescription, "quoril");
  app.footer(kFooter);
  app.require_subcommand(1);
  app.fallthrough();  // global options after the command reach the main app
  cli::GlobalOptions options;
  std::string deletedText;
  AddGlobalOptions(app, options, deletedText);
  // The braced list is evaluated from left to right, so subcommands are registered in the order
  // written. Each run function keeps its own parsed arguments alive.
  const std::vector<cli::Command> commands = {
      cli::AddCreateCommand(app), cli::AddImportCommand(app), cli::AddExportCommand(app),
      cli::AddStatCommand(app),   cli::AddAppendCommand(app), cli::AddUpdateCommand(app),
      cli::AddDeleteCommand(app), cli::AddRecallCommand(app), cli::AddPackCommand(app),
      cli::AddZapCommand(app),    cli::AddInfoCommand(app),   cli::AddLockCommand(app),
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as a ParseError too, with code 0; exit prints the help or the error
    // text. Its other codes are its own numbers and are all mapped to kExitUsage.
    const int code = app.exit(e);
    return code == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  // Has to come before RunCommand, which reads options.deleted to set up the runtime.
  options.deleted = DeletedModeOf(deletedText);
  try {
    const int code = RunCommand(commands, options);
    // Output sits in the stdio buffer, so a failed write, on a full disk for example, may show
    // only at this flush. Without the check the command would still report success.
    if (std::fflush(stdout) != 0) {
      fmt::print(stderr, "quoril: cannot write the output\n");
      return cli::kExitFailure;
    }
    return code;
  } catch (const cli::CommandError& e) {
    // CommandError derives from std::exception, so its handler must stand before the general one,
    // or its exit code would be lost.
    fmt::print(stderr, "quoril: {}\n", e.what());
    if (e.Code() == cli::kExitUsage) fmt::print(stderr, "Run with --help for more information.\n");
    return e.Code();
  } catch (const quoril::Error& e) {
    // Printed without the "quoril: " prefix that the other two handlers add.
    fmt::print(stderr, "{}\n", e.what());
    return cli::kExitFailure;
  } catch (const std::exception& e) {
    fmt::print(stderr, "quoril: {}\n", e.what());
    return cli::kExitFailure;
  }
}
