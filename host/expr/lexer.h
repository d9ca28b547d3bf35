// The lexer of the expression language: turns the text into tokens.
//
// Tokens: identifiers ([A-Za-z_][A-Za-z0-9_]*), numbers (123, 1.50, .5: a
// point is part of a number only when a digit follows it), strings in "...",
// '...' and [...] (no escapes), the logical literals .T. .F. .Y. .N. and the
// words .AND. .OR. .NOT. (any case), and the operators
//   ( ) , -> + - * / % ** ^ = == != <> # < <= > >= $ !
// Blanks, tabs and line breaks separate tokens.
//
// Used by the parser (parser.cpp) only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quoril::expr {

enum class Tok : uint8_t {
  kEnd, kError, kIdent, kNumber, kString, kTrue, kFalse,
  kLParen, kRParen, kComma, kArrow,
  kPlus, kMinus, kStar, kSlash, kPercent, kPower,
  kEq, kExactEq, kNe, kLt, kLe, kGt, kGe, kDollar,
  kNot, kAnd, kOr,
};

struct Token {
  Tok kind = Tok::kEnd;
  uint32_t pos = 0;        // 0-based position of the token's first character
  std::string_view text;   // the token as written; for a string, its contents
};

class Lexer {
 public:
  // REQUIRES: text outlives the lexer and its tokens.
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; kEnd at the end, and kEnd again after it. A kError token
  // stands for text that is no token; error() then says why.
  Token Next();

  // The problem behind the last kError token, without its position.
  const std::string& error() const { return error_; }

 private:
  Token Make(Tok kind, size_t start, size_t end);
  Token Fail(size_t start, std::string message);
  Token Dotted(size_t start);
  Token Number(size_t start);
  Token String(size_t start);
  Token Identifier(size_t start);
  Token Operator(size_t start);

  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace quoril::expr
