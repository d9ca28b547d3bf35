// The subcommand registration that every command shares (commands.h).
#include "cli/commands.h"

#include "cli/errors.h"

namespace cli {

namespace {

constexpr std::string_view kExamplesHeading = "Examples:\n";

}  // namespace

CLI::App* AddSubcommand(CLI::App& app, const std::string& name, const std::string& summary,
                        const std::string& usage) {
  CLI::App* sub = app.add_subcommand(name, summary);
  // The exit codes before the examples, which end the page (as in a manual).
  std::string text = usage;
  const size_t examples = text.find(kExamplesHeading);
  text.insert(examples == std::string::npos ? text.size() : examples, std::string(kExitCodesHelp) + "\n");
  sub->footer(text);
  return sub;
}

}  // namespace cli
