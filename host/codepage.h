// Code pages of DBF tables: names, the language-driver byte of the table
// header, conversion between a code page and UTF-8, and the OEM <-> ANSI
// byte conversion pairs behind RtStringConvert / RtStringConvertBack.
//
// The tables (host/codepage_tables.cpp) come from Python's codecs through
// scripts/gen_codepages.py. ASCII (0x00-0x7F) is the same in every code page
// here, so keys made of ASCII text never change under a conversion.
//
// Invariants:
//  (1) Decoding never fails: each byte of each code page has a code point.
//  (2) Encoding never substitutes: a character without a byte fails.
//  (3) Each conversion pair is a bijection on the 256 byte values and its
//      Back undoes it: ConvertBack(Convert(x)) == x for every byte.
// Callers: the host runtime, the CLI and the C conversion services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quoril::host {

enum class CodePage : uint8_t {
  kNone = 0,  // unknown or not given
  kCp437,
  kCp850,
  kCp852,
  kCp865,
  kCp866,
  kCp1250,
  kCp1251,
  kCp1252,
  kLatin1,  // ISO-8859-1
};

// The code page of a name, regardless of case, '-' and '_': "cp437", "437",
// "ibm437", "CP1252", "1252", "windows-1252", "latin1", "iso-8859-1", ...
// kNone for a name it does not know.
CodePage CodePageByName(std::string_view name);

// The canonical name ("CP437", ..., "ISO-8859-1"); "none" for kNone.
// The text is static.
const char* CodePageName(CodePage page);

// Language-driver bytes (DBF header byte 29) and their code pages:
//   0x01 0x09 0x0B 0x0D 0x0F 0x11 0x15 0x18 0x19 0x1B  CP437
//   0x02 0x0A 0x0E 0x10 0x12 0x14 0x16 0x1A 0x1D 0x25 0x37  CP850
//   0x1F 0x22 0x23 0x40 0x64  CP852
//   0x08 0x17 0x66  CP865
//   0x26 0x65  CP866
//   0xC8  CP1250      0xC9  CP1251      0x03 0x57 0x58 0x59  CP1252
// Every other byte (0 included) gives kNone.
CodePage CodePageOfLanguageDriver(uint8_t uiDriver);

// The byte to write in a new table of that code page: CP437 0x01, CP850
// 0x02, CP1252 0x03, CP852 0x64, CP866 0x65, CP865 0x66, CP1250 0xC8,
// CP1251 0xC9. ISO-8859-1 has no language driver, and it and kNone give 0.
uint8_t LanguageDriverOfCodePage(CodePage page);

// The UTF-8 text of bytes in a code page. REQUIRES: page != kNone.
std::string DecodeToUtf8(CodePage page, std::string_view bytes);

// The outcome of EncodeFromUtf8.
struct EncodeResult {
  static constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;  // cBad of a malformed input

  bool fOk = true;          // every character had a byte
  std::string bytes;        // the encoded text (what came before the failure when !fOk)
  size_t uiBadOffset = 0;   // when !fOk: byte offset in the input of the failing character
  char32_t cBad = 0;        // when !fOk: that character, or kInvalidUtf8
};

// The bytes of UTF-8 text in a code page. Fails (fOk false) at the first
// character that the code page lacks or at malformed UTF-8; never
// substitutes. REQUIRES: page != kNone.
EncodeResult EncodeFromUtf8(CodePage page, std::string_view utf8);

// The byte conversion pair that RtStringConvert (OEM -> ANSI) and
// RtStringConvertBack (ANSI -> OEM) apply; chosen in host/settings.h.
enum class ConversionPair : uint8_t {
  kIdentity = 0,  // bytes stay as they are
  kCp437ToCp1252,
  kCp850ToCp1252,
};

// The byte that Convert (fBack false) or ConvertBack (fBack true) of the
// pair gives for uiByte. A character present in both code pages keeps its
// meaning; the bytes left over on each side are paired in ascending order.
uint8_t ConvertByte(ConversionPair pair, bool fBack, uint8_t uiByte);

}  // namespace quoril::host
