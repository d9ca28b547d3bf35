// What the tool's commands share: the global options, the context a command
// runs in, and the registration function of each command (one file per
// command, cmd_NAME.cpp, each with its own usage text).
//
// A command registers its CLI11 subcommand and its own options on the app
// and returns what it runs once the whole command line is parsed (global
// options may stand before or after the command). The run function returns
// the exit code, or throws CommandError or quoril::Error (main turns them
// into messages and exit codes, cli/errors.h). Callers: main.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "api/quoril.h"

namespace cli {

// How commands treat deleted records.
enum class DeletedMode {
  kShow,  // the default, --deleted show: every record, marked in a DELETED column or key
  kHide,  // --deleted hide: deleted records are left out
  kOnly,  // --deleted only (list and export): only the deleted records, marked
};

struct GlobalOptions {
  bool shared = false;       // --shared: commands that change open shared, lock each change
  bool exclusive = false;    // --exclusive: commands that only read open exclusive
  bool readOnly = false;     // --readonly: commands that change refuse to run
  bool lenient = false;      // --lenient: read damaged tables, warnings on stderr
  std::string codePage;      // --codepage: the tables' code page ("" = what the table says)
  DeletedMode deleted = DeletedMode::kShow;
  uint32_t lockTimeoutMs = 10000;  // --lock-timeout
  bool prefixCompare = false;      // --prefix-compare: --where compares text as xBase does by default
};

struct Context {
  const GlobalOptions& options;
  quoril::Runtime& runtime;
  std::string command;  // the subcommand's name, for messages
};

struct Command {
  CLI::App* app;                          // the subcommand
  std::function<int(Context&)> run;       // runs it; returns the exit code
};

// A subcommand of app with its one-line summary and its usage text, shown
// after the options by --help with the exit codes before its "Examples:".
// The help pages are also the manual's source (help2man): a heading is a
// line of its own ending in ':', and examples stand apart by blank lines.
CLI::App* AddSubcommand(CLI::App& app, const std::string& name, const std::string& summary,
                        const std::string& usage);

// The checks of numeric option values: a value outside them is a usage
// error (exit 2) whose message gives the range. Every numeric option of
// every command has one.
// A whole number written in digits, from min to max.
CLI::Validator WholeNumber(uint64_t min, uint64_t max);
// A record number or a count of records: 1 to the largest record number.
CLI::Validator RecordCount();
// A number of seconds: finite, from 0 to max (no nan, no infinity, no sign).
CLI::Validator Seconds(double max);

Command AddCreateCommand(CLI::App& app);
Command AddImportCommand(CLI::App& app);
Command AddExportCommand(CLI::App& app);
Command AddStatCommand(CLI::App& app);
Command AddAppendCommand(CLI::App& app);
Command AddUpdateCommand(CLI::App& app);
Command AddDeleteCommand(CLI::App& app);
Command AddRecallCommand(CLI::App& app);
Command AddPackCommand(CLI::App& app);
Command AddZapCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddLockCommand(CLI::App& app);
Command AddListCommand(CLI::App& app);
Command AddSeekCommand(CLI::App& app);
Command AddCountCommand(CLI::App& app);
Command AddCheckCommand(CLI::App& app);
Command AddIndexCommand(CLI::App& app);
Command AddReindexCommand(CLI::App& app);
Command AddAlterCommand(CLI::App& app);
Command AddDemoCommand(CLI::App& app);
Command AddBrowseCommand(CLI::App& app);

}  // namespace cli
