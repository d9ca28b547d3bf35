// The lexer, see lexer.h.
#include "host/expr/lexer.h"

#include <cstdio>

#include "host/expr/ascii.h"

namespace quoril::expr {

namespace {

// Cuts expression text into tokens on demand, one per call of Next. Next skips blanks, looks at
// the first character (and the one after a point) and hands over to the scanner for that sort of
// token. The scanners leave at_ just past what they consumed, which is where the following call
// resumes. Token text is a view into the source, so nothing is copied. After a failure the rest of
// the text is dropped.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct DottedWord {
  const char* word;  // between the dots, upper case
  Tok kind;
};
constexpr DottedWord kDottedWords[] = {
    {"T", Tok::kTrue}, {"Y", Tok::kTrue}, {"F", Tok::kFalse}, {"N", Tok::kFalse},
    {"AND", Tok::kAnd}, {"OR", Tok::kOr}, {"NOT", Tok::kNot},
};

struct OperatorText {
  const char* text;
  Tok kind;
};
// Longer operators first, so that "**" is not read as two "*".
constexpr OperatorText kOperators[] = {
    {"->", Tok::kArrow}, {"**", Tok::kPower}, {"==", Tok::kExactEq}, {"!=", Tok::kNe},
    {"<>", Tok::kNe},    {"<=", Tok::kLe},    {">=", Tok::kGe},      {"(", Tok::kLParen},
    {")", Tok::kRParen}, {",", Tok::kComma},  {"+", Tok::kPlus},     {"-", Tok::kMinus},
    {"*", Tok::kStar},   {"/", Tok::kSlash},  {"%", Tok::kPercent},  {"^", Tok::kPower},
    {"=", Tok::kEq},     {"#", Tok::kNe},     {"<", Tok::kLt},       {">", Tok::kGt},
    {"$", Tok::kDollar}, {"!", Tok::kNot},
};

}  // namespace

Token Lexer::Next() {
  while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  const size_t start = at_;
  if (at_ >= text_.size()) return Make(Tok::kEnd, start, start);
  const char c = text_[at_];
  // Tested before Dotted because both can start with a point: .5 is a number, while .T. has no
  // digit after the point and goes on to Dotted.
  if (IsAsciiDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsAsciiDigit(text_[at_ + 1]))) {
    return Number(start);
  }
  if (c == '.') return Dotted(start);
  if (c == '"' || c == '\'' || c == '[') return String(start);
  if (IsLetter(c)) return Identifier(start);
  return Operator(start);
}

Token Lexer::Make(Tok kind, size_t start, size_t end) {
  at_ = end;
  return Token{kind, static_cast<uint32_t>(start), text_.substr(start, end - start)};
}

// Moving at_ to the end makes the next call return kEnd, so a caller gets one error token and
// error_ keeps its message.
Token Lexer::Fail(size_t start, std::string message) {
  error_ = std::move(message);
  at_ = text_.size();
  return Token{Tok::kError, static_cast<uint32_t>(start), text_.substr(start, 1)};
}

Token Lexer::Dotted(size_t start) {
  size_t end = start + 1;
  while (end < text_.size() && IsLetter(text_[end])) ++end;
  // Without the closing point, as in .AND followed by a blank, the complaint is about the point
  // itself, and so it is for two points with nothing between them.
  if (end < text_.size() && text_[end] == '.') {
    const std::string_view word = text_.substr(start + 1, end - start - 1);
    for (const DottedWord& w : kDottedWords) {
      if (EqualsUpper(word, w.word)) return Make(w.kind, start, end + 1);
    }
    if (!word.empty()) return Fail(start, "unknown operator ." + std::string(word) + ".");
  }
  return Fail(start, "invalid character '.'");
}

Token Lexer::Number(size_t start) {
  size_t end = start;
  while (end < text_.size() && IsAsciiDigit(text_[end])) ++end;
  // The point needs a digit after it, so 1.AND.2 gives 1, .AND. and 2 instead of losing the
  // operator's first point to the number.
  if (end + 1 < text_.size() && text_[end] == '.' && IsAsciiDigit(text_[end + 1])) {
    ++end;
    while (end < text_.size() && IsAsciiDigit(text_[end])) ++end;
  }
  return Make(Tok::kNumber, start, end);
}

Token Lexer::String(size_t start) {
  const char close = text_[start] == '[' ? ']' : text_[start];
  const size_t end = text_.find(close, start + 1);
  if (end == std::string_view::npos) return Fail(start, "unterminated string");
  // Built without Make because text leaves out the delimiters while at_ must pass the closing one.
  // A doubled quote is no escape: 'a''b' gives two string tokens.
  at_ = end + 1;
  return Token{Tok::kString, static_cast<uint32_t>(start), text_.substr(start + 1, end - start - 1)};
}

Token Lexer::Identifier(size_t start) {
  size_t end = start;
  while (end < text_.size() && (IsLetter(text_[end]) || IsAsciiDigit(text_[end]))) ++end;
  return Make(Tok::kIdent, start, end);
}

Token Lexer::Operator(size_t start) {
  const std::string_view rest = text_.substr(start);
  for (const OperatorText& op : kOperators) {
    if (rest.starts_with(op.text)) return Make(op.kind, start, start + std::string_view(op.text).size());
  }
  // Unsigned, so that a byte above 0x7F prints as two hex digits and is not sign-extended.
  const unsigned char c = static_cast<unsigned char>(text_[start]);
  char shown[16];
  if (c >= 0x20 && c < 0x7F) {
    std::snprintf(shown, sizeof shown, "'%c'", c);
  } else {
    std::snprintf(shown, sizeof shown, "0x%02X", c);
  }
  return Fail(start, std::string("invalid character ") + shown);
}

}  // namespace quoril::expr
