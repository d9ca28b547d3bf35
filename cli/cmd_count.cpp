// quoril count: prints how many keys an index holds, or how many lie from
// --top to --bottom (records hidden with --deleted hide are not counted).
// The table and its indexes are opened shared and read-only.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/key_order.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Prints the number of keys in the first index of --index, or, with --top and
--bottom, the number from the first key not below --top to the last key not
above --bottom (text shorter than the key is a prefix). Key values as list
and seek take them. With --deleted hide, deleted records are not counted.

Examples:
  quoril count people.dbf --index byname.ntx

  quoril count people.dbf --index byname.ntx --top M --bottom M
)";

struct Args {
  std::string table;
  KeyOrderArgs order;
};

int Run(const Args& args, Context& context) {
  OpenedTable opened = OpenInKeyOrder(context, args.table, args.order);
  fmt::print("{}\n", opened.table->KeyCount());
  return kExitOk;
}

}  // namespace

Command AddCountCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "count", "count the keys of an index, or those within a range", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  AddKeyOrderOptions(sub, &args->order, true, false);
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
