// __Str: the number text of STR(), which the driver turns into numeric keys.
//
// The text is right-aligned in exactly the given width, blank-padded, with
// the given decimals after a '.', and a '-' before a negative number. It is
// rounded half away from zero in decimal terms: a double is first written
// with the fewest digits that read back as the same double (2.675 is
// "2.675"), and those decimal digits are rounded, so the text agrees with
// the decimal number the user typed. A number that rounds to zero has no
// sign ("0.00", never "-0.00"). When the text does not fit, or the number is
// not finite, the result is a row of '*' of the width.
//
// Limits: widths above kMaxWidth, the longest key, are cut to it, so that
// a numeric key of any key length is exactly its length wide (the key
// builder copies the text without its terminator into a 256-byte buffer);
// a width below 1 gives an empty text. Negative decimals count as 0.
// Callers: the driver's key builder and the host runtime, one thread at a time.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

constexpr int64_t kMaxWidth = 256;

char g_text[kMaxWidth + 1];  // the last result, valid until the next __Str

// |value| = digits x 10^iExp; digits has no leading zero ("0" for zero).
struct Decimal {
  bool fNegative = false;
  std::string digits;
  int32_t iExp = 0;
};

int64_t IntegerOfItem(const ValueItem* pItem) {
  if (pItem == nullptr) return 0;
  if (pItem->uiType == kTypeInteger) return pItem->value.lInteger;
  if (pItem->uiType == kTypeDouble || pItem->uiType == kTypeNumeric) {
    double d = pItem->value.dNumber;
    if (std::isfinite(d) && std::fabs(d) < 1e9) return static_cast<int64_t>(d);
  }
  return 0;
}

Decimal DecimalOfInteger(int64_t lValue) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, lValue).ptr;
  Decimal dec;
  dec.fNegative = lValue < 0;
  dec.digits.assign(dec.fNegative ? buf + 1 : buf, end);
  return dec;
}

// REQUIRES: dValue is finite.
Decimal DecimalOfDouble(double dValue) {
  char buf[40];  // "-d.dddddddddddddddde-308" at most
  auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(dValue),
                           std::chars_format::scientific).ptr;
  Decimal dec;
  dec.fNegative = std::signbit(dValue);
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') dec.digits.push_back(*p);
  }
  const char* exp = p + 1;
  if (exp < end && *exp == '+') ++exp;
  int32_t iExp = 0;
  std::from_chars(exp, end, iExp);
  dec.iExp = iExp - static_cast<int32_t>(dec.digits.size() - 1);
  return dec;
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// |value| x 10^iDecimals rounded half away from zero, as digits without
// leading zeros ("0" for zero).
std::string ScaledDigits(const Decimal& dec, int64_t iDecimals) {
  if (dec.digits == "0") return "0";
  int64_t shift = dec.iExp + iDecimals;
  if (shift >= 0) return dec.digits + std::string(static_cast<size_t>(shift), '0');
  size_t drop = static_cast<size_t>(-shift);
  if (drop > dec.digits.size()) return "0";
  size_t keep = dec.digits.size() - drop;
  std::string kept = keep == 0 ? "0" : dec.digits.substr(0, keep);
  if (dec.digits[keep] >= '5') Increment(kept);
  if (kept.size() > 1 && kept[0] == '0') kept.erase(0, 1);
  return kept;
}

// The unpadded text of dec with iDecimals decimals.
std::string PlainText(const Decimal& dec, int64_t iDecimals) {
  std::string n = ScaledDigits(dec, iDecimals);
  bool zero = n == "0";
  size_t places = static_cast<size_t>(iDecimals);
  if (n.size() <= places) n.insert(0, places + 1 - n.size(), '0');
  std::string text = dec.fNegative && !zero ? "-" : "";
  text.append(n, 0, n.size() - places);
  if (places > 0) {
    text.push_back('.');
    text.append(n, n.size() - places, places);
  }
  return text;
}

}  // namespace

extern "C" {

// REQUIRES: the three items are not null. The text is valid until the next
// __Str call; a number item of a tag other than 1, 3 and 12 gives asterisks.
const char* __Str(const ValueItem* pNumber, const ValueItem* pWidth, const ValueItem* pDecimals) {
  int64_t iWidth = IntegerOfItem(pWidth);
  if (iWidth < 1) iWidth = 0;
  if (iWidth > kMaxWidth) iWidth = kMaxWidth;
  int64_t iDecimals = IntegerOfItem(pDecimals);
  if (iDecimals < 0) iDecimals = 0;
  if (iDecimals > kMaxWidth) iDecimals = kMaxWidth;
  size_t width = static_cast<size_t>(iWidth);

  std::string text;
  bool number = true;
  if (pNumber->uiType == kTypeInteger) {
    text = PlainText(DecimalOfInteger(pNumber->value.lInteger), iDecimals);
  } else if ((pNumber->uiType == kTypeDouble || pNumber->uiType == kTypeNumeric) &&
             std::isfinite(pNumber->value.dNumber)) {
    text = PlainText(DecimalOfDouble(pNumber->value.dNumber), iDecimals);
  } else {
    number = false;
  }
  if (!number || text.size() > width) text.assign(width, '*');
  memset(g_text, ' ', width - text.size());
  memcpy(g_text + (width - text.size()), text.data(), text.size());
  g_text[width] = '\0';
  return g_text;
}

}  // extern "C"

}  // namespace quoril::host
