// The fresh page layout and the safe-to-read check of a tree page (layout
// in ntxfile/page.h).
#include "ntxfile/page.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Builds an empty page image and tests whether page bytes can go through the unchecked accessors,
// stopping at the first fault.
void FormatFreshPage(uint8_t* page, uint32_t maxKeys, uint32_t itemSize) {
  assert(maxKeys >= 1 && PageBytesUsed(maxKeys, itemSize) <= kPageSize);
  std::memset(page, 0, kPageSize);
  // Includes maxKeys itself, for the extra rightmost-child entry: with maximum 50 and entry size
  // 18 the words run 104, 122, up to 1004.
  for (uint32_t k = 0; k <= maxKeys; ++k) SetEntryOffset(page, k, EntrySlotOffset(maxKeys, itemSize, k));
}

namespace {

// Sets *why, when wanted, to the printf-formatted message.
[[gnu::format(printf, 2, 3)]] void Explain(std::string* why, const char* format, ...) {
  if (why == nullptr) return;
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *why = text;
}

}  // namespace

bool PageFitsGeometry(const uint8_t* page, uint32_t maxKeys, uint32_t itemSize, std::string* why) {
  // Must come first: it keeps the offset words read below, at most word maxKeys, inside the page
  // buffer.
  if (OffsetTableEnd(maxKeys) > kPageSize) {
    Explain(why, "maximum keys %u leave no room for the offset table in %u bytes", maxKeys, kPageSize);
    return false;
  }
  const uint32_t n = KeyCount(page);
  if (n > maxKeys) {
    Explain(why, "key count %u above maximum %u", n, maxKeys);
    return false;
  }
  // Position n counts too, as it holds the rightmost child; words past n stay unchecked.
  for (uint32_t k = 0; k <= n; ++k) {
    const uint32_t offset = EntryOffset(page, k);
    if (!EntryFitsPage(offset, maxKeys, itemSize)) {
      Explain(why, "offset word %u = %u puts its entry outside the entry storage", k, offset);
      return false;
    }
  }
  return true;
}
