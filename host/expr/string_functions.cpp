// The string functions: UPPER LOWER LEFT RIGHT SUBSTR TRIM RTRIM LTRIM
// ALLTRIM PADR PADL PADC SPACE REPLICATE LEN AT ASC CHR.
//
// Rules: positions are 1-based; SUBSTR with a negative start counts from the
// end ("abcdef", -2 -> "ef") and a start of 0 is taken as 1; counts below 1
// give an empty string. The trim functions remove blanks (spaces) only.
// PADR/PADL/PADC cut a longer text to its first n bytes; they accept a number
// (its STR text without leading blanks) or a date (its MM/DD/YY text); the
// fill is the first byte of the third argument, a blank by default.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/expr/ascii.h"
#include "host/expr/builtins.h"
#include "host/expr/numbers.h"

namespace quoril::expr {

namespace {

constexpr uint32_t kCountWidth = kDefaultIntWidth;

Value Part(const Value& s, uint32_t start, uint32_t len) { return CharValue(s.str + start, len, false); }

// A count argument held within 0 .. limit.
uint32_t Clamp(double x, uint32_t limit) {
  const int64_t n = ToCount(x);
  return n < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(n, limit));
}

template <char (*Map)(char)>
bool MapBytes(Machine& m, const Value& s, Value* out) {
  // Locals, so that the stores into p need not be assumed to change s.
  const char* from = s.str;
  const uint32_t n = s.len;
  char* p = m.NewText(n);
  for (uint32_t i = 0; i < n; ++i) p[i] = Map(from[i]);
  *out = CharValue(p, n, true);
  return true;
}

// The text a PAD function pads: a string as it is, a number's STR text
// without leading blanks, a date's MM/DD/YY.
Value PadSource(Machine& m, const Value& v) {
  if (v.kind == Kind::kChar) return v;
  if (v.kind == Kind::kDate) {
    char* p = m.NewText(kMdyLen);
    WriteMdy(v.day, p);
    return CharValue(p, kMdyLen, true);
  }
  char* p = m.NewText(v.len);
  FormatFixed(v.num, v.len, v.dec, p);
  uint32_t skip = 0;
  while (skip < v.len && p[skip] == ' ') ++skip;
  return CharValue(p + skip, v.len - skip, true);
}

enum class PadSide { kRight, kLeft, kCenter };

bool Pad(Machine& m, const Node& call, const Value* args, uint32_t argc, PadSide side, Value* out) {
  const int64_t n = ToCount(args[1].num);
  if (n <= 0) {
    *out = CharValue("", 0, false);
    return true;
  }
  if (!m.CheckLength(call.pos, static_cast<uint64_t>(n), "padding")) return false;
  const uint32_t width = static_cast<uint32_t>(n);
  const Value s = PadSource(m, args[0]);
  if (s.len >= width) {
    *out = Part(s, 0, width);
    return true;
  }
  const char fill = argc > 2 && args[2].len > 0 ? args[2].str[0] : ' ';
  const uint32_t gap = width - s.len;
  const uint32_t before = side == PadSide::kLeft ? gap : side == PadSide::kCenter ? gap / 2 : 0;
  char* p = m.NewText(width);
  std::memset(p, fill, width);
  std::memcpy(p + before, s.str, s.len);
  *out = CharValue(p, width, true);
  return true;
}

}  // namespace

bool FnUpper(Machine& m, const Node&, const Value* args, uint32_t, Value* out) {
  return MapBytes<AsciiUpper>(m, args[0], out);
}

bool FnLower(Machine& m, const Node&, const Value* args, uint32_t, Value* out) {
  return MapBytes<AsciiLower>(m, args[0], out);
}

bool FnLeft(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  *out = Part(args[0], 0, Clamp(args[1].num, args[0].len));
  return true;
}

bool FnRight(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const uint32_t n = Clamp(args[1].num, args[0].len);
  *out = Part(args[0], args[0].len - n, n);
  return true;
}

SubstrSpan SubstrOf(uint32_t len, double start, bool fCount, double count) {
  int64_t at = ToCount(start);
  if (at < 0) at += int64_t{len} + 1;
  if (at < 1) at = 1;
  if (at > len) return SubstrSpan{0, 0};
  const uint32_t from = static_cast<uint32_t>(at - 1);
  const uint32_t rest = len - from;
  return SubstrSpan{from, fCount ? Clamp(count, rest) : rest};
}

bool FnSubstr(Machine&, const Node&, const Value* args, uint32_t argc, Value* out) {
  const SubstrSpan span = SubstrOf(args[0].len, args[1].num, argc > 2, argc > 2 ? args[2].num : 0);
  *out = Part(args[0], span.uiFrom, span.uiCount);
  return true;
}

bool FnRtrim(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  uint32_t n = args[0].len;
  while (n > 0 && args[0].str[n - 1] == ' ') --n;
  *out = Part(args[0], 0, n);
  return true;
}

bool FnLtrim(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  uint32_t skip = 0;
  while (skip < args[0].len && args[0].str[skip] == ' ') ++skip;
  *out = Part(args[0], skip, args[0].len - skip);
  return true;
}

bool FnAlltrim(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  Value trimmed;
  FnRtrim(m, call, args, argc, &trimmed);
  return FnLtrim(m, call, &trimmed, argc, out);
}

bool FnPadr(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  return Pad(m, call, args, argc, PadSide::kRight, out);
}

bool FnPadl(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  return Pad(m, call, args, argc, PadSide::kLeft, out);
}

bool FnPadc(Machine& m, const Node& call, const Value* args, uint32_t argc, Value* out) {
  return Pad(m, call, args, argc, PadSide::kCenter, out);
}

bool FnSpace(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  const int64_t n = std::max<int64_t>(ToCount(args[0].num), 0);
  if (!m.CheckLength(call.pos, static_cast<uint64_t>(n), "SPACE")) return false;
  char* p = m.NewText(static_cast<size_t>(n));
  std::memset(p, ' ', static_cast<size_t>(n));
  *out = CharValue(p, static_cast<uint32_t>(n), true);
  return true;
}

bool FnReplicate(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  const int64_t times = std::max<int64_t>(ToCount(args[1].num), 0);
  const uint64_t n = static_cast<uint64_t>(times) * args[0].len;
  if (!m.CheckLength(call.pos, n, "REPLICATE")) return false;
  char* p = m.NewText(static_cast<size_t>(n));
  for (int64_t i = 0; n > 0 && i < times; ++i) std::memcpy(p + i * args[0].len, args[0].str, args[0].len);
  *out = CharValue(p, static_cast<uint32_t>(n), true);
  return true;
}

bool FnLen(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  *out = NumberValue(args[0].len, kCountWidth, 0);
  return true;
}

bool FnAt(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const std::string_view needle(args[0].str, args[0].len);
  const std::string_view hay(args[1].str, args[1].len);
  const size_t at = needle.empty() ? std::string_view::npos : hay.find(needle);
  *out = NumberValue(at == std::string_view::npos ? 0 : static_cast<double>(at + 1), kCountWidth, 0);
  return true;
}

bool FnAsc(Machine&, const Node&, const Value* args, uint32_t, Value* out) {
  const double code = args[0].len > 0 ? static_cast<unsigned char>(args[0].str[0]) : 0;
  *out = NumberValue(code, kCountWidth, 0);
  return true;
}

bool FnChr(Machine& m, const Node&, const Value* args, uint32_t, Value* out) {
  constexpr int64_t kByteValues = 256;
  const int64_t code = (ToCount(args[0].num) % kByteValues + kByteValues) % kByteValues;
  char* p = m.NewText(1);
  p[0] = static_cast<char>(code);
  *out = CharValue(p, 1, true);
  return true;
}

}  // namespace quoril::expr
