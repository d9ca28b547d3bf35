// The quoril tool: the command line (CLI11), the global options, the
// runtime a command runs in, and the exit codes (cli/errors.h). Global
// options may stand before or after the command. A word in the place of
// the command that is none is a usage error that names the nearest one.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "api/quoril.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/table_access.h"
#include "cli/text.h"

namespace {

constexpr const char* kDescription =
    "quoril: xBase tables (.dbf) and their index files (.ntx) from the command line.\n"
    "Text goes in and out as UTF-8; a table's bytes are converted with its code page.";

const std::string kFooter = std::string(R"(Conditions (--where):
  Text compares exactly, trailing blanks ignored; --prefix-compare gives the
  xBase default, where the left text is cut to the right one's length. With
  CITY holding Lyon, Ly and a blank:
    CITY = ''              the blank one      (--prefix-compare: all three)
    CITY = 'Ly'            Ly                 (--prefix-compare: Lyon, Ly)
    CITY = 'Lyon'          Lyon
    TRIM(CITY) == 'Ly'     Ly                 (== compares byte for byte)
    CITY = 'Ly' .OR. CITY = 'Lyon'   Lyon, Ly (.AND., .OR., .NOT. take dots)

Deleted records:
  list, export and seek mark them in a DELETED column (* in the table
  format); --deleted hide leaves them out, --deleted only writes only them.

Sharing:
  Commands that only read (stat, export, info, list, seek, count, check,
  browse) open tables and indexes shared and read-only, so they work beside
  programs that have the files open.
  Commands that change a table or build its indexes (index, reindex,
  check --repair) open it exclusive, or shared with --shared.
  alter replaces a table's files and always opens it exclusive.

)") + cli::kExitCodesHelp + R"(
Run 'quoril COMMAND --help' for a command's options and examples.)";

// The global options that take a value (the word after them is no command).
constexpr const char* kValueOptions[] = {"--codepage", "--deleted", "--lock-timeout"};

// deletedText receives --deleted as given; DeletedModeOf reads it after the parse.
void AddGlobalOptions(CLI::App& app, cli::GlobalOptions& options, std::string& deletedText) {
  const char* group = "Global options";
  app.add_flag("--shared", options.shared,
               "commands that change a table open it shared; each change takes the record (or append) lock; "
               "give it on files that Windows programs use (their exclusive opens are not seen here)")
      ->group(group);
  app.add_flag("--exclusive", options.exclusive,
               "commands that only read open the table exclusive instead of shared")
      ->group(group);
  app.add_flag("--readonly", options.readOnly, "refuse to run commands that change a table")->group(group);
  app.add_flag("--lenient", options.lenient, "read damaged tables; the problems become warnings on stderr")
      ->group(group);
  app.add_option("--codepage", options.codePage,
                 "code page of the tables' text (default: the table's own, else CP1252); for create, "
                 "the new table's")
      ->check([](const std::string& name) {
        try {
          (void)cli::TextCodec(name);
          return std::string();
        } catch (const quoril::Error& e) {
          return e.Detail();
        }
      })
      ->group(group);
  app.add_option("--deleted", deletedText,
                 "show|hide|only: mark deleted records in a DELETED column (the default), leave them out, or "
                 "write only them (list and export)")
      ->check(CLI::IsMember({"show", "hide", "only"}))
      ->group(group);
  app.add_option("--lock-timeout", options.lockTimeoutMs,
                 "milliseconds to wait for a lock another process holds (default 10000)")
      ->check(cli::WholeNumber(0, std::numeric_limits<uint32_t>::max()))
      ->group(group);
  app.add_flag("--prefix-compare", options.prefixCompare,
               "--where compares text as xBase does by default: CITY = 'Ly' holds for Lyon, CITY = '' for "
               "every city")
      ->group(group);
  app.set_version_flag("--version", std::string("quoril ") + quoril::Version(), "print the version and exit")
      ->group(group);
}

cli::DeletedMode DeletedModeOf(const std::string& text) {
  if (text == "hide") return cli::DeletedMode::kHide;
  if (text == "only") return cli::DeletedMode::kOnly;
  return cli::DeletedMode::kShow;
}

// The commands that can write only the deleted records.
bool TakesDeletedOnly(const std::string& command) { return command == "list" || command == "export"; }

bool TakesValue(const char* arg) {
  for (const char* option : kValueOptions) {
    if (std::strcmp(arg, option) == 0) return true;
  }
  return false;
}

// Refuses a first word that is no command, naming the nearest one.
void CheckCommandName(int argc, char** argv, const std::vector<cli::Command>& commands) {
  std::vector<std::string> names;
  for (const cli::Command& command : commands) names.push_back(command.app->get_name());
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-') {
      if (TakesValue(arg)) ++i;
      continue;
    }
    for (const std::string& name : names) {
      if (name == arg) return;
    }
    std::string all;
    for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
    const std::string nearest = quoril::NearestName(arg, names);
    throw cli::CommandError(cli::kExitUsage,
                            nearest.empty()
                                ? fmt::format("'{}' is not a command (the commands: {})", arg, all)
                                : fmt::format("'{}' is not a command; did you mean '{}'?", arg, nearest));
  }
}

// The long option names (with their dashes) of app and of the command
// named on the command line.
std::vector<std::string> KnownOptions(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> names;
  auto add = [&names](const CLI::App& from) {
    for (const CLI::Option* option : from.get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  };
  add(app);
  for (int i = 1; i < argc; ++i) {
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->get_name() == argv[i]) {
        add(*command);
        return names;
      }
    }
  }
  return names;
}

// "; did you mean --fields?" for the first option of the command line that
// no option is named and that is a near miss of one; else "".
std::string OptionSuggestion(const CLI::App& app, int argc, char** argv) {
  const std::vector<std::string> known = KnownOptions(app, argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    const std::string nearest = quoril::NearestName(name, known);
    if (!nearest.empty()) return fmt::format("; did you mean {}?", nearest);
  }
  return "";
}

// Prints the warnings the runtime recorded once the command is over: a
// table reports some of them (counts of substituted values) when it closes,
// which is when the command's tables go out of scope, also after a failure.
class WarningsAtEnd {
 public:
  explicit WarningsAtEnd(quoril::Runtime& runtime) : runtime_(runtime) {}
  ~WarningsAtEnd() {
    try {
      cli::PrintWarnings(runtime_);
    } catch (...) {  // stderr itself failing: nothing left to tell it to
    }
  }
  WarningsAtEnd(const WarningsAtEnd&) = delete;
  WarningsAtEnd& operator=(const WarningsAtEnd&) = delete;

 private:
  quoril::Runtime& runtime_;
};

int RunCommand(const std::vector<cli::Command>& commands, const cli::GlobalOptions& options) {
  quoril::RuntimeOptions runtimeOptions;
  runtimeOptions.lockTimeoutMs = options.lockTimeoutMs;
  runtimeOptions.hideDeleted = options.deleted == cli::DeletedMode::kHide;
  quoril::Runtime runtime(runtimeOptions);
  const WarningsAtEnd warnings(runtime);
  for (const cli::Command& command : commands) {
    if (!command.app->parsed()) continue;
    if (options.deleted == cli::DeletedMode::kOnly && !TakesDeletedOnly(command.app->get_name())) {
      throw cli::CommandError(cli::kExitUsage, "--deleted only works with list and export");
    }
    cli::Context context{options, runtime, command.app->get_name()};
    return command.run(context);
  }
  return cli::kExitUsage;
}

// The exit code of a run that ended with code: the output still buffered
// is written, and output that could not be written makes it a runtime
// failure. What a command changed stays changed, and the message says so.
int OutputWritten(int code, bool ranCommand) {
  std::cout.flush();
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && !std::cout.fail();
  if (written) return code;
  const char* words = ranCommand ? "the command ran to its end, but its output could not be written"
                                 : "the output could not be written";
  cli::PrintMessage(fmt::format("{}: {}", words, std::strerror(errno)));
  return cli::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // A file that may grow no further (a size limit, a quota) must fail the
  // write with an error the table can undo and report, not end the process.
#ifdef SIGXFSZ  // Windows has no size-limit signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);  // import reads standard input through its own buffer
  CLI::App app(kDescription, "quoril");
  app.footer(kFooter);
  app.require_subcommand(1);
  app.fallthrough();  // global options after the command reach the main app
  cli::GlobalOptions options;
  std::string deletedText;
  AddGlobalOptions(app, options, deletedText);
  const std::vector<cli::Command> commands = {
      cli::AddCreateCommand(app), cli::AddImportCommand(app), cli::AddExportCommand(app),
      cli::AddStatCommand(app),   cli::AddAppendCommand(app), cli::AddUpdateCommand(app),
      cli::AddDeleteCommand(app), cli::AddRecallCommand(app), cli::AddPackCommand(app),
      cli::AddZapCommand(app),    cli::AddInfoCommand(app),   cli::AddLockCommand(app),
      cli::AddListCommand(app),
      cli::AddSeekCommand(app),
      cli::AddCountCommand(app),
      cli::AddCheckCommand(app),
      cli::AddIndexCommand(app),
      cli::AddReindexCommand(app),
      cli::AddAlterCommand(app),
      cli::AddDemoCommand(app),
      cli::AddBrowseCommand(app),
  };
  try {
    CheckCommandName(argc, argv, commands);
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream message;
    const int code = app.exit(e, std::cout, message);  // the message and a pointer to --help
    if (code == 0) return OutputWritten(cli::kExitOk, false);  // --help or --version, printed on stdout
    std::string text = message.str();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      const size_t lineEnd = text.find('\n');
      text.insert(lineEnd == std::string::npos ? text.size() : lineEnd, OptionSuggestion(app, argc, argv));
    }
    cli::PrintMessage(text);
    return cli::kExitUsage;
  } catch (const cli::CommandError& e) {
    cli::PrintMessage(e.what());
    return e.Code();
  }
  options.deleted = DeletedModeOf(deletedText);
  if (options.shared && options.exclusive) {
    cli::PrintMessage("give one of --shared (for changes) and --exclusive (for reads)");
    return cli::kExitUsage;
  }
  try {
    return OutputWritten(RunCommand(commands, options), true);
  } catch (const cli::CommandError& e) {
    cli::PrintMessage(e.what());
    return e.Code();
  } catch (const quoril::Error& e) {
    cli::PrintMessage(e.what());
    return cli::ExitCodeOf(e);
  } catch (const std::exception& e) {  // a failed write of the output among them
    cli::PrintMessage(e.what());
    return cli::kExitFailure;
  }
}
