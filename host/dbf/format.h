// Internal declarations shared by the files of host/dbf: the table format's
// constants and its pure encoders and decoders. The byte layout itself is
// drawn once, in header.cpp. Nothing outside host/dbf and its tests includes
// this header; the public interface is table.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/dbf/table.h"

namespace quoril::host {

// ---- header.cpp: the table header ----
constexpr uint32_t kDbfPrefixSize = 32;      // fixed part of the header
constexpr uint32_t kDbfDescriptorSize = 32;  // one field descriptor
constexpr uint32_t kDbfFieldNameSize = 11;   // name bytes in a descriptor, zero-padded
constexpr uint32_t kDbfMaxNameLength = 10;   // characters of a field name
constexpr uint32_t kDbfMaxRecordSize = 65535;
constexpr uint32_t kDbfMaxHeaderSize = 65535;
constexpr uint32_t kDbfMaxFields = (kDbfMaxHeaderSize - kDbfPrefixSize - 1) / kDbfDescriptorSize;
constexpr uint8_t kDbfFieldTerminator = 0x0D;  // ends the field descriptors
constexpr uint8_t kDbfEofByte = 0x1A;          // follows the last record
constexpr uint8_t kDbfVersionPlain = 0x03;     // level 3 (and 4) table without memo file
constexpr uint8_t kDbfVersionMemo = 0x83;      // level 3 table with an end-marked .dbt (memo.h)
constexpr uint8_t kDbfVersionLevel4 = 0x04;    // level 4 table without memo file
constexpr uint8_t kDbfVersionLevel4Memo = 0x8B;  // level 4 table with a length-prefixed .dbt
constexpr uint8_t kDbfVersionFlag = 0x04;      // bit the index layer may add (legacy marking)
constexpr uint8_t kDbfDeletedFlag = '*';
constexpr uint8_t kDbfLiveFlag = ' ';

// Offsets in the 32-byte prefix (see the table in header.cpp).
constexpr uint32_t kHdrVersion = 0;
constexpr uint32_t kHdrDate = 1;
constexpr uint32_t kHdrRecCount = 4;
constexpr uint32_t kHdrHeaderSize = 8;
constexpr uint32_t kHdrRecordSize = 10;
constexpr uint32_t kHdrLanguageDriver = 29;

// True for 0x03, 0x83 and 0x8B, with or without kDbfVersionFlag, and 0x04.
bool IsSupportedVersion(uint8_t bVersion);
// The family of a table this layer refuses as another family's ("table
// with extended field types"), "" for any other version byte.
std::string_view UnsupportedFamily(uint8_t bVersion);

// The header as ParseHeader found it.
struct DbfParsedHeader {
  std::vector<DbfField> fields;
  uint32_t uiHeaderSize = 0;  // offset of record 1
  uint32_t uiRecordSize = 0;  // stride of the records (at least 1 + the fields' sum)
  uint32_t ulRecCount = 0;    // records to use (lenient: at most what the file holds)
  bool fHasMemoFields = false;
};

// A problem ParseHeader found: 0 for none, else a DbfSubCode with its detail.
struct DbfHeaderProblem {
  uint32_t uiSubCode = 0;
  std::string detail;
};

// Decodes a table header. bytes are the file's first bytes (the whole
// header when the file holds it; shorter files give fewer); fileSize is the
// file's length. Strict: the first problem is returned and *pOut is
// unspecified. Lenient: what can be read is used and each problem is
// appended to *pWarnings; a problem is returned only when nothing can be
// read (no fields, or a header that does not fit the file).
DbfHeaderProblem ParseHeader(std::span<const uint8_t> bytes, uint64_t fileSize, bool fLenient,
                             DbfParsedHeader* pOut, std::vector<std::string>* pWarnings);

// Validates field descriptions and lays them out (offsets from 1).
// Returns 0, or a kDbfSubField* subcode with *pDetail naming the field.
uint32_t FieldsFromDefs(std::span<const DbfFieldDef> defs, std::vector<DbfField>* pFields,
                         std::string* pDetail);

// The complete header (prefix, descriptors, terminator) of a new table,
// dated today, with ulRecCount records.
std::vector<uint8_t> BuildHeader(const std::vector<DbfField>& fields, uint8_t bVersion,
                                 uint8_t bLanguageDriver, uint32_t ulRecCount);

// Sets the last-update date (today, local time) and the record count of a
// 32-byte prefix.
void StampHeader(uint8_t* pPrefix, uint32_t ulRecCount);

// ---- record_io.cpp ----
// Words for an OS code that a failed write reports ("; no room: the disk is
// full or the file may grow no further"), "" for codes without words.
std::string DbfOsCauseText(uint32_t uiOsCode);

// ---- fields.cpp: value codecs ----
enum class DbfNumberText { kNumber, kBlank, kBad };
// Decodes number text: blanks around an optional sign, digits with an
// optional point and an optional exponent. Blanks (or NULs) only: kBlank.
DbfNumberText ParseNumberText(std::string_view raw, double* pValue);
// True for the overflow mark of a number field: asterisks, perhaps with
// blanks around them, which some programs also write for a null number.
bool IsNumberOverflowMark(std::string_view raw);

enum class DbfNumberFit { kFits, kTooWide, kNotFinite };
// Writes value right-aligned into pOut[0..uiWidth) with uiDec decimals,
// rounded half away from zero on its shortest decimal form. A leading zero
// is dropped when only that makes the value fit (".5" in width 2).
DbfNumberFit FormatNumberText(double value, uint32_t uiWidth, uint32_t uiDec, char* pOut);

// The bytes as a quoted, printable text for messages ("AB\x01").
std::string QuoteBytes(std::string_view raw);

// ---- codepage_detect.cpp ----
// The code page of a language-driver byte ("cp1252"), "" when unknown.
std::string CodePageFromLanguageDriver(uint8_t bDriver);
// A code page name in the host's form from a .cpg text or a caller's name:
// "1252", "CP1252", "windows-1252", "ANSI 1252" give "cp1252"; "UTF-8" gives
// "utf-8"; "ISO-8859-1", "88591" give "iso-8859-1". "" when empty.
std::string CodePageFromName(std::string_view text);

// ---- table.cpp ----
// path with its extension replaced by ext (with its dot), in the letter case
// of the path's extension (upper case when it has no lower-case letter).
std::string ReplaceExtension(const std::string& path, std::string_view ext);
// path with ".dbf" added when its last component has no extension.
std::string WithTableExtension(const std::string& path);

// ---- pack.cpp ----
// Test hook: Pack() calls _exit(0) right after the given step (1 new files
// complete and synced, 2 table renamed to its ready name, 3 memo renamed in
// place, 4 table renamed in place); 0 = never.
void DbfSetPackCrashPointForTest(uint32_t uiStep);

// ---- table_locks.cpp ----
// Tries RtLockRegion GetLockTries(0) times (at least once) in a row, without
// pausing, while another handle holds the range. Returns true when held; else
// *pOsCode is RtOsError() of the last try.
bool LockRegionWithTries(int32_t hFile, uint64_t ulOffset, uint64_t ulLength, uint32_t* pOsCode);

// ---- pack.cpp: writing a whole new table file (Pack, Sort) ----
// Writes a header, then records in large writes, then the 0x1A and the
// final record count. Errors go to *pError (general code returned). The
// handle stays open until Close or Release, so that the file keeps the
// create's exclusive share lock while it is renamed into place.
class DbfTableWriter {
 public:
  DbfTableWriter() = default;
  ~DbfTableWriter() { Close(); }
  DbfTableWriter(const DbfTableWriter&) = delete;
  DbfTableWriter& operator=(const DbfTableWriter&) = delete;

  // Creates path (replacing a file of that name) and writes header, the
  // complete header of the source table (its record count is rewritten).
  [[nodiscard]] uint32_t Create(const std::string& path, std::vector<uint8_t> header,
                                uint32_t uiRecordSize, HostError* pError);
  // Adds one record of uiRecordSize bytes.
  [[nodiscard]] uint32_t Add(const uint8_t* pRecord, HostError* pError);
  // Writes what is buffered, the 0x1A, the header with today's date and the
  // count of records added, and syncs the file.
  [[nodiscard]] uint32_t Finish(HostError* pError);
  // Hands the handle over (the writer forgets it); -1 when closed.
  int32_t Release();
  void Close();
  const std::string& Path() const { return path_; }

 private:
  uint32_t FlushBuffer(HostError* pError);
  uint32_t Fail(HostError* pError, std::string detail);

  int32_t hFile_ = -1;
  std::string path_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> pending_;  // records not yet written
  uint32_t uiRecordSize_ = 0;
  uint32_t ulCount_ = 0;
};

}  // namespace quoril::host
