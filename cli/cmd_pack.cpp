// quoril pack and zap: the whole-table operations that need the table to
// themselves (an exclusive open; with --shared they are a usage error).
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/table_access.h"

namespace cli {

namespace {

constexpr const char* kPackUsage = R"(Removes the deleted records for good (the memo file keeps only the live
memos). The old files stay complete until the new ones are on disk. The
table must be the command's alone: --shared is refused (exit 2), and a table
another program has open fails (exit 3).

Examples:
  quoril pack people.dbf
)";

constexpr const char* kZapUsage = R"(Removes every record, leaving the fields.

Examples:
  quoril zap people.dbf
)";

struct Args {
  std::string table;
};

int Run(const Args& args, Context& context, bool zap) {
  if (context.options.shared) ThrowUsage(fmt::format("--shared: {} needs the table to itself", context.command));
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  if (zap) {
    opened.table->Zap();
  } else {
    opened.table->Pack();
  }
  opened.table->Close();
  return kExitOk;
}

Command Add(CLI::App& app, const char* name, const char* summary, const char* usage, bool zap) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, name, summary, usage);
  sub->add_option("table", args->table, "the table file")->required();
  return Command{sub, [args, zap](Context& context) { return Run(*args, context, zap); }};
}

}  // namespace

Command AddPackCommand(CLI::App& app) {
  return Add(app, "pack", "remove the deleted records", kPackUsage, false);
}

Command AddZapCommand(CLI::App& app) {
  return Add(app, "zap", "remove every record", kZapUsage, true);
}

}  // namespace cli
