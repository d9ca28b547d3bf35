// Decimal text of numbers, see numbers.h.
#include "host/expr/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/expr/ascii.h"

namespace quoril::expr {

namespace {

constexpr uint64_t kExactMantissa = uint64_t{1} << 53;  // integers up to this are exact doubles
constexpr uint32_t kFastDigits = 19;                    // digits that fit a uint64_t unchecked
constexpr int kExactPowers = 23;                        // 10^0 .. 10^22 are exact doubles
constexpr double kPow10[kExactPowers] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the digit span p[0..n) (digits and at most one point) into a double.
// The division of two exact doubles is correctly rounded, so the fast path
// gives the same result as the general conversion.
bool DigitsToDouble(const char* p, size_t n, uint32_t digits, uint32_t frac, double* out) {
  if (digits <= kFastDigits && frac < kExactPowers) {
    uint64_t mantissa = 0;
    for (size_t i = 0; i < n; ++i) {
      if (IsAsciiDigit(p[i])) mantissa = mantissa * 10 + static_cast<uint64_t>(p[i] - '0');
    }
    if (mantissa <= kExactMantissa) {
      *out = static_cast<double>(mantissa) / kPow10[frac];
      return true;
    }
  }
  auto result = std::from_chars(p, p + n, *out, std::chars_format::fixed);
  return result.ec == std::errc();
}

// Shortest decimal digits of a finite nonzero |x|: digits without the point,
// and the exponent of the first digit.
void ShortestDigits(double x, Decimal* d, int* firstExp) {
  char buf[40];
  auto result = std::to_chars(buf, buf + sizeof buf, x < 0 ? -x : x, std::chars_format::scientific);
  const char* p = buf;
  const char* end = result.ptr;
  d->count = 0;
  while (p < end && *p != 'e') {
    if (IsAsciiDigit(*p)) d->digits[d->count++] = *p;
    ++p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp);
  *firstExp = exp;
  while (d->count > 0 && d->digits[d->count - 1] == '0') --d->count;
}

// RoundToDecimal when x * 10^dec is small and not near a rounding tie. The
// scaled value m = |x| * 10^dec is within |m| * 2^-52 of the scaled shortest
// decimal of x (one rounding for x, one for the product), which is below
// kTieZone for m < kFastLimit; outside the tie zone both lie on the same side
// of the half, so the nearest integer to m is the rounded result. Returns
// false when the exact path must decide.
bool RoundFast(double x, int dec, Decimal* d) {
  constexpr double kFastLimit = 1099511627776.0;  // 2^40
  constexpr double kTieZone = 1e-3;
  if (dec < 0 || dec >= kExactPowers) return false;
  const double m = std::fabs(x) * kPow10[dec];
  if (!(m < kFastLimit)) return false;
  const double whole = std::floor(m);
  const double frac = m - whole;
  if (std::fabs(frac - 0.5) < kTieZone) return false;
  uint64_t r = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
  *d = Decimal{};
  if (r == 0) return true;
  char reversed[24];
  int n = 0;
  for (; r > 0; r /= 10) reversed[n++] = static_cast<char>('0' + r % 10);
  for (int i = 0; i < n; ++i) d->digits[i] = reversed[n - 1 - i];
  d->count = n;
  d->intLen = n - dec;
  d->negative = x < 0;
  while (d->count > 0 && d->digits[d->count - 1] == '0') --d->count;
  return true;
}

// Adds one unit in the last kept digit; a carry past the first digit adds a
// leading 1.
void RoundUp(Decimal* d) {
  int i = d->count - 1;
  while (i >= 0 && d->digits[i] == '9') {
    d->digits[i] = '0';
    --i;
  }
  if (i >= 0) {
    ++d->digits[i];
  } else {
    std::memmove(d->digits + 1, d->digits, static_cast<size_t>(d->count));
    d->digits[0] = '1';
    ++d->count;
    ++d->intLen;
  }
}

}  // namespace

NumberScan ScanNumber(const char* p, size_t n) {
  NumberScan scan;
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
  const size_t start = i;
  while (i < n && IsAsciiDigit(p[i])) ++i;
  scan.intDigits = static_cast<uint32_t>(i - start);
  if (i + 1 < n && p[i] == '.' && IsAsciiDigit(p[i + 1])) {
    ++i;
    const size_t fracStart = i;
    while (i < n && IsAsciiDigit(p[i])) ++i;
    scan.fracDigits = static_cast<uint32_t>(i - fracStart);
  }
  if (scan.intDigits + scan.fracDigits == 0) return scan;
  scan.consumed = i;
  double value = 0;
  if (!DigitsToDouble(p + start, i - start, scan.intDigits + scan.fracDigits, scan.fracDigits,
                      &value)) {
    scan.overflow = true;
    return scan;
  }
  scan.value = negative ? -value : value;
  return scan;
}

Decimal RoundToDecimal(double x, int dec) {
  Decimal d{};
  if (x == 0 || RoundFast(x, dec, &d)) return d;
  int firstExp = 0;
  ShortestDigits(x, &d, &firstExp);
  d.intLen = firstExp + 1;
  d.negative = x < 0;
  const int keep = d.intLen + dec;  // digits that stay
  if (keep < d.count) {
    const bool up = keep >= 0 && d.digits[keep] >= '5';
    if (keep <= 0) {
      // Nothing is kept; rounding up gives one unit of the last place.
      d.count = 0;
      if (up) {
        d.digits[0] = '1';
        d.count = 1;
        ++d.intLen;
      }
    } else {
      d.count = keep;
      if (up) RoundUp(&d);
      while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
    }
  }
  if (d.count == 0) d = Decimal{};
  return d;
}

size_t DecimalTextLength(const Decimal& d, uint32_t dec) {
  size_t n = d.negative ? 1 : 0;
  n += d.intLen > 0 ? static_cast<size_t>(d.intLen) : 1;
  if (dec > 0) n += 1 + dec;
  return n;
}

void WriteDecimalText(const Decimal& d, uint32_t dec, char* out) {
  if (d.negative) *out++ = '-';
  auto digitAt = [&d](int i) { return i >= 0 && i < d.count ? d.digits[i] : '0'; };
  if (d.intLen <= 0) {
    *out++ = '0';
  } else {
    for (int i = 0; i < d.intLen; ++i) *out++ = digitAt(i);
  }
  if (dec == 0) return;
  *out++ = '.';
  for (uint32_t i = 0; i < dec; ++i) *out++ = digitAt(d.intLen + static_cast<int>(i));
}

double DecimalToDouble(const Decimal& d) {
  if (d.count == 0) return 0;
  // digits "123" with intLen 1 is 123e-2.
  char buf[48];
  char* p = buf;
  if (d.negative) *p++ = '-';
  std::memcpy(p, d.digits, static_cast<size_t>(d.count));
  p += d.count;
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, d.intLen - d.count).ptr;
  double value = 0;
  if (std::from_chars(buf, p, value).ec == std::errc::result_out_of_range) {
    // Too large is infinite, too small is zero; callers check for infinity.
    value = d.intLen > 0 ? HUGE_VAL : 0.0;
    if (d.negative) value = -value;
  }
  return value;
}

void FormatFixed(double x, uint32_t width, uint32_t dec, char* out) {
  const Decimal d = RoundToDecimal(x, static_cast<int>(dec));
  const size_t len = DecimalTextLength(d, dec);
  if (len > width) {
    std::memset(out, '*', width);
    return;
  }
  std::memset(out, ' ', width - len);
  WriteDecimalText(d, dec, out + (width - len));
}

uint32_t IntWidth(uint32_t w, uint32_t d) {
  const uint32_t frac = d > 0 ? d + 1 : 0;
  return w > frac ? w - frac : 1;
}

uint32_t WidthOf(uint32_t iw, uint32_t d) {
  const uint64_t w = uint64_t{iw} + (d > 0 ? d + 1 : 0);
  return static_cast<uint32_t>(std::min<uint64_t>(w, kMaxNumberWidth));
}

}  // namespace quoril::expr
