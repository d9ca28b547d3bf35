// The code-page conversions of text.h, over the runtime's code-page tables
// (host/codepage.h).
#include "cli/text.h"

#include <cctype>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

// Field text is converted by a codec that holds just a page value, which ByName resolves from a
// name. ToUtf8 decodes without checking its input, while FromUtf8 first scans the whole text with
// FirstBadUtf8, even when the table holds UTF-8, and encodes only what passed. ContinuationCount
// serves both that scan and the cutting out of a refused character for its message.
bool IsUtf8Name(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c != '-' && c != '_') plain.push_back(c);
  }
  return EqualsIgnoringCase(plain, "utf8");
}

// Bytes after a lead byte, or -1 for a byte that cannot lead a sequence.
int ContinuationCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return -1;
}

// The offset of the first malformed sequence in text (overlong forms,
// surrogates and code points above U+10FFFF included), or npos.
size_t FirstBadUtf8(std::string_view text) {
  // Smallest code point that needs each number of continuation bytes; C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = ContinuationCount(lead);
    // A sequence cut off by the end of the text is reported at its lead byte, and the reads below
    // stay in range.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return i;
    // The mask keeps the lead's payload bits: for E2 82 AC it is 0x0F, giving 2, then 0x82, then
    // 0x20AC.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += static_cast<size_t>(extra) + 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::toupper is undefined for negative values, which a plain char can hold for bytes from
    // 0x80 up.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool TextCodec::IsKnownName(std::string_view name) {
  return name.empty() || IsUtf8Name(name) || CodePageByName(name) != CodePage::kNone;
}

TextCodec TextCodec::ByName(std::string_view name) {
  if (name.empty()) name = kDefaultCodePage;
  // UTF-8 must be tested before the lookup, because kNone is also the lookup's answer for an
  // unknown name.
  if (IsUtf8Name(name)) return TextCodec(CodePage::kNone);
  CodePage page = CodePageByName(name);
  if (page == CodePage::kNone) ThrowUsage(fmt::format("unknown code page '{}'", name));
  return TextCodec(page);
}

std::string TextCodec::Name() const {
  return page_ == CodePage::kNone ? "UTF-8" : CodePageName(page_);
}

std::string TextCodec::ToUtf8(std::string_view bytes) const {
  return page_ == CodePage::kNone ? std::string(bytes) : DecodeToUtf8(page_, bytes);
}

std::string TextCodec::FromUtf8(std::string_view utf8, std::string_view what) const {
  size_t bad = FirstBadUtf8(utf8);
  if (bad != std::string_view::npos) {
    ThrowFailure(fmt::format("{}: malformed UTF-8 at byte {}", what, bad));
  }
  if (page_ == CodePage::kNone) return std::string(utf8);
  EncodeResult result = EncodeFromUtf8(page_, utf8);
  if (!result.fOk) {
    const auto lead = static_cast<unsigned char>(utf8[result.uiBadOffset]);
    std::string_view character =
        utf8.substr(result.uiBadOffset, static_cast<size_t>(ContinuationCount(lead)) + 1);
    ThrowFailure(fmt::format("{}: the character '{}' (U+{:04X}) cannot be stored in code page {}",
                             what, character, static_cast<uint32_t>(result.cBad), Name()));
  }
  // The move is explicit because a member of a local object is not moved implicitly on return.
  return std::move(result.bytes);
}

}  // namespace cli
