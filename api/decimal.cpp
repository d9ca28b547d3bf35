// Decimal text of numbers (decimal.h). Only digits are moved about: no
// value goes through a double on the way into a field.
#include "api/decimal.h"

#include <algorithm>

namespace quoril::detail {

namespace {

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr uint32_t kMostScaledDecimals = 18;  // 10^18 is the largest power of ten an int64 holds

}  // namespace

std::string NormalDecimal(std::string_view text) {
  std::string sign;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') sign = "-";
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) return "";
  std::string normal = sign + (whole.empty() ? "0" : std::string(whole));
  if (!fraction.empty()) normal += "." + std::string(fraction);
  return normal;
}

std::string ScaledDecimal(int64_t scaled, uint32_t decimals) {
  if (decimals > kMostScaledDecimals) return "";
  const bool negative = scaled < 0;
  // The magnitude as unsigned: -INT64_MIN does not fit an int64.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  std::string text = (negative ? "-" : "") + digits.substr(0, digits.size() - decimals);
  if (decimals > 0) text += "." + digits.substr(digits.size() - decimals);
  return text;
}

DecimalFit LayOutDecimal(std::string_view normal, uint32_t width, uint32_t decimals, std::string* pText) {
  const bool negative = !normal.empty() && normal.front() == '-';
  if (negative) normal.remove_prefix(1);
  const size_t point = normal.find('.');
  std::string_view whole = normal.substr(0, point);
  std::string fraction(point == std::string_view::npos ? "" : normal.substr(point + 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.size() > decimals) return DecimalFit::kTooManyDecimals;
  fraction.append(decimals - fraction.size(), '0');
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  std::string digits = whole.empty() ? "0" : std::string(whole);
  const bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
  std::string text = (negative && !zero ? "-" : "") + digits + (decimals > 0 ? "." + fraction : "");
  // As the table writes numbers, a leading zero may go to fit (".5" in a width of 2).
  if (text.size() > width && decimals > 0 && digits == "0") text.erase(text.find('0'), 1);
  if (text.size() > width) return DecimalFit::kTooWide;
  *pText = std::string(width - text.size(), ' ') + text;
  return DecimalFit::kFits;
}

}  // namespace quoril::detail
