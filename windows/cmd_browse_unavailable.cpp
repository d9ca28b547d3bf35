// quoril browse in the Windows build: the browse screen draws with curses,
// which this build does not link, so the command is there and says so
// (exit 2), and every other command is as on Linux.
#include "cli/commands.h"
#include "cli/errors.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(The browse screen needs a curses terminal, which the Windows build of
quoril does not have: use 'quoril list' and 'quoril seek', or the Linux
build.
)";

}  // namespace

Command AddBrowseCommand(CLI::App& app) {
  CLI::App* sub = AddSubcommand(app, "browse", "show a table's records on the terminal (not in this build)", kUsage);
  sub->allow_extras();
  return Command{sub, [](Context&) -> int {
                   ThrowUsage("browse is not in the Windows build: it needs a curses terminal (use list or seek)");
                 }};
}

}  // namespace cli
