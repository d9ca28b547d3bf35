// The --fields parser (field_list.h).
#include "cli/field_list.h"

#include <cctype>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

// Turns a field list into definitions by splitting it at commas and each trimmed item at colons.
// Split keeps empty parts, so an empty text or a trailing comma yields an empty item, which
// ParseOne refuses. The parts are views into the caller's text, which must outlive them; the name
// is copied into the definition. The first bad item throws, so no partial list is returned.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

uint32_t SizeOf(std::string_view item, std::string_view digits, const char* what) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is no digit, so the end is compared too: "10x"
  // reads as 10 but is refused. A value beyond 32 bits sets ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    ThrowUsage(fmt::format("--fields: '{}': the {} '{}' is not a number", item, what, digits));
  }
  return value;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

quoril::FieldDef ParseOne(std::string_view item) {
  item = Trim(item);
  const std::vector<std::string_view> parts = Split(item, ':');
  // Only the item's outer spaces were trimmed, so "ID : N:7" fails here: its type part " N" has
  // two characters.
  if (parts.size() < 2 || parts.size() > 4 || parts[0].empty() || parts[1].size() != 1) {
    ThrowUsage(fmt::format("--fields: '{}' is not NAME:TYPE[:LENGTH[:DECIMALS]]", item));
  }
  quoril::FieldDef def;
  def.name = std::string(parts[0]);
  def.type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  if (parts.size() > 2) def.length = SizeOf(item, parts[2], "length");
  if (parts.size() > 3) def.decimals = SizeOf(item, parts[3], "decimals");
  // Other type letters pass, and without a length they keep FieldDef's default.
  const bool sized = def.type == 'C' || def.type == 'N' || def.type == 'F';
  if (sized && parts.size() < 3) {
    ThrowUsage(fmt::format("--fields: '{}': a field of type {} needs a length", item, def.type));
  }
  return def;
}

}  // namespace

std::vector<quoril::FieldDef> ParseFieldDefs(std::string_view text) {
  std::vector<quoril::FieldDef> defs;
  for (std::string_view item : Split(text, ',')) defs.push_back(ParseOne(item));
  return defs;
}

}  // namespace cli
