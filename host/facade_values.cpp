// The API's value calls (facade_values.h), made on the runtime's code-page
// tables (host/codepage.h), its value items (host/items.h) and its callback
// blocks (host/expr/callback_block.h).
#include "host/facade_values.h"

#include <utility>

#include "host/codepage.h"
#include "host/expr/callback_block.h"
#include "host/items.h"

namespace quoril::host {

// CodePageNumber passes the enum value out unchanged, so the facade's promise that 0 means no code
// page holds only while kNone is 0.
static_assert(static_cast<uint8_t>(CodePage::kNone) == 0);

std::vector<std::string> ConvertibleCodePages() {
  std::vector<std::string> names;
  // Walks the enumerators by value, so the pages must stay contiguous from kCp437 to kLatin1; one
  // numbered after kLatin1 would be left out of the list.
  for (auto n = static_cast<uint8_t>(CodePage::kCp437); n <= static_cast<uint8_t>(CodePage::kLatin1); ++n) {
    names.emplace_back(CodePageName(static_cast<CodePage>(n)));
  }
  return names;
}

uint8_t CodePageNumber(std::string_view name) { return static_cast<uint8_t>(CodePageByName(name)); }

std::string CodePageNameOf(uint8_t page) { return CodePageName(static_cast<CodePage>(page)); }

uint8_t LanguageDriverOfNamed(std::string_view name) { return LanguageDriverOfCodePage(CodePageByName(name)); }

std::string CodePageToUtf8(uint8_t page, std::string_view bytes) {
  return DecodeToUtf8(static_cast<CodePage>(page), bytes);
}

Utf8Encoded Utf8ToCodePage(uint8_t page, std::string_view utf8) {
  EncodeResult result = EncodeFromUtf8(static_cast<CodePage>(page), utf8);
  // Filled by position, so the order here must match the fields of Utf8Encoded: ok, bytes,
  // badOffset, badChar.
  return Utf8Encoded{result.fOk, std::move(result.bytes), result.uiBadOffset, result.cBad};
}

HostValue BoxedDouble(double number) { return MakeDoubleValue(number); }

void ClearResultPool() { ResultPoolClear(); }

// Both arguments are taken by value and moved on, but whatever fn captures by reference must
// outlive every evaluation of the block.
HostValue MakeCallback(std::function<bool()> fn, std::string text) {
  return expr::MakeCallbackBlock(std::move(fn), std::move(text));
}

}  // namespace quoril::host
