// The exit codes of runtime failures, the cutting of long values in
// messages and the writing of messages (errors.h).
#include "cli/errors.h"

#include <cstdio>
#include <string_view>

namespace cli {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += IsContinuation(c) ? 0 : 1;
  return count;
}

// The first kShownCharacters characters of text and "...", whole characters
// only; the full length is given after the closing quote, if any.
std::string Cut(std::string_view text, std::string_view quote) {
  const size_t characters = CharacterCount(text);
  if (characters <= kShownCharacters) return std::string(quote) + std::string(text) + std::string(quote);
  size_t end = 0;
  for (size_t shown = 0; end < text.size(); ++end) {
    if (!IsContinuation(text[end]) && shown++ == kShownCharacters) break;
  }
  return std::string(quote) + std::string(text.substr(0, end)) + "..." + std::string(quote) + " (" +
         std::to_string(characters) + " characters)";
}

// The closing quote of the text quoted from open: the same quote followed
// by the end, a space or a sign, not by a letter (as in "file's").
size_t ClosingQuote(std::string_view message, size_t open) {
  for (size_t at = message.find(message[open], open + 1); at != std::string_view::npos;
       at = message.find(message[open], at + 1)) {
    if (at + 1 == message.size() || !IsWordChar(message[at + 1])) return at;
  }
  return std::string_view::npos;
}

// A command the message suggests ("rebuild with 'quoril reindex t.dbf
// a.ntx'"): it must stay whole to be pasted.
bool IsCommand(std::string_view quoted) { return quoted.substr(0, kCommandPrefix.size()) == kCommandPrefix; }

}  // namespace

std::string Readable(const std::string& message) {
  const std::string_view m = message;
  std::string shown;
  size_t i = 0;
  while (i < m.size()) {
    if (IsSpace(m[i])) {
      shown += m[i++];
      continue;
    }
    if (IsQuote(m[i])) {
      if (const size_t close = ClosingQuote(m, i); close != std::string_view::npos) {
        const std::string_view quoted = m.substr(i + 1, close - i - 1);
        shown += IsCommand(quoted) ? std::string(m.substr(i, close - i + 1)) : Cut(quoted, m.substr(i, 1));
        i = close + 1;
        continue;
      }
    }
    size_t end = i;
    while (end < m.size() && !IsSpace(m[end])) ++end;
    const std::string_view word = m.substr(i, end - i);
    shown += word.find('/') == std::string_view::npos ? Cut(word, "") : std::string(word);
    i = end;
  }
  return shown;
}

ExitCode ExitCodeOf(const quoril::Error& error) {
  switch (error.Kind()) {
    case quoril::ErrorKind::kNotFound: return kExitNotFound;
    case quoril::ErrorKind::kInvalid: return kExitUsage;
    case quoril::ErrorKind::kInUse:
    case quoril::ErrorKind::kLocked:
    case quoril::ErrorKind::kRuntime: break;
  }
  return kExitFailure;
}

void PrintMessage(const std::string& message) noexcept {
  try {
    std::string line = "quoril: " + Readable(message);
    if (line.back() != '\n') line += '\n';
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {  // out of memory: the exit code is all there is
  }
}

CommandError InContext(const std::string& context, const quoril::Error& error) {
  return CommandError(ExitCodeOf(error), context + ": " + error.what());
}

}  // namespace cli
