// Numbers as decimal text: reading the text of numeric fields, literals and
// VAL arguments, rounding half away from zero in decimal terms, the
// fixed-width text of STR, and the width/decimals rules of computed numbers.
//
// Rounding works on the shortest decimal text that reads back as the same
// double (2.675 is rounded as "2.675", not as 2.67499999...), so that the
// digits a user typed are the digits that get rounded.
//
// Invariants: every function here takes finite doubles only; callers check
// results of arithmetic before they become values. Used by the expression
// engine (host/expr) only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoril::expr {

inline constexpr uint32_t kDefaultIntWidth = 10;  // integer digits of a literal, and width of integer-valued functions
inline constexpr uint32_t kMaxNumberWidth = 255;   // widest computed number
inline constexpr uint32_t kMaxDecimals = 15;       // most decimals of a computed number
inline constexpr uint32_t kDivisionDecimals = 2;   // least decimals of a quotient or a power

// What ScanNumber found.
struct NumberScan {
  double value = 0;          // the number read (0 when no digits were found)
  uint32_t intDigits = 0;    // digits before the point
  uint32_t fracDigits = 0;   // digits after the point
  size_t consumed = 0;       // bytes read, leading blanks included
  bool overflow = false;     // the digits do not fit a double
};

// Reads [blanks][+|-][digits][.digits] from p[0..n). Reading stops at the
// first byte that does not fit this form; a text without digits reads as 0.
NumberScan ScanNumber(const char* p, size_t n);

// A number rounded to a fixed count of decimals, as decimal digits.
struct Decimal {
  char digits[24];   // significant digits, no leading zero; count of them below
  int count;         // number of digits (0 for zero)
  int intLen;        // value = 0.digits * 10^intLen
  bool negative;     // the rounded value is below zero
};

// Rounds x half away from zero to `dec` decimals (dec < 0 rounds to tens,
// hundreds, ...). REQUIRES: x finite.
Decimal RoundToDecimal(double x, int dec);

// Length of the text "[-]int[.frac]" of d with dec >= 0 decimals; the integer
// part is at least "0".
size_t DecimalTextLength(const Decimal& d, uint32_t dec);

// Writes exactly DecimalTextLength(d, dec) bytes into out (no terminator).
void WriteDecimalText(const Decimal& d, uint32_t dec, char* out);

// The double nearest to d; an infinity when d is beyond the doubles.
double DecimalToDouble(const Decimal& d);

// Writes exactly `width` bytes into out: the number right-aligned with blanks
// in front, or `width` asterisks when it does not fit. REQUIRES: x finite.
void FormatFixed(double x, uint32_t width, uint32_t dec, char* out);

// Integer digits of a number of width w and d decimals (at least 1).
uint32_t IntWidth(uint32_t w, uint32_t d);

// Width of a number with iw integer digits and d decimals, capped at
// kMaxNumberWidth.
uint32_t WidthOf(uint32_t iw, uint32_t d);

}  // namespace quoril::expr
