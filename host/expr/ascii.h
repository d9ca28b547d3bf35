// ASCII character helpers shared by the lexer, the function table and the
// functions. Case rules of the language are ASCII only: bytes above 0x7F are
// letters of no case. Used by the files of host/expr only.
#pragma once

#include <string_view>

namespace quoril::expr {

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` in any case equals `upper` (given in upper case).
inline bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (AsciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace quoril::expr
