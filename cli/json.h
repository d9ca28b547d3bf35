// JSON output of the tool: string escaping and an object built member by
// member, written compactly on one line (what JSON Lines needs and what the
// JSON export nests in its array). Text is UTF-8 and passes through as it
// is; quotes, backslashes and control characters are escaped. Nothing here
// parses JSON. Callers: the export and stat commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// text as a JSON string literal, quotes included. REQUIRES: text is UTF-8.
std::string JsonString(std::string_view text);

// One JSON object, members in the order they were added.
class JsonObject {
 public:
  // Adds a member whose value is already JSON text (a number, true, null,
  // a nested object or array).
  JsonObject& Raw(std::string_view key, std::string_view json);
  JsonObject& String(std::string_view key, std::string_view text);
  JsonObject& Number(std::string_view key, uint64_t value);

  // The object's text: "{...}".
  std::string Text() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

}  // namespace cli
