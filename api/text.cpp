// Text between applications and tables: quoril::TextConverter over the
// runtime's code pages (host/facade_values.h), the list of code pages it
// knows, and the near-miss lookup behind "did you mean ...?" in messages.
// A converter never substitutes: a character without a byte is an Error.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "abi/records.h"
#include "api/internal.h"
#include "host/facade_values.h"

using namespace quoril::host;

namespace quoril {

namespace {

constexpr std::string_view kUtf8Name = "UTF-8";
constexpr std::string_view kDefaultCodePage = "cp1252";

// "utf8", "UTF-8", "utf_8".
bool IsUtf8Name(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c != '-' && c != '_') plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return plain == "utf8";
}

std::string KnownList() {
  std::string list;
  for (const std::string& name : CodePageNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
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
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = ContinuationCount(lead);
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return i;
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

// The bytes of the UTF-8 character at offset in text (one byte when malformed).
// REQUIRES: a well-formed sequence starts at offset.
std::string_view CharacterAt(std::string_view text, size_t offset) {
  const auto extra = static_cast<size_t>(ContinuationCount(static_cast<unsigned char>(text[offset])));
  return text.substr(offset, extra + 1);
}

[[noreturn]] void ThrowText(uint32_t subCode, std::string_view what, const std::string& detail) {
  const std::string prefix = what.empty() ? "" : std::string(what) + ": ";
  throw Error(kGenDataType, subCode, 0, "", "TextConverter", prefix + detail);
}

// Edits (insert, delete, replace, swap of neighbours) that make a into b,
// ignoring case.
size_t Distance(std::string_view a, std::string_view b) {
  auto up = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> CodePageNames() try {
  std::vector<std::string> names = ConvertibleCodePages();
  names.emplace_back(kUtf8Name);
  return names;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CodePageNames");
}

TextConverter::TextConverter(std::string_view codePage) try : page_(kUtf8) {
  if (IsUtf8Name(codePage)) return;
  const uint8_t page = CodePageNumber(codePage.empty() ? kDefaultCodePage : codePage);
  if (page == 0) {
    throw Error(kGenArgument, detail::SubCodeOf(ApiSubCode::kCodePage), 0, "", "TextConverter",
                "unknown code page '" + std::string(codePage) + "' (known: " + KnownList() + ")");
  }
  page_ = page;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("TextConverter");
}

std::string TextConverter::Name() const try {
  return IsUtf8() ? std::string(kUtf8Name) : CodePageNameOf(page_);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Name");
}

std::string TextConverter::ToUtf8(std::string_view bytes) const try {
  return IsUtf8() ? std::string(bytes) : CodePageToUtf8(page_, bytes);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("ToUtf8");
}

std::string TextConverter::FromUtf8(std::string_view utf8, std::string_view what) const try {
  char code[16];
  if (const size_t bad = FirstBadUtf8(utf8); bad != std::string_view::npos) {
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(utf8[bad]));
    ThrowText(detail::SubCodeOf(ApiSubCode::kBadUtf8), what,
              "the text is not UTF-8 (byte " + std::string(code) + " at offset " + std::to_string(bad) + ")");
  }
  if (IsUtf8()) return std::string(utf8);
  Utf8Encoded result = Utf8ToCodePage(page_, utf8);
  if (result.ok) return std::move(result.bytes);
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(result.badChar));
  ThrowText(detail::SubCodeOf(ApiSubCode::kUnmappable), what,
            "the character '" + std::string(CharacterAt(utf8, result.badOffset)) + "' (" + code +
                ") cannot be stored in code page " + Name());
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("FromUtf8");
}

std::string NearestName(std::string_view name, const std::vector<std::string>& known) try {
  // A near miss: one edit in a short name, two in a longer one.
  const size_t allowed = name.size() <= 4 ? 1 : 2;
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const std::string& candidate : known) {
    const size_t d = Distance(name, candidate);
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("NearestName");
}

}  // namespace quoril
