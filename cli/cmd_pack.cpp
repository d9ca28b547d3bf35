// quoril pack and zap: the whole-table operations that need the table to
// themselves (an exclusive open; with --shared they are a usage error).
// With --index the index files listed are rebuilt afterwards (each beside
// its file, replacing it only once complete); without it the command says
// that the table's index files no longer match it.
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

The records move, so every index file of the table must be rebuilt: --index
rebuilds the files listed, each beside its file as FILE.XXXXXX.tmp that
replaces it only once complete; without it the command reminds you to run
'quoril reindex'. When that rebuild fails (a full disk: exit 3) the table
stays packed and the index files stay as they were, no longer matching it:
run 'quoril reindex' once there is room.

Prints what it did: "packed: 12 records removed, 2 indexes rebuilt".

Examples:
  quoril pack people.dbf --index byname.ntx,bycity.ntx
)";

constexpr const char* kZapUsage = R"(Removes every record, leaving the fields.

Every index file of the table must then be emptied: --index rebuilds the
files listed (beside them, as pack does); without it the command reminds you
to run 'quoril reindex'.

Prints what it did: "zapped: 40 records removed, 1 index rebuilt".

Examples:
  quoril zap people.dbf --index byname.ntx
)";

struct Args {
  std::string table;
  // The list as typed, such as "byname.ntx,bycity.ntx". Empty means no --index was given, and Run
  // then prints its note.
  std::string indexes;
};

int Run(const Args& args, Context& context, bool zap) {
  // Refused before anything is opened, so a usage error leaves the table's files untouched.
  if (context.options.shared) ThrowUsage(fmt::format("--shared: {} needs the table to itself", context.command));
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  // The indexes are opened before the records change, so that they are attached to the table while
  // Zap or Pack runs. IndexCount below then gives the number for the result line.
  OpenIndexes(*opened.table, args.indexes);
  // Has to be read before the operation, which lowers RecCount. With 40 records of which 12 are
  // deleted, a pack leaves 28 and 40 - 28 = 12 are reported; a zap leaves 0 and reports 40.
  const uint32_t before = opened.table->RecCount();
  const uint32_t indexes = opened.table->IndexCount();
  if (zap) {
    opened.table->Zap();
  } else {
    opened.table->Pack();
  }
  const uint32_t removed = before - opened.table->RecCount();
  // Closed before the result is printed, so if closing throws, no success line has been written.
  opened.table->Close();
  fmt::print("{}: {} record{} removed, {} index{} rebuilt\n", zap ? "zapped" : "packed", removed,
             removed == 1 ? "" : "s", indexes, indexes == 1 ? "" : "es");
  if (args.indexes.empty()) {
    PrintMessage(fmt::format("note: the index files of {} no longer match it; rebuild them with 'quoril reindex {} "
                             "FILE.ntx...' (or give --index to {})",
                             TableFilePath(args.table), args.table, context.command));
  }
  return kExitOk;
}

// Registers either command; zap is the one difference that reaches Run. CLI11 stores the parsed
// values through references into *args after this function has returned, so the struct lives on
// the heap and the returned lambda shares its ownership.
Command Add(CLI::App& app, const char* name, const char* summary, const char* usage, bool zap) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, name, summary, usage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("--index", args->indexes, "index files (A.ntx,B.ntx,...) rebuilt afterwards");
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
