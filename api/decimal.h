// Decimal text of numbers (Value::Decimal, Put and Get of N and F fields):
// checking it, normalising it, and laying it out in a field exactly, with
// no rounding: a decimal that a field cannot hold as it stands is refused.
// Nothing outside api/ includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quoril::detail {

// The normal form of decimal text (an optional sign, digits, an optional
// point and decimals, at least one digit): no '+', a "0" before a leading
// point, no point without decimals ("-.5" -> "-0.5", "+7." -> "7"). ""
// when text is not such a decimal.
std::string NormalDecimal(std::string_view text);

// "1234" with 2 decimals -> "12.34"; "-5" with 3 -> "-0.005".
std::string ScaledDecimal(int64_t scaled, uint32_t decimals);

// Why a field of width and decimals cannot hold the normal decimal
// exactly, and what the field then holds.
enum class DecimalFit { kFits, kTooManyDecimals, kTooWide };
// *pText := the field's bytes (right-aligned, the field's decimals) when it fits.
DecimalFit LayOutDecimal(std::string_view normal, uint32_t width, uint32_t decimals, std::string* pText);

}  // namespace quoril::detail
