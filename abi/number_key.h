// The key bytes of a number in an index: its fixed-width text (as STR()
// prints it, width and decimals of the key) made to sort byte by byte.
// Leading blanks become zeros (a blank text is all zeros with its point);
// a negative number's sign and the zeros before it become ',' and every
// later character c becomes 0x5C - c, so that more negative sorts first.
// A text that is no number of the width (asterisks of an overflow) keeps
// its characters. Shared by the driver, which files the keys, and the
// index check, which computes them again from the table.
#pragma once

#include <cstdint>

constexpr uint8_t kNumberKeyNegativeMark = ',';     // 0x2C: sign and leading zeros of a negative key
constexpr uint8_t kNumberKeyComplementBase = 0x5C;  // digit d of a negative number becomes 0x5C - d

// Turns the w bytes at b (a number's text with d decimals) into its key.
inline void MakeNumberKey(uint8_t* b, uint32_t w, uint32_t d) {
  auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  // The decimal point's place, when the width leaves room for one.
  const bool hasPoint = d > 0 && d + 1 <= w;
  const uint32_t point = hasPoint ? w - d - 1 : 0;
  uint32_t k = 0;
  while (k < w && b[k] == ' ') b[k++] = '0';
  if (k == w) {
    if (hasPoint) b[point] = '.';
    return;
  }
  if (!isDigit(b[w - 1]) || (hasPoint && b[point] != '.')) k = 0;
  if (b[k] != '-') return;
  for (uint32_t i = 0; i <= k; ++i) b[i] = kNumberKeyNegativeMark;
  for (uint32_t i = k + 1; i < w; ++i) b[i] = static_cast<uint8_t>(kNumberKeyComplementBase - b[i]);
}
