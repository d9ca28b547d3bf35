// TRANSFORM(value, picture): formatting a value through a picture.
//
// A picture is "@functions template", "@functions" or "template". Function
// letters (any case): ! upper case, R insert literal characters, Z blank when
// zero, B left-justify; other letters are ignored.
//
// Strings: each of 9 # X A N L Y ! in the template takes the next byte of the
// value (a blank once the value is used up; ! makes it upper case); any other
// template character is copied. With @R it is inserted; without, it takes the
// place of the value's byte at that position. The result has the length of
// the template; without a template it is the value (upper case with @!).
//
// Numbers: 9 and # are digit positions and the first '.' is the decimal
// point. The value is rounded to the digit positions after the point and its
// integer digits are right-aligned in those before it; unused positions and
// the commas among them are blanks, a minus sign stands just left of the
// first digit. A number that does not fit turns every digit position into
// '*'. Other template characters are copied. Without a template the number
// has its STR text. @Z gives blanks for zero, @B moves leading blanks to the
// end.
//
// Dates give their MM/DD/YY text; logicals "T"/"F", or "Y"/"N" when the
// template starts with Y.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/expr/ascii.h"
#include "host/expr/builtins.h"
#include "host/expr/numbers.h"

namespace quoril::expr {

namespace {

struct Picture {
  bool upper = false;        // @!
  bool insert = false;       // @R
  bool blankZero = false;    // @Z
  bool leftJustify = false;  // @B
  std::string_view tmpl;     // the template, possibly empty
};

Picture ParsePicture(const Value& pic) {
  Picture p;
  const std::string_view text(pic.str, pic.len);
  if (text.empty() || text[0] != '@') {
    p.tmpl = text;
    return p;
  }
  size_t i = 1;
  for (; i < text.size() && text[i] != ' '; ++i) {
    switch (AsciiUpper(text[i])) {
      case '!': p.upper = true; break;
      case 'R': p.insert = true; break;
      case 'Z': p.blankZero = true; break;
      case 'B': p.leftJustify = true; break;
      default: break;
    }
  }
  if (i < text.size()) p.tmpl = text.substr(i + 1);
  return p;
}

bool IsTextSlot(char c) { return std::string_view("9#XANLY!").find(c) != std::string_view::npos; }
bool IsDigitSlot(char c) { return c == '9' || c == '#'; }

bool TransformText(Machine& m, const Node& call, const Value& s, const Picture& pic, Value* result) {
  const bool whole = pic.tmpl.empty();
  if (!m.CheckLength(call.pos, pic.tmpl.size(), "TRANSFORM")) return false;
  const uint32_t n = whole ? s.len : static_cast<uint32_t>(pic.tmpl.size());
  char* out = m.NewText(n);
  uint32_t in = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const char t = whole ? 'X' : pic.tmpl[j];
    if (IsTextSlot(t)) {
      const char c = in < s.len ? s.str[in] : ' ';
      ++in;
      out[j] = t == '!' || pic.upper ? AsciiUpper(c) : c;
    } else {
      out[j] = t;
      if (!pic.insert) ++in;
    }
  }
  *result = CharValue(out, n, true);
  return true;
}

// Where the digits of a numeric template go.
struct NumberTemplate {
  size_t point;     // position of the decimal point, or the template's length
  size_t intSlots;  // digit positions before the point
  size_t decSlots;  // digit positions after it
};

NumberTemplate ScanTemplate(std::string_view tmpl) {
  NumberTemplate nt{std::min(tmpl.find('.'), tmpl.size()), 0, 0};
  for (size_t j = 0; j < tmpl.size(); ++j) {
    if (IsDigitSlot(tmpl[j])) ++(j < nt.point ? nt.intSlots : nt.decSlots);
  }
  return nt;
}

// Lays d (rounded to nt.decSlots decimals) into the template, see the rules
// above. Returns false when it does not fit.
bool FillNumber(const Decimal& d, const NumberTemplate& nt, std::string_view tmpl, char* out) {
  auto digit = [&d](int i) { return i >= 0 && i < d.count ? d.digits[i] : '0'; };
  // Integer digits: d.intLen of them, or one 0 when the value is below 1
  // (none when the template has no integer positions).
  const size_t intLen = d.intLen > 0 ? static_cast<size_t>(d.intLen) : nt.intSlots > 0 ? 1 : 0;
  if (intLen + (d.negative ? 1 : 0) > nt.intSlots) return false;
  size_t k = intLen;  // integer digits still to place, right to left
  bool signPending = d.negative;
  for (size_t j = nt.point; j-- > 0;) {
    const char t = tmpl[j];
    if (k == 0 && signPending) {
      out[j] = '-';
      signPending = false;
    } else if (IsDigitSlot(t) && k == 0) {
      out[j] = ' ';
    } else if (IsDigitSlot(t)) {
      --k;
      out[j] = d.intLen > 0 ? digit(static_cast<int>(k)) : '0';
    } else {
      out[j] = t == ',' && k == 0 ? ' ' : t;
    }
  }
  int f = d.intLen;  // index of the next fraction digit
  for (size_t j = nt.point; j < tmpl.size(); ++j) {
    out[j] = IsDigitSlot(tmpl[j]) ? digit(f++) : tmpl[j];
  }
  return true;
}

bool TransformNumber(Machine& m, const Node& call, const Value& v, const Picture& pic, Value* out) {
  const bool whole = pic.tmpl.empty();
  const uint32_t n = whole ? v.len : static_cast<uint32_t>(pic.tmpl.size());
  if (!m.CheckLength(call.pos, n, "TRANSFORM")) return false;
  char* p = m.NewText(n);
  bool zero = false;
  if (whole) {
    FormatFixed(v.num, v.len, v.dec, p);
    zero = RoundToDecimal(v.num, static_cast<int>(v.dec)).count == 0;
  } else {
    const NumberTemplate nt = ScanTemplate(pic.tmpl);
    const Decimal d = RoundToDecimal(v.num, static_cast<int>(nt.decSlots));
    zero = d.count == 0;
    if (!FillNumber(d, nt, pic.tmpl, p)) {
      for (uint32_t j = 0; j < n; ++j) p[j] = IsDigitSlot(pic.tmpl[j]) ? '*' : pic.tmpl[j];
    }
  }
  if (pic.blankZero && zero) std::memset(p, ' ', n);
  if (pic.leftJustify) {
    uint32_t blanks = 0;
    while (blanks < n && p[blanks] == ' ') ++blanks;
    std::memmove(p, p + blanks, n - blanks);
    std::memset(p + n - blanks, ' ', blanks);
  }
  *out = CharValue(p, n, true);
  return true;
}

}  // namespace

bool FnTransform(Machine& m, const Node& call, const Value* args, uint32_t, Value* out) {
  const Value& v = args[0];
  const Picture pic = ParsePicture(args[1]);
  switch (v.kind) {
    case Kind::kChar:
      return TransformText(m, call, v, pic, out);
    case Kind::kNumber:
      return TransformNumber(m, call, v, pic, out);
    case Kind::kDate: {
      char* p = m.NewText(kMdyLen);
      WriteMdy(v.day, p);
      *out = CharValue(p, kMdyLen, true);
      return true;
    }
    default: {
      const bool yesNo = !pic.tmpl.empty() && AsciiUpper(pic.tmpl[0]) == 'Y';
      char* p = m.NewText(1);
      p[0] = v.flag ? (yesNo ? 'Y' : 'T') : (yesNo ? 'N' : 'F');
      *out = CharValue(p, 1, true);
      return true;
    }
  }
}

}  // namespace quoril::expr
