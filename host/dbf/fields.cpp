// Field values: the codecs of number, date, logical and memo-reference text
// (format.h, memo.h) and DbfTable's typed accessors of the current record.
// A Get only reads the record buffer; a Put checks the value against the
// field before it changes anything (a value that does not fit is an error,
// never cut) and then changes the buffer as MarkHot allows (table.h,
// invariants 3 and 4). Callers: see table.h.
//
// Lenient reads report each substitution (a value read as blank, a memo read
// as empty) as a warning naming the record and field, the first
// kDbfListedSubstitutions of a kind each, then only a count (memo.h).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_set>

#include "abi/host_services.h"
#include "host/dates.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/platform.h"

namespace quoril::host {

namespace {

constexpr size_t kMaxQuoted = 64;         // raw bytes shown in a message
constexpr uint32_t kMaxNumberText = 400;  // longest number text decoded
// The widest numeric field: its width is one byte of its descriptor.
constexpr uint32_t kMaxNumberWidth = 255;

// NUL counts as padding too, so a zero-filled number or date field reads as blank.
bool IsPad(char c) { return c == ' ' || c == '\0'; }

// Only the ends are trimmed. Padding inside the text stays, and "1 2" is later refused as a
// number.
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
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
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
    // An exponent letter needs digits after it: "1e" and "1e+" are refused.
    if (expDigits == 0) return false;
  }
  // Anything left over makes the text bad. This check also keeps out words such as "inf" and
  // "nan", which std::from_chars would accept.
  return k == t.size();
}

// Room for the digits of any finite double scaled by 10^255, and a carry.
constexpr size_t kMaxScaledDigits = 600;

// Adds one to the n decimal digits at p; returns their new count (one more
// when all were nines; p has room for it).
size_t IncrementDigits(char* p, size_t n) {
  for (size_t k = n; k > 0; --k) {
    if (p[k - 1] != '9') {
      ++p[k - 1];
      return n;
    }
    p[k - 1] = '0';
  }
  std::memmove(p + 1, p, n);
  p[0] = '1';
  return n + 1;
}

// The powers of ten that a double holds exactly, 10^0 to 10^15: the
// decimals of a numeric field as tables are created (a field of another
// file with more decimals takes the text way).
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Scaled values below this take the integer way of ScaledDigits.
constexpr double kExactScaledLimit = 4503599627370496.0;  // 2^52

// Writes the decimal digits of n (without leading zeros, "0" for 0) to out;
// returns their count.
size_t DigitsOf(uint64_t n, char* out) {
  char reversed[20];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (size_t k = 0; k < count; ++k) out[k] = reversed[count - 1 - k];
  return count;
}

// ScaledDigits for the usual value: the double nearest to a decimal n /
// 10^uiDec with n < 2^52 (what a program computes from money and counts).
// Two such decimals lie 10^-uiDec apart, farther than the doubles near
// value, so n is the only one that reads back as value and the shortest
// text of value is n's; the digits are those of n. 0 when value is not
// such a double (the caller then takes the text way).
size_t ExactScaledDigits(double value, uint32_t uiDec, char* out) {
  if (uiDec >= std::size(kExactPowersOfTen)) return 0;
  const double power = kExactPowersOfTen[uiDec];
  const double magnitude = std::fabs(value);
  const double scaled = std::nearbyint(magnitude * power);
  if (!(scaled < kExactScaledLimit) || scaled / power != magnitude) return 0;
  return DigitsOf(static_cast<uint64_t>(scaled), out);
}

// |value| * 10^uiDec rounded half away from zero, as decimal digits without
// leading zeros ("0" for zero), from the shortest text that reads back as
// value, into out (kMaxScaledDigits bytes). Returns their count, 0 when
// they would not fit out.
size_t ScaledDigits(double value, uint32_t uiDec, char* out) {
  if (const size_t n = ExactScaledDigits(value, uiDec, out); n != 0) return n;
  char sci[64];
  const auto result =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(sci, static_cast<size_t>(result.ptr - sci));
  const size_t e = text.find('e');
  char mantissa[sizeof sci];
  size_t have = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') mantissa[have++] = c;
  }
  if (have == 1 && mantissa[0] == '0') {
    out[0] = '0';
    return 1;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  const int64_t keep = int64_t{exponent} + 1 + uiDec;  // digits of the mantissa before the cut
  if (keep < 0) {
    out[0] = '0';
    return 1;
  }
  if (keep == 0) {
    out[0] = mantissa[0] >= '5' ? '1' : '0';
    return 1;
  }
  if (static_cast<uint64_t>(keep) >= kMaxScaledDigits) return 0;
  const size_t wanted = static_cast<size_t>(keep);
  size_t n = std::min(have, wanted);
  std::memcpy(out, mantissa, n);
  if (wanted > have) {
    std::memset(out + n, '0', wanted - have);
    n = wanted;
  }
  if (wanted < have && mantissa[wanted] >= '5') n = IncrementDigits(out, n);
  return n;
}

// ---- the substitution tally (memo.h) ----

struct SubstitutionTally {
  // The (record, field) pairs met, record number in the high half.
  std::unordered_set<uint64_t> met[std::size(kDbfSubstitutions)];
  uint64_t unlisted[std::size(kDbfSubstitutions)] = {};
};

// The tallies are the process's, like the rest of the runtime's state, and
// are used from one thread at a time (one Runtime per process, used from
// one thread at a time: api/quoril.h), so they take no lock.
std::map<const DbfTable*, SubstitutionTally>& Tallies() {
  static std::map<const DbfTable*, SubstitutionTally> tallies;
  return tallies;
}

// ---- the memo references of the table file (invariant 4 of memo.h) ----

constexpr uint32_t kScanBytes = 64 * 1024;  // table bytes read at a time

// Appends the memo references of records 1..records to *pOut, read with
// positioned reads that leave the table's file position alone. False when
// a read failed.
bool CollectMemoReferences(int32_t hFile, uint64_t ulHeaderSize, uint32_t uiRecordSize,
                           uint32_t records, const std::vector<DbfField>& fields,
                           std::vector<DbtReference>* pOut) {
  const uint32_t perRead = std::max<uint32_t>(1, kScanBytes / uiRecordSize);
  std::vector<uint8_t> chunk(uint64_t{perRead} * uiRecordSize);
  for (uint32_t first = 1; first <= records; first += perRead) {
    const uint32_t n = std::min(perRead, records - first + 1);
    const uint64_t offset = ulHeaderSize + uint64_t{first - 1} * uiRecordSize;
    if (!OsReadAt(hFile, offset, chunk.data(), n * uiRecordSize)) return false;
    for (uint32_t k = 0; k < n; ++k) {
      const char* pRecord = reinterpret_cast<const char*>(&chunk[uint64_t{k} * uiRecordSize]);
      for (uint32_t f = 0; f < fields.size(); ++f) {
        uint32_t block = 0;
        if (fields[f].cType == 'M' &&
            ParseMemoRef(std::string_view(pRecord + fields[f].uiOffset, fields[f].uiLen), &block) &&
            block != 0) {
          pOut->push_back(DbtReference{first + k, f, block});
        }
      }
    }
  }
  return true;
}

// Tells memo the references of the table's records (those the file holds
// of the count records). Returns 0 or the general code with *pError.
uint32_t TellMemoReferences(DbtFile* memo, const std::string& path, int32_t hTable, int64_t lFileSize,
                            uint32_t uiHeaderSize, uint32_t uiRecordSize, uint32_t count,
                            const std::vector<DbfField>& fields, HostError* pError) {
  const uint64_t data = lFileSize > int64_t{uiHeaderSize} ? uint64_t(lFileSize) - uiHeaderSize : 0;
  const uint32_t records = static_cast<uint32_t>(std::min<uint64_t>(count, data / uiRecordSize));
  std::vector<DbtReference> references;
  if (lFileSize < 0 ||
      !CollectMemoReferences(hTable, uiHeaderSize, uiRecordSize, records, fields, &references)) {
    *pError = HostError{kDbfGenRead, kDbfSubReadTable, RtOsError(), path, "put",
                        "cannot read the records' memo references"};
    return kDbfGenRead;
  }
  std::vector<std::string> names;
  for (const DbfField& field : fields) names.push_back(field.name);
  return memo->LearnReferences(references, names, pError);
}

}  // namespace

bool ListSubstitution(const DbfTable* pTable, DbfSubstitution kind, uint32_t recNo,
                      uint32_t uiField) {
  SubstitutionTally& tally = Tallies()[pTable];
  const size_t k = static_cast<size_t>(kind);
  if (!tally.met[k].insert(uint64_t{recNo} << 32 | uiField).second) return false;
  if (tally.met[k].size() <= kDbfListedSubstitutions) return true;
  ++tally.unlisted[k];
  return false;
}

uint64_t TakeUnlistedSubstitutions(const DbfTable* pTable, DbfSubstitution kind) {
  const auto found = Tallies().find(pTable);
  if (found == Tallies().end()) return 0;
  const size_t k = static_cast<size_t>(kind);
  const uint64_t count = found->second.unlisted[k];
  found->second.unlisted[k] = 0;
  return count;
}

void ForgetSubstitutions(const DbfTable* pTable) {
  Tallies().erase(pTable);
}

bool IsNumberOverflowMark(std::string_view raw) {
  return raw.find('*') != std::string_view::npos && raw.find_first_not_of("* ") == std::string_view::npos;
}

DbfNumberText ParseNumberText(std::string_view raw, double* pValue) {
  *pValue = 0;
  std::string_view t = TrimPads(raw);
  if (t.empty()) return DbfNumberText::kBlank;
  // The length is tested first, so overlong text is refused without being scanned.
  if (t.size() > kMaxNumberText || !IsNumberSyntax(t)) return DbfNumberText::kBad;
  // from_chars does not accept a leading plus sign, though the field syntax does.
  if (t.front() == '+') t.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  // Well-formed text can still be out of range for a double, such as 1e999. *pValue then stays 0,
  // as it does for blank text.
  if (result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(value)) {
    return DbfNumberText::kBad;
  }
  *pValue = value;
  return DbfNumberText::kNumber;
}

DbfNumberFit FormatNumberText(double value, uint32_t uiWidth, uint32_t uiDec, char* pOut) {
  if (!std::isfinite(value)) return DbfNumberFit::kNotFinite;
  if (uiDec + size_t{1} >= kMaxScaledDigits) return DbfNumberFit::kTooWide;
  char digits[kMaxScaledDigits];
  size_t n = ScaledDigits(value, uiDec, digits);
  // The text is at least as long as the digits.
  if (n == 0 || n > uiWidth) return DbfNumberFit::kTooWide;
  const bool fNegative = value < 0 && !(n == 1 && digits[0] == '0');
  if (n < uiDec + size_t{1}) {
    const size_t pad = uiDec + 1 - n;
    std::memmove(digits + pad, digits, n);
    std::memset(digits, '0', pad);
    n = uiDec + 1;
  }
  const size_t whole = n - uiDec;
  const bool fZeroWhole = whole == 1 && digits[0] == '0';
  size_t length = (fNegative ? 1 : 0) + whole + (uiDec > 0 ? 1 + uiDec : 0);
  const bool fDropZero = length > uiWidth && uiDec > 0 && fZeroWhole;  // "-.25" where "-0.25" is too wide
  if (fDropZero) --length;
  if (length > uiWidth) return DbfNumberFit::kTooWide;
  char* p = pOut;
  std::fill(p, p + (uiWidth - length), ' ');
  p += uiWidth - length;
  if (fNegative) *p++ = '-';
  if (!fDropZero) {
    std::memcpy(p, digits, whole);
    p += whole;
  }
  if (uiDec > 0) {
    *p++ = '.';
    std::memcpy(p, digits + whole, uiDec);
  }
  return DbfNumberFit::kFits;
}

std::string QuoteBytes(std::string_view raw) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (size_t k = 0; k < raw.size() && k < kMaxQuoted; ++k) {
    const unsigned char c = static_cast<unsigned char>(raw[k]);
    // Quotes and backslashes are written in hex as well, so neither can be mistaken for the
    // closing quote or the start of an escape.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  // The dots stand outside the closing quote, so they cannot be read as part of the value.
  out += raw.size() > kMaxQuoted ? "\"..." : "\"";
  return out;
}

// ---- the accessors ----

uint32_t DbfTable::CheckField(uint32_t i, std::string_view op) {
  // Each accessor calls this before it touches fields_[i]; a nonzero status must be returned at
  // once.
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
  // A number whose bytes are damaged reads as 0, anything else as blank.
  const bool fNumber = field.cType == 'N' || field.cType == 'F';
  const std::string text = path_ + ": " + detail + (fNumber ? "; read as 0" : "; read as blank");
  const DbfSubstitution kind =
      sub == kDbfSubMemoBlock ? DbfSubstitution::kUnreadMemo : DbfSubstitution::kBlankValue;
  if (ListSubstitution(this, kind, ulRecNo_, i)) Warn(text);
  return 0;
}

namespace {

// The view points into the record's own bytes, so it shows later changes to them and must not
// outlive the buffer.
std::string_view FieldBytes(const std::vector<uint8_t>& record, const DbfField& field) {
  return std::string_view(reinterpret_cast<const char*>(record.data()) + field.uiOffset,
                          field.uiLen);
}

}  // namespace

// Works for every field type and returns the full width, padding included. The text is not a copy:
// a later Put to the field shows through it.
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
  // A memo field holds a block number, not text, so plain text is kept out of it. For the other
  // types only the length is checked here.
  if (field.cType == 'M') {
    return Fail(kGenDataType, kDbfSubWrongType, "put",
                "field " + field.name + " is a memo field: use PutMemo");
  }
  if (text.size() > field.uiLen) {
    return Fail(kGenDataWidth, kDbfSubTextWidth, "put",
                "text of " + std::to_string(text.size()) + " bytes does not fit field " +
                    field.name + " of width " + std::to_string(field.uiLen));
  }
  // Asked after the value checks and before the first byte changes, so a refusal from either
  // leaves the record as it was.
  status = CheckChange("put");
  if (status != 0) return status;
  uint8_t* p = &recordBuffer_[field.uiOffset];
  std::copy(text.begin(), text.end(), p);
  std::fill(p + text.size(), p + field.uiLen, ' ');
  return 0;
}

// Empty text makes PutText fill the whole field with blanks. Memo fields are refused there;
// PutMemo with empty text clears them.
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
  // An unreadable number is reported as blank too, with *pValue 0, whether BadValue returned an
  // error or only warned.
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
  char text[kMaxNumberWidth];
  const DbfNumberFit fit = field.uiLen > kMaxNumberWidth
                               ? DbfNumberFit::kTooWide
                               : FormatNumberText(value, field.uiLen, field.uiDec, text);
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
  if (status == 0) std::memcpy(&recordBuffer_[field.uiOffset], text, field.uiLen);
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
  // Eight zeros count as a blank date, like blanks and NULs; without this test they would be
  // refused as month 0.
  if (trimmed.empty() || raw == "00000000") return 0;
  char text[9] = {};
  std::memcpy(text, raw.data(), std::min<size_t>(raw.size(), 8));
  // The whole width must be a date, so a partly filled field such as "2024" followed by blanks is
  // bad.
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
  static const uint32_t first = DayNumberFromCivil(1, 1, 1);
  static const uint32_t last = DayNumberFromCivil(9999, 12, 31);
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
  // One byte is the whole value: a stored L field of another width is treated as type C when the
  // header is read.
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
    // These mean that no value was entered; *pValue stays kUnset and no warning is given.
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
  // kUnset is stored as a blank, which GetLogical reads back as kUnset.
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
  for (const std::string& text : found) {
    if (ListSubstitution(this, DbfSubstitution::kUnreadMemo, ulRecNo_, i)) Warn(where + text);
  }
  if (status == 0) return 0;
  if (options_.fLenient && error.uiGenCode == kGenCorruption) {
    const std::string text = error.fileName + ": " + where + error.detail + "; read as empty";
    if (ListSubstitution(this, DbfSubstitution::kUnreadMemo, ulRecNo_, i)) Warn(text);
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
    if (!memo_->KnowsReferences()) {
      ++io_.ulSeeks;
      lFilePos_ = RtSeek(hTable_, 0, kSeekEnd);
      status = TellMemoReferences(memo_.get(), path_, hTable_, lFilePos_, uiHeaderSize_, uiRecordSize_,
                                  ulRecCount_, fields_, &error);
    }
    const DbtReference replaced{ulRecNo_, i, 0};
    if (status == 0) status = memo_->Write(text, &block, &error, &replaced);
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

}  // namespace quoril::host
