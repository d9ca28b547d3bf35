// The JSON writer of json.h.
#include "cli/json.h"

#include <fmt/format.h>

namespace cli {

// Builds JSON by appending to one string. JsonString quotes and escapes; String and Number turn
// their value into JSON text and hand it to Raw, where the members are joined. Keys are escaped
// like values, but Raw takes its value unchecked, so the caller must pass complete JSON.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
  // A size of 1 is the opening brace alone, so the first member gets no comma.
  if (text_.size() > 1) text_.push_back(',');
  text_ += JsonString(key);
  text_.push_back(':');
  text_ += json;
  return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view text) {
  return Raw(key, JsonString(text));
}

JsonObject& JsonObject::Number(std::string_view key, uint64_t value) {
  return Raw(key, fmt::format("{}", value));
}

}  // namespace cli
