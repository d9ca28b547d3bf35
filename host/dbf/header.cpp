// The table header: its layout, its decoder (ParseHeader, strict or
// lenient), the validation of new field descriptions and the header of a new
// table. Pure functions of bytes; DbfTable::ReadHeader (at the end) feeds
// them from the file. Callers: the files of host/dbf.
//
// THE TABLE FILE (the level 3 layout, which level 4 shares; integers little-endian)
//
//   OFFSET   WIDTH  FIELD
//   0        1      version: 0x03 (level 3 or 4), 0x83 with a .dbt memo
//                   file in the end-marked layout, 0x04 (level 4), 0x8B
//                   with a .dbt memo file in the length-prefixed layout
//                   (memo.h); bit 0x04 may be set by the index layer to mark
//                   tables for the legacy runtime. Tables of other
//                   families (0x30 0x31 0x32 0xF5 0xFB, and 0x04 with the
//                   48-byte descriptors of level 7) are refused as not
//                   supported; other bytes as damage
//   1        3      last update: year - 1900, month, day
//   4        4      record count
//   8        2      header size: offset of record 1
//   10       2      record size: 1 (deleted flag) + the fields' lengths
//   12       17     reserved, kept as read (the index layer clears 14..27)
//   29       1      language driver (code page) byte, kept as read
//   30       2      reserved
//   32       32*n   field descriptors, one per field:
//                     +0  11  name, upper case, zero-padded
//                     +11 1   type letter: C N F D L M
//                     +12 4   reserved (written 0, ignored on reading)
//                     +16 1   length (C fields: low byte of the length)
//                     +17 1   decimals (C fields: high byte of the length)
//                     +18 14  reserved (written 0)
//   32+32n   1      0x0D, the end of the descriptors
//   ...             up to the header size: whatever the writer left (kept)
//   header   n*R    records: a deleted flag (' ' live, '*' deleted), then the
//                   fields' bytes in descriptor order
//   end      1      0x1A after the last record (may be missing in files of
//                   other writers; never required on reading)
//
// Field values: C text padded with blanks; N and F right-aligned number text
// (F is read as N); D YYYYMMDD or blanks; L one of T F Y N ? or blank; M a
// right-aligned block number of the .dbt file (memo.h) or blanks.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"

namespace quoril::host {

namespace {

constexpr uint32_t kDescType = 11;
constexpr uint32_t kDescLength = 16;
constexpr uint32_t kDescDecimals = 17;
constexpr uint32_t kMaxNumberWidth = 20;  // widest N/F field a new table may have
constexpr uint32_t kMaxDecimals = 15;     // most decimals of a new N/F field
constexpr uint32_t kDateWidth = 8;
constexpr uint32_t kLogicalWidth = 1;

std::string Hex2(uint32_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(b >> 4) & 0xF] + kDigits[b & 0xF];
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return UpperAscii(a) == UpperAscii(b);
}

// The width a type must have in a table, 0 when any width is allowed.
uint32_t FixedWidth(char cType) {
  switch (cType) {
    case 'D':
      return kDateWidth;
    case 'L':
      return kLogicalWidth;
    case 'M':
      return kDbtRefWidth;
    default:
      return 0;
  }
}

bool IsKnownType(char cType) {
  return cType == 'C' || cType == 'N' || cType == 'F' || cType == 'D' || cType == 'L' ||
         cType == 'M';
}

// Collects problems: strict stops at the first, lenient records it.
struct Findings {
  bool fLenient;
  std::vector<std::string>* pWarnings;
  DbfHeaderProblem first;

  // Returns true when parsing must stop (strict mode).
  bool Report(uint32_t uiSubCode, std::string detail) {
    if (!fLenient) {
      first = DbfHeaderProblem{uiSubCode, std::move(detail)};
      return true;
    }
    pWarnings->push_back(std::move(detail));
    return false;
  }
};

// Decodes descriptor k at p (32 bytes). Returns false when parsing stops.
bool DecodeDescriptor(const uint8_t* p, uint32_t k, Findings* pFind, DbfField* pField) {
  const std::string where = "field descriptor " + std::to_string(k + 1) + " (offset " +
                            std::to_string(kDbfPrefixSize + k * kDbfDescriptorSize) + ")";
  const char* pName = reinterpret_cast<const char*>(p);
  std::string name(pName, strnlen(pName, kDbfFieldNameSize));
  if (name.size() > kDbfMaxNameLength) name.resize(kDbfMaxNameLength);
  if (name.empty()) {
    if (pFind->Report(kDbfSubBadDescriptor, where + " has an empty field name")) return false;
    name = "FIELD" + std::to_string(k + 1);
  }
  pField->name = UpperAscii(name);
  const char cStored = static_cast<char>(p[kDescType]);
  pField->cStoredType = cStored;
  pField->cType = cStored;
  pField->fRaw = false;
  pField->uiLen = p[kDescLength];
  pField->uiDec = p[kDescDecimals];
  const std::string named = where + ", field " + pField->name;
  if (!IsKnownType(cStored)) {
    if (pFind->Report(kDbfSubUnknownType,
                      named + " has type '" +
                          std::string(1, std::isprint(p[kDescType]) ? cStored : '?') + "' (" +
                          Hex2(p[kDescType]) + "), which is not C N F D L M")) {
      return false;
    }
    pField->cType = 'C';
    pField->fRaw = true;
    pField->uiDec = 0;
  } else if (cStored == 'C') {
    pField->uiLen |= pField->uiDec << 8;  // long character field
    pField->uiDec = 0;
  } else if (cStored == 'N' || cStored == 'F') {
    if (pField->uiLen != 0 && pField->uiDec >= pField->uiLen) {
      if (pFind->Report(kDbfSubBadDescriptor, named + " has " + std::to_string(pField->uiDec) +
                                                  " decimals in width " +
                                                  std::to_string(pField->uiLen))) {
        return false;
      }
      pField->uiDec = 0;
    }
  } else if (pField->uiLen != FixedWidth(cStored) && pField->uiLen != 0) {
    if (pFind->Report(kDbfSubBadDescriptor, named + " of type " + std::string(1, cStored) +
                                                " has length " + std::to_string(pField->uiLen) +
                                                ", not " + std::to_string(FixedWidth(cStored)))) {
      return false;
    }
    pField->cType = 'C';
    pField->fRaw = true;
    pField->uiDec = 0;
  }
  if (pField->uiLen == 0) {
    if (pFind->Report(kDbfSubBadDescriptor, named + " has length 0")) return false;
  }
  return true;
}

// Finds the 0x0D that ends the descriptors, scanning descriptor starts below
// limit. Returns its offset, or 0 when there is none.
uint32_t FindTerminator(std::span<const uint8_t> bytes, uint32_t limit) {
  for (uint32_t off = kDbfPrefixSize; off < limit && off < bytes.size();
       off += kDbfDescriptorSize) {
    if (bytes[off] == kDbfFieldTerminator) return off;
  }
  return 0;
}

// Decides where the descriptors end. Returns false when parsing stops.
bool LocateDescriptors(std::span<const uint8_t> bytes, uint32_t uiHeaderSize, Findings* pFind,
                       uint32_t* pTerminator) {
  uint32_t term = FindTerminator(bytes, uiHeaderSize);
  if (term != 0) {
    *pTerminator = term;
    return true;
  }
  std::string detail = "no 0x0D ends the field descriptors within the header's " +
                       std::to_string(uiHeaderSize) + " bytes";
  if (pFind->Report(kDbfSubNoTerminator, detail)) return false;
  term = FindTerminator(bytes, static_cast<uint32_t>(bytes.size()));
  if (term == 0) {
    // Take every whole descriptor the header size leaves room for.
    const uint32_t room = std::min<uint32_t>(uiHeaderSize, static_cast<uint32_t>(bytes.size()));
    term = room <= kDbfPrefixSize
               ? kDbfPrefixSize
               : kDbfPrefixSize + (room - kDbfPrefixSize) / kDbfDescriptorSize * kDbfDescriptorSize;
  }
  *pTerminator = term;
  return true;
}

// Checks the record count against the file size.
bool CheckRecordCount(uint64_t fileSize, DbfParsedHeader* pOut, Findings* pFind) {
  const uint64_t data = fileSize > pOut->uiHeaderSize ? fileSize - pOut->uiHeaderSize : 0;
  const uint64_t holds = std::min<uint64_t>(data / pOut->uiRecordSize, kDbfMaxRecords);
  if (pOut->ulRecCount <= holds) return true;
  const std::string detail =
      "the header counts " + std::to_string(pOut->ulRecCount) + " records but the file (" +
      std::to_string(fileSize) + " bytes, header " + std::to_string(pOut->uiHeaderSize) +
      ", record size " + std::to_string(pOut->uiRecordSize) + ") holds " + std::to_string(holds);
  if (pFind->Report(kDbfSubRecordCount, detail)) return false;
  pOut->ulRecCount = static_cast<uint32_t>(holds);
  return true;
}

// Warns about (or refuses) fields of one name; FieldIndex finds the first.
bool CheckDuplicateNames(const std::vector<DbfField>& fields, Findings* pFind) {
  for (size_t i = 1; i < fields.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (fields[i].name != fields[j].name) continue;
      if (pFind->Report(kDbfSubBadDescriptor, "fields " + std::to_string(j + 1) + " and " +
                                                  std::to_string(i + 1) + " are both named " +
                                                  fields[i].name)) {
        return false;
      }
      break;
    }
  }
  return true;
}

// Lays out the decoded fields and checks the record size of the header.
bool LayOutRecord(uint32_t uiStoredSize, DbfParsedHeader* pOut, Findings* pFind) {
  uint64_t offset = 1;
  for (DbfField& field : pOut->fields) {
    field.uiOffset = static_cast<uint32_t>(offset);
    offset += field.uiLen;
    pOut->fHasMemoFields = pOut->fHasMemoFields || field.cType == 'M';
  }
  if (offset > kDbfMaxRecordSize) {
    pFind->first = {kDbfSubRecordLength, "the fields add up to a record of " +
                                             std::to_string(offset) + " bytes, more than " +
                                             std::to_string(kDbfMaxRecordSize)};
    return false;
  }
  const uint32_t sum = static_cast<uint32_t>(offset);
  pOut->uiRecordSize = sum;
  if (uiStoredSize == sum) return true;
  if (pFind->Report(kDbfSubRecordLength, "the header's record size is " +
                                             std::to_string(uiStoredSize) +
                                             " but the fields add up to " + std::to_string(sum))) {
    return false;
  }
  pOut->uiRecordSize = std::max(uiStoredSize, sum);
  return true;
}

}  // namespace

bool IsSupportedVersion(uint8_t bVersion) {
  const uint8_t base = static_cast<uint8_t>(bVersion & ~kDbfVersionFlag);
  return base == kDbfVersionPlain || base == kDbfVersionMemo || base == kDbfVersionLevel4Memo ||
         bVersion == kDbfVersionLevel4;
}

std::string_view UnsupportedFamily(uint8_t bVersion) {
  switch (bVersion) {
    case 0x30:
    case 0x31:
    case 0x32:
      return "table with extended field types";
    case 0xF5:
      return "table with an .fpt memo file";
    case 0xFB:
      return "table of the early variant format";
    default:
      return "";
  }
}

DbtLayout MemoLayoutOfVersion(uint8_t bVersion) {
  const uint8_t base = static_cast<uint8_t>(bVersion & ~kDbfVersionFlag);
  return base == kDbfVersionLevel4Memo ? DbtLayout::kLengthPrefixed : DbtLayout::kEndMarked;
}

namespace {

// Level 7 tables share the version byte 0x04 but have a 68-byte prefix and
// 48-byte field descriptors: a header of 68 + 48n + 1 bytes ending in 0x0D
// (never 32 + 32m + 1 bytes long, the size of the layout read here).
bool HasLevel7Layout(std::span<const uint8_t> bytes, uint32_t uiHeaderSize) {
  constexpr uint32_t kPrefix7 = 68;
  constexpr uint32_t kDescriptor7 = 48;
  return bytes[kHdrVersion] == kDbfVersionLevel4 && uiHeaderSize > kPrefix7 + kDescriptor7 &&
         (uiHeaderSize - kPrefix7 - 1) % kDescriptor7 == 0 && uiHeaderSize <= bytes.size() &&
         bytes[uiHeaderSize - 1] == kDbfFieldTerminator;
}

// The refusal of a table of another family, or no problem.
DbfHeaderProblem CheckFamily(std::span<const uint8_t> bytes, uint32_t uiHeaderSize) {
  std::string_view family = UnsupportedFamily(bytes[kHdrVersion]);
  if (family.empty() && HasLevel7Layout(bytes, uiHeaderSize)) family = "level 7 table";
  if (family.empty()) return {};
  return {kDbfSubUnsupportedVersion,
          "not supported: " + std::string(family) + " (version " + Hex2(bytes[kHdrVersion]) + ")"};
}

}  // namespace

DbfHeaderProblem ParseHeader(std::span<const uint8_t> bytes, uint64_t fileSize, bool fLenient,
                             DbfParsedHeader* pOut, std::vector<std::string>* pWarnings) {
  Findings find{fLenient, pWarnings, {}};
  *pOut = DbfParsedHeader{};
  if (bytes.size() < kDbfPrefixSize || fileSize < kDbfPrefixSize) {
    return {kDbfSubShortHeader, "the file is " + std::to_string(fileSize) +
                                    " bytes long, shorter than the 32-byte table header"};
  }
  const uint32_t uiHeaderSize = GetU16Le(&bytes[kHdrHeaderSize]);
  const uint32_t uiStoredRecord = GetU16Le(&bytes[kHdrRecordSize]);
  if (DbfHeaderProblem other = CheckFamily(bytes, uiHeaderSize); other.uiSubCode != 0) return other;
  if (!IsSupportedVersion(bytes[kHdrVersion]) &&
      find.Report(kDbfSubVersion, "version byte " + Hex2(bytes[kHdrVersion]) +
                                      " at offset 0 is not one of a level 3 or 4 table "
                                      "(0x03, 0x83, 0x04 or 0x8B)")) {
    return find.first;
  }
  if (uiHeaderSize > fileSize) {
    return {kDbfSubShortHeader, "the header size is " + std::to_string(uiHeaderSize) +
                                    " bytes but the file is " + std::to_string(fileSize) +
                                    " bytes long"};
  }
  uint32_t term = 0;
  if (!LocateDescriptors(bytes, uiHeaderSize, &find, &term)) return find.first;
  pOut->uiHeaderSize = uiHeaderSize;
  if (term + 1 > uiHeaderSize) {
    if (find.Report(kDbfSubHeaderSize, "the header size is " + std::to_string(uiHeaderSize) +
                                           " but the field descriptors end at offset " +
                                           std::to_string(term + 1))) {
      return find.first;
    }
    pOut->uiHeaderSize = std::min<uint32_t>(term + 1, static_cast<uint32_t>(fileSize));
  }
  const uint32_t count = (term - kDbfPrefixSize) / kDbfDescriptorSize;
  for (uint32_t k = 0; k < count; ++k) {
    DbfField field;
    if (!DecodeDescriptor(&bytes[kDbfPrefixSize + k * kDbfDescriptorSize], k, &find, &field)) {
      return find.first;
    }
    if (field.uiLen != 0) pOut->fields.push_back(std::move(field));
  }
  if (pOut->fields.empty()) {
    return {kDbfSubBadDescriptor, "the header describes no field (descriptors end at offset " +
                                      std::to_string(term) + ")"};
  }
  if (!CheckDuplicateNames(pOut->fields, &find)) return find.first;
  if (!LayOutRecord(uiStoredRecord, pOut, &find)) return find.first;
  pOut->ulRecCount = GetU32Le(&bytes[kHdrRecCount]);
  if (!CheckRecordCount(fileSize, pOut, &find)) return find.first;
  return {};
}

uint32_t FieldsFromDefs(std::span<const DbfFieldDef> defs, std::vector<DbfField>* pFields,
                         std::string* pDetail) {
  pFields->clear();
  if (defs.empty() || defs.size() > kDbfMaxFields) {
    *pDetail = "a table needs 1 to " + std::to_string(kDbfMaxFields) + " fields, not " +
               std::to_string(defs.size());
    return kDbfSubFieldCount;
  }
  uint64_t offset = 1;
  for (size_t k = 0; k < defs.size(); ++k) {
    const DbfFieldDef& def = defs[k];
    const std::string where = "field " + std::to_string(k + 1) + " \"" + def.name + "\"";
    const bool fNameOk = !def.name.empty() && def.name.size() <= kDbfMaxNameLength &&
                         std::isalpha(static_cast<unsigned char>(def.name[0])) &&
                         std::all_of(def.name.begin(), def.name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                         });
    if (!fNameOk) {
      *pDetail = where + ": a name has 1 to 10 letters, digits or '_', a letter first";
      return kDbfSubFieldName;
    }
    for (size_t j = 0; j < k; ++j) {
      if (SameNameIgnoringCase(def.name, defs[j].name)) {
        *pDetail = where + ": the name is also that of field " + std::to_string(j + 1);
        return kDbfSubFieldDuplicate;
      }
    }
    DbfField field;
    field.name = UpperAscii(def.name);
    field.cType = static_cast<char>(std::toupper(static_cast<unsigned char>(def.cType)));
    field.cStoredType = field.cType;
    field.fRaw = false;
    field.uiLen = def.uiLen;
    field.uiDec = def.uiDec;
    if (!IsKnownType(field.cType)) {
      *pDetail = where + ": type '" + std::string(1, def.cType) + "' is not C N F D L M";
      return kDbfSubFieldType;
    }
    const uint32_t fixed = FixedWidth(field.cType);
    if (fixed != 0 && field.uiLen == 0) field.uiLen = fixed;
    const uint32_t maxLen = field.cType == 'C' ? kDbfMaxRecordSize - 1
                            : fixed != 0       ? fixed
                                               : kMaxNumberWidth;
    const uint32_t minLen = fixed != 0 ? fixed : 1;
    if (field.uiLen < minLen || field.uiLen > maxLen) {
      *pDetail = where + ": length " + std::to_string(field.uiLen) + " is not allowed for type " +
                 std::string(1, field.cType) + " (" + std::to_string(minLen) + " to " +
                 std::to_string(maxLen) + ")";
      return kDbfSubFieldLength;
    }
    const bool fNumeric = field.cType == 'N' || field.cType == 'F';
    const bool fDecOk = fNumeric ? field.uiDec == 0 || (field.uiDec <= kMaxDecimals &&
                                                        field.uiDec + 2 <= field.uiLen)
                                 : field.uiDec == 0;
    if (!fDecOk) {
      *pDetail = where + ": " + std::to_string(field.uiDec) + " decimals are not allowed in " +
                 (fNumeric ? "width " + std::to_string(field.uiLen) +
                                 " (at most the width - 2, and at most 15)"
                           : std::string("a field of type ") + field.cType);
      return kDbfSubFieldDecimals;
    }
    field.uiOffset = static_cast<uint32_t>(offset);
    offset += field.uiLen;
    if (offset > kDbfMaxRecordSize) {
      *pDetail = where + ": the record would be longer than " + std::to_string(kDbfMaxRecordSize) +
                 " bytes";
      return kDbfSubFieldCount;
    }
    pFields->push_back(std::move(field));
  }
  return 0;
}

void StampHeader(uint8_t* pPrefix, uint32_t ulRecCount) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  pPrefix[kHdrDate] = static_cast<uint8_t>(local.tm_year);  // years since 1900
  pPrefix[kHdrDate + 1] = static_cast<uint8_t>(local.tm_mon + 1);
  pPrefix[kHdrDate + 2] = static_cast<uint8_t>(local.tm_mday);
  PutU32Le(&pPrefix[kHdrRecCount], ulRecCount);
}

std::vector<uint8_t> BuildHeader(const std::vector<DbfField>& fields, uint8_t bVersion,
                                 uint8_t bLanguageDriver, uint32_t ulRecCount) {
  const uint32_t size =
      kDbfPrefixSize + static_cast<uint32_t>(fields.size()) * kDbfDescriptorSize + 1;
  std::vector<uint8_t> header(size, 0);
  uint32_t recordSize = 1;
  for (const DbfField& field : fields) recordSize += field.uiLen;
  header[kHdrVersion] = bVersion;
  StampHeader(header.data(), ulRecCount);
  PutU16Le(&header[kHdrHeaderSize], static_cast<uint16_t>(size));
  PutU16Le(&header[kHdrRecordSize], static_cast<uint16_t>(recordSize));
  header[kHdrLanguageDriver] = bLanguageDriver;
  for (size_t k = 0; k < fields.size(); ++k) {
    uint8_t* p = &header[kDbfPrefixSize + k * kDbfDescriptorSize];
    const DbfField& field = fields[k];
    std::memcpy(p, field.name.data(), std::min<size_t>(field.name.size(), kDbfMaxNameLength));
    p[kDescType] = static_cast<uint8_t>(field.cStoredType);
    p[kDescLength] = static_cast<uint8_t>(field.uiLen & 0xFF);
    p[kDescDecimals] =
        static_cast<uint8_t>(field.cStoredType == 'C' ? field.uiLen >> 8 : field.uiDec);
  }
  header[size - 1] = kDbfFieldTerminator;
  return header;
}

// ---- the table's side: reading the header from the file ----

uint32_t DbfTable::ReadHeader(int64_t fileSize) {
  const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(fileSize, kDbfMaxHeaderSize));
  std::vector<uint8_t> bytes(want);
  uint32_t got = 0;
  uint32_t status = ReadAt(0, bytes.data(), want, &got);
  if (status != 0) return status;
  bytes.resize(got);
  // Another process may append while the table opens. It writes a record
  // before it counts it, so a length measured after the header was read
  // always holds the records the header counts.
  if (options_.fShared) {
    const int64_t now = RtSeek(hTable_, 0, kSeekEnd);
    if (now > fileSize) fileSize = now;
  }
  DbfParsedHeader parsed;
  std::vector<std::string> found;
  const DbfHeaderProblem problem =
      ParseHeader(bytes, static_cast<uint64_t>(fileSize), options_.fLenient, &parsed, &found);
  for (std::string& text : found) Warn(path_ + ": " + text);
  if (problem.uiSubCode == kDbfSubUnsupportedVersion)
    return Fail(kDbfGenUnsupported, problem.uiSubCode, "open", problem.detail);
  if (problem.uiSubCode != 0)
    return Fail(kGenCorruption, problem.uiSubCode, "open", problem.detail);
  std::memcpy(abHeader_, bytes.data(), kDbfPrefixSize);
  fields_ = std::move(parsed.fields);
  uiHeaderSize_ = parsed.uiHeaderSize;
  uiRecordSize_ = parsed.uiRecordSize;
  ulRecCount_ = parsed.ulRecCount;
  PutU32Le(&abHeader_[kHdrRecCount], ulRecCount_);
  fHasMemoFields_ = parsed.fHasMemoFields;
  recordBuffer_.assign(uiRecordSize_, ' ');
  ForgetReadBuffer();
  heldBlocks_.Reset(uiRecordSize_);
  return 0;
}

}  // namespace quoril::host
