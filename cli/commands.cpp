// The subcommand registration that every command shares (commands.h).
#include "cli/commands.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cli/errors.h"

namespace cli {

namespace {

// AddSubcommand looks for this exact text, line break included; a usage text without it gets the
// exit codes at its end.
constexpr std::string_view kExamplesHeading = "Examples:\n";

constexpr size_t kMaxDigits = 20;  // of a 64-bit number

// Stricter than strtoull, which would skip leading spaces and accept a sign, turning "-1" into a
// huge number.
bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

CLI::Validator WholeNumber(uint64_t min, uint64_t max) {
  const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        // strtoull sets errno only on failure, so an old ERANGE would reject a good value. Twenty
        // digits can still overflow: 99999999999999999999 passes AllDigits and is caught by
        // ERANGE.
        errno = 0;
        const uint64_t value = AllDigits(text) ? std::strtoull(text.c_str(), nullptr, 10) : 0;
        if (!AllDigits(text) || errno == ERANGE || value < min || value > max) {
          return "'" + text + "' is not " + range;
        }
        // An empty string tells CLI11 that the value is valid.
        return {};
      },
      "N");
}

CLI::Validator RecordCount() { return WholeNumber(1, std::numeric_limits<uint32_t>::max()); }

CLI::Validator Seconds(double max) {
  return CLI::Validator(
      [max](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The end check refuses "5s", and the first character must be a digit or a point, which
        // rules out signs, spaces, "inf" and "nan". "1e400" overflows to infinity and fails
        // isfinite.
        const bool number = !text.empty() && end == text.c_str() + text.size() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 || text[0] == '.') &&
                            std::isfinite(value);
        if (!number || value > max) {
          return "'" + text + "' is not a number of seconds from 0 to " + std::to_string(static_cast<uint64_t>(max));
        }
        return {};
      },
      "SECONDS");
}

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
