// What the API asks of the runtime about values: the code pages text
// converts with, known by number (0: none), the day numbers of dates
// (host/dates.h, which the API reads as it stands), boxed numbers and the
// result pool, and the callback blocks through which the driver calls the
// application back during an index build.
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake). Owned by
// host/facade_values.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "abi/values.h"
#include "host/dates.h"

namespace quoril::host {

// ---- code pages ----
// The names of the code pages the runtime converts with ("CP437", ...,
// "ISO-8859-1"), in the order of their numbers (the first is 1).
std::vector<std::string> ConvertibleCodePages();
// The number of the code page a name means, regardless of case, '-' and
// '_' ("cp437", "437", "windows-1252", "latin1", ...); 0 for a name the
// runtime does not know.
uint8_t CodePageNumber(std::string_view name);
// The canonical name of a code page number; "none" for 0.
std::string CodePageNameOf(uint8_t page);
// The language-driver byte a new table of the code page named is marked
// with; 0 when it has none (ISO-8859-1, or a name the runtime does not know).
uint8_t LanguageDriverOfNamed(std::string_view name);

// The UTF-8 text of bytes in a code page. REQUIRES: page != 0.
std::string CodePageToUtf8(uint8_t page, std::string_view bytes);
// The bytes of UTF-8 text in a code page; never substitutes.
struct Utf8Encoded {
  bool ok = true;         // every character had a byte
  std::string bytes;      // the encoded text (what came before the failure when !ok)
  size_t badOffset = 0;   // when !ok: byte offset in the input of the failing character
  char32_t badChar = 0;   // when !ok: that character (0xFFFFFFFF for malformed UTF-8)
};
// Fails (ok false) at the first character that the code page lacks, or at
// malformed UTF-8. REQUIRES: page != 0.
Utf8Encoded Utf8ToCodePage(uint8_t page, std::string_view utf8);

// ---- value items ----
// A boxed double with one reference, owned by the caller: RtItemRelease
// frees it.
HostValue BoxedDouble(double number);
// Drops the result pool's reference on every string handed out so far
// (the start of every public call).
void ClearResultPool();
// A code value with one reference, owned by the caller (RtItemRelease
// frees it): evaluating it calls fn, and its result is fn's. text is what
// messages about the block show. REQUIRES: fn is not empty.
HostValue MakeCallback(std::function<bool()> fn, std::string text);

}  // namespace quoril::host
