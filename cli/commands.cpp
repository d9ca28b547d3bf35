// The subcommand registration that every command shares (commands.h).
#include "cli/commands.h"

#include "cli/errors.h"

namespace cli {

CLI::App* AddSubcommand(CLI::App& app, const std::string& name, const std::string& summary,
                        const std::string& usage) {
  CLI::App* sub = app.add_subcommand(name, summary);
  sub->footer(usage + "\n" + kExitCodesHelp);
  return sub;
}

}  // namespace cli
