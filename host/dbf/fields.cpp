// Field values: the codecs of number, date, logical and memo-reference text
// (format.h, memo.h) and DbfTable's typed accessors of the current record.
// A Get only reads the record buffer; a Put checks the value against the
// field before it changes anything (a value that does not fit is an error,
// never cut) and then changes the buffer as MarkHot allows (table.h,
// invariants 3 and 4). Callers: see table.h.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/dates.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"

namespace {

constexpr size_t kMaxQuoted = 64;         // raw bytes shown in a message
constexpr uint32_t kMaxNumberText = 400;  // longest number text decoded

bool IsPad(char c) { return c == ' ' || c == '\0'; }

std::string_view TrimPads(std::string_view raw) {
  while (!raw.empty() && IsPad(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsPad(raw.back())) raw.remove_suffix(1);
  return raw;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa digit.
bool IsNumberSyntax(std::string_view t) {
  size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  size_t digits = 0;
  while (k < t.size() && IsDigit(t[k])) ++k, ++digits;
  if (k < t.size() && t[k] == '.') {
    ++k;
    while (k < t.size() && IsDigit(t[k])) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    size_t expDigits = 0;
    while (k < t.size() && IsDigit(t[k])) ++k, ++expDigits;
    if (expDigits == 0) return false;
  }
  return k == t.size();
}

// Adds one to a string of decimal digits.
void IncrementDigits(std::string* pDigits) {
  for (size_t k = pDigits->size(); k > 0; --k) {
    char& c = (*pDigits)[k - 1];
    if (c != '9') {
      ++c;
      return;
    }
    c = '0';
  }
  pDigits->insert(pDigits->begin(), '1');
}

// |value| * 10^uiDec rounded half away from zero, as decimal digits without
// leading zeros ("0" for zero), from the shortest text that reads back as value.
std::string ScaledDigits(double value, uint32_t uiDec) {
  char sci[64];
  const auto result =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(sci, static_cast<size_t>(result.ptr - sci));
  const size_t e = text.find('e');
  std::string mantissa;
  for (char c : text.substr(0, e)) {
    if (c != '.') mantissa.push_back(c);
  }
  if (mantissa == "0") return "0";
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  const int64_t keep = int64_t{exponent} + 1 + uiDec;  // digits of the mantissa before the cut
  std::string digits;
  if (keep < 0) return "0";
  if (keep == 0) return mantissa[0] >= '5' ? "1" : "0";
  const size_t have = mantissa.size();
  digits = mantissa.substr(0, std::min<size_t>(have, static_cast<size_t>(keep)));
  if (static_cast<size_t>(keep) > have) digits.append(static_cast<size_t>(keep) - have, '0');
  if (static_cast<size_t>(keep) < have && mantissa[static_cast<size_t>(keep)] >= '5')
    IncrementDigits(&digits);
  return digits;
}

}  // namespace

DbfNumberText ParseNumberText(std::string_view raw, double* pValue) {
  *pValue = 0;
  std::string_view t = TrimPads(raw);
  if (t.empty()) return DbfNumberText::kBlank;
  if (t.size() > kMaxNumberText || !IsNumberSyntax(t)) return DbfNumberText::kBad;
  if (t.front() == '+') t.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(value)) {
    return DbfNumberText::kBad;
  }
  *pValue = value;
  return DbfNumberText::kNumber;
}

DbfNumberFit FormatNumberText(double value, uint32_t uiWidth, uint32_t uiDec, char* pOut) {
  if (!std::isfinite(value)) return DbfNumberFit::kNotFinite;
  std::string digits = ScaledDigits(value, uiDec);
  const bool fNegative = value < 0 && digits != "0";
  if (digits.size() < uiDec + 1) digits.insert(0, uiDec + 1 - digits.size(), '0');
  const std::string whole = digits.substr(0, digits.size() - uiDec);
  const std::string fraction = digits.substr(digits.size() - uiDec);
  const std::string sign = fNegative ? "-" : "";
  std::string text = sign + whole + (uiDec > 0 ? "." + fraction : "");
  if (text.size() > uiWidth && uiDec > 0 && whole == "0") text = sign + "." + fraction;
  if (text.size() > uiWidth) return DbfNumberFit::kTooWide;
  std::fill(pOut, pOut + (uiWidth - text.size()), ' ');
  std::memcpy(pOut + (uiWidth - text.size()), text.data(), text.size());
  return DbfNumberFit::kFits;
}

std::string QuoteBytes(std::string_view raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (size_t k = 0; k < raw.size() && k < kMaxQuoted; ++k) {
    const unsigned char c = static_cast<unsigned char>(raw[k]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out += raw.size() > kMaxQuoted ? "\"..." : "\"";
  return out;
}

// ---- the accessors ----

uint32_t DbfTable::CheckField(uint32_t i, std::string_view op) {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, op, "the table is not open");
  if (i >= fields_.size()) {
    return Fail(kGenArgument, kDbfSubBadField, op,
                "field index " + std::to_string(i) + " is out of range (" +
                    std::to_string(fields_.size()) + " fields)");
  }
  return 0;
}

uint32_t DbfTable::BadValue(uint32_t i, uint32_t sub, std::string_view what, std::string_view raw) {
  const DbfField& field = fields_[i];
  const std::string detail = "record " + std::to_string(ulRecNo_) + ", field " + field.name + " (" +
                             std::string(1, field.cStoredType) + ", width " +
                             std::to_string(field.uiLen) + "): " + QuoteBytes(raw) + " is not " +
                             std::string(what);
  if (!options_.fLenient) {
    const uint32_t gen = sub == kDbfSubMemoBlock ? kGenCorruption : kGenDataType;
    return Fail(gen, sub, "read", detail);
  }
  Warn(path_ + ": " + detail + "; read as blank");
  return 0;
}

namespace {

std::string_view FieldBytes(const std::vector<uint8_t>& record, const DbfField& field) {
  return std::string_view(reinterpret_cast<const char*>(record.data()) + field.uiOffset,
                          field.uiLen);
}

}  // namespace

uint32_t DbfTable::GetText(uint32_t i, std::string_view* pText) {
  const uint32_t status = CheckField(i, "get");
  if (status != 0) return status;
  *pText = FieldBytes(recordBuffer_, fields_[i]);
  return 0;
}

uint32_t DbfTable::PutText(uint32_t i, std::string_view text) {
  uint32_t status = CheckField(i, "put");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType == 'M') {
    return Fail(kGenDataType, kDbfSubWrongType, "put",
                "field " + field.name + " is a memo field: use PutMemo");
  }
  if (text.size() > field.uiLen) {
    return Fail(kGenDataWidth, kDbfSubTextWidth, "put",
                "text of " + std::to_string(text.size()) + " bytes does not fit field " +
                    field.name + " of width " + std::to_string(field.uiLen));
  }
  status = CheckChange("put");
  if (status != 0) return status;
  uint8_t* p = &recordBuffer_[field.uiOffset];
  std::copy(text.begin(), text.end(), p);
  std::fill(p + text.size(), p + field.uiLen, ' ');
  return 0;
}

uint32_t DbfTable::PutBlank(uint32_t i) { return PutText(i, std::string_view()); }

uint32_t DbfTable::GetNumber(uint32_t i, double* pValue, bool* pBlank) {
  uint32_t status = CheckField(i, "get");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'N' && field.cType != 'F') {
    return Fail(kGenDataType, kDbfSubWrongType, "get", "field " + field.name + " is not numeric");
  }
  const std::string_view raw = FieldBytes(recordBuffer_, field);
  const DbfNumberText kind = ParseNumberText(raw, pValue);
  if (kind == DbfNumberText::kBad) status = BadValue(i, kDbfSubBadNumber, "a number", raw);
  if (pBlank != nullptr) *pBlank = kind != DbfNumberText::kNumber;
  return status;
}

uint32_t DbfTable::PutNumber(uint32_t i, double value) {
  uint32_t status = CheckField(i, "put");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'N' && field.cType != 'F') {
    return Fail(kGenDataType, kDbfSubWrongType, "put", "field " + field.name + " is not numeric");
  }
  std::string text(field.uiLen, ' ');
  const DbfNumberFit fit = FormatNumberText(value, field.uiLen, field.uiDec, text.data());
  if (fit == DbfNumberFit::kNotFinite) {
    return Fail(kGenDataType, kDbfSubBadValue, "put",
                "field " + field.name + " cannot hold NaN or infinity");
  }
  if (fit == DbfNumberFit::kTooWide) {
    char shown[32];
    const auto r = std::to_chars(shown, shown + sizeof shown, value);
    return Fail(kGenDataWidth, kDbfSubNumberWidth, "put",
                std::string(shown, r.ptr) + " does not fit field " + field.name + " (width " +
                    std::to_string(field.uiLen) + ", " + std::to_string(field.uiDec) +
                    " decimals)");
  }
  status = CheckChange("put");
  if (status == 0) std::memcpy(&recordBuffer_[field.uiOffset], text.data(), field.uiLen);
  return status;
}

uint32_t DbfTable::GetDate(uint32_t i, uint32_t* pDay) {
  uint32_t status = CheckField(i, "get");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'D')
    return Fail(kGenDataType, kDbfSubWrongType, "get", "field " + field.name + " is not a date");
  *pDay = 0;
  const std::string_view raw = FieldBytes(recordBuffer_, field);
  const std::string_view trimmed = TrimPads(raw);
  if (trimmed.empty() || raw == "00000000") return 0;
  char text[9] = {};
  std::memcpy(text, raw.data(), std::min<size_t>(raw.size(), 8));
  if (raw.size() != 8 || !DayNumberFromText8(text, pDay)) {
    *pDay = 0;
    return BadValue(i, kDbfSubBadDate, "a date (YYYYMMDD)", raw);
  }
  return 0;
}

uint32_t DbfTable::PutDate(uint32_t i, uint32_t day) {
  uint32_t status = CheckField(i, "put");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'D')
    return Fail(kGenDataType, kDbfSubWrongType, "put", "field " + field.name + " is not a date");
  const uint32_t first = DayNumberFromCivil(1, 1, 1);
  const uint32_t last = DayNumberFromCivil(9999, 12, 31);
  if (day != 0 && (day < first || day > last)) {
    return Fail(kGenDataType, kDbfSubBadValue, "put",
                "day number " + std::to_string(day) + " is outside the years 1 to 9999");
  }
  status = CheckChange("put");
  if (status == 0) Text8FromDayNumber(day, reinterpret_cast<char*>(&recordBuffer_[field.uiOffset]));
  return status;
}

uint32_t DbfTable::GetLogical(uint32_t i, DbfLogical* pValue) {
  uint32_t status = CheckField(i, "get");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'L')
    return Fail(kGenDataType, kDbfSubWrongType, "get", "field " + field.name + " is not logical");
  *pValue = DbfLogical::kUnset;
  const char c = static_cast<char>(recordBuffer_[field.uiOffset]);
  switch (c) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      *pValue = DbfLogical::kTrue;
      return 0;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      *pValue = DbfLogical::kFalse;
      return 0;
    case ' ':
    case '?':
    case '\0':
      return 0;
    default:
      return BadValue(i, kDbfSubBadLogical, "a logical (T F Y N ? or blank)",
                      std::string_view(&c, 1));
  }
}

uint32_t DbfTable::PutLogical(uint32_t i, DbfLogical value) {
  uint32_t status = CheckField(i, "put");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'L')
    return Fail(kGenDataType, kDbfSubWrongType, "put", "field " + field.name + " is not logical");
  status = CheckChange("put");
  if (status != 0) return status;
  recordBuffer_[field.uiOffset] = value == DbfLogical::kTrue    ? 'T'
                                  : value == DbfLogical::kFalse ? 'F'
                                                                : ' ';
  return 0;
}

uint32_t DbfTable::GetMemo(uint32_t i, std::string* pText) {
  uint32_t status = CheckField(i, "get");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'M')
    return Fail(kGenDataType, kDbfSubWrongType, "get", "field " + field.name + " is not a memo");
  pText->clear();
  const std::string_view raw = FieldBytes(recordBuffer_, field);
  uint32_t block = 0;
  if (!ParseMemoRef(raw, &block)) return BadValue(i, kDbfSubMemoBlock, "a memo block number", raw);
  if (block == 0 || memo_ == nullptr) return 0;
  HostError error;
  std::vector<std::string> found;
  status = memo_->Read(block, options_.fLenient, pText, &error, &found);
  const std::string where = "record " + std::to_string(ulRecNo_) + ", field " + field.name + ": ";
  for (std::string& text : found) Warn(where + text);
  if (status == 0) return 0;
  if (options_.fLenient && error.uiGenCode == kGenCorruption) {
    Warn(error.fileName + ": " + where + error.detail + "; read as empty");
    pText->clear();
    return 0;
  }
  lastError_ = error;
  lastError_.detail = where + error.detail;
  return status;
}

uint32_t DbfTable::PutMemo(uint32_t i, std::string_view text) {
  uint32_t status = CheckField(i, "put");
  if (status != 0) return status;
  const DbfField& field = fields_[i];
  if (field.cType != 'M')
    return Fail(kGenDataType, kDbfSubWrongType, "put", "field " + field.name + " is not a memo");
  if (MemoLayout() == DbtLayout::kEndMarked &&
      text.find(static_cast<char>(kDbtEndMark)) != std::string_view::npos) {
    return Fail(kGenDataType, kDbfSubBadValue, "put",
                "memo text for field " + field.name + " holds the byte 0x1A, which ends a memo");
  }
  if (!text.empty() && memo_ == nullptr) {
    return Fail(kGenWrite, kDbfSubWriteMemo, "put",
                "the table has no memo file to write field " + field.name);
  }
  status = CheckChange("put");
  if (status != 0) return status;
  uint32_t block = 0;
  if (!text.empty()) {
    HostError error;
    status = memo_->Write(text, &block, &error);
    if (status != 0) {
      lastError_ = error;
      lastError_.operation = "put";
      // Invariant 6: a memo that could not be written ends the change.
      if (status == kGenWrite) AbandonChange();
      return status;
    }
  }
  FormatMemoRef(block, reinterpret_cast<char*>(&recordBuffer_[field.uiOffset]));
  return 0;
}
