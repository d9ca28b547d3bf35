// Which code page a table's bytes are in: the caller's choice, else a .cpg
// file beside the table (its text names the code page), else the header's
// language-driver byte (byte 29). The table reports the name in the host's
// form ("cp1252") and where it came from; the bytes are never converted
// here (host/codepage.* converts). Callers: DbfTable::Open and the tests.
#include <algorithm>
#include <cctype>

#include "abi/host_services.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"

namespace quoril::host {

namespace {

constexpr uint32_t kMaxCpgBytes = 64;  // a .cpg file holds one short name

struct LanguageDriver {
  uint8_t bDriver;
  const char* szCodePage;
};

// Language-driver bytes as the table writers of both families set them.
constexpr LanguageDriver kLanguageDrivers[] = {
    {0x01, "cp437"},   {0x02, "cp850"},  {0x03, "cp1252"}, {0x04, "cp10000"}, {0x08, "cp865"},
    {0x09, "cp437"},   {0x0A, "cp850"},  {0x0B, "cp437"},  {0x0D, "cp437"},   {0x0E, "cp850"},
    {0x0F, "cp437"},   {0x10, "cp850"},  {0x11, "cp437"},  {0x12, "cp850"},   {0x13, "cp932"},
    {0x14, "cp850"},   {0x15, "cp437"},  {0x16, "cp850"},  {0x17, "cp865"},   {0x18, "cp437"},
    {0x19, "cp437"},   {0x1A, "cp850"},  {0x1B, "cp437"},  {0x1C, "cp863"},   {0x1D, "cp850"},
    {0x1F, "cp852"},   {0x22, "cp852"},  {0x23, "cp852"},  {0x24, "cp860"},   {0x25, "cp850"},
    {0x26, "cp866"},   {0x37, "cp850"},  {0x40, "cp852"},  {0x4D, "cp936"},   {0x4E, "cp949"},
    {0x4F, "cp950"},   {0x50, "cp874"},  {0x57, "cp1252"}, {0x58, "cp1252"},  {0x59, "cp1252"},
    {0x64, "cp852"},   {0x65, "cp866"},  {0x66, "cp865"},  {0x67, "cp861"},   {0x6A, "cp737"},
    {0x6B, "cp857"},   {0x78, "cp950"},  {0x79, "cp949"},  {0x7A, "cp936"},   {0x7B, "cp932"},
    {0x7C, "cp874"},   {0x7D, "cp1255"}, {0x7E, "cp1256"}, {0x96, "cp10007"}, {0x97, "cp10029"},
    {0x98, "cp10006"}, {0xC8, "cp1250"}, {0xC9, "cp1251"}, {0xCA, "cp1254"},  {0xCB, "cp1253"},
    {0xCC, "cp1257"},
};

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

// text without the first prefix of prefixes it starts with, or text.
std::string_view DropPrefix(std::string_view text,
                            std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (text.substr(0, p.size()) == p) return text.substr(p.size());
  }
  return text;
}

}  // namespace

std::string CodePageFromLanguageDriver(uint8_t bDriver) {
  for (const LanguageDriver& d : kLanguageDrivers) {
    if (d.bDriver == bDriver) return d.szCodePage;
  }
  return "";
}

std::string CodePageFromName(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  const std::string name = LowerAscii(text.substr(begin, end - begin));
  if (name.empty()) return "";
  if (name == "utf-8" || name == "utf8") return "utf-8";
  std::string_view rest = DropPrefix(
      name, {"iso-8859-", "iso8859-", "iso_8859-", "iso8859_", "iso8859", "8859-", "8859"});
  if (rest != name && AllDigits(rest)) return "iso-8859-" + std::string(rest);
  rest = DropPrefix(name, {"windows-", "ansi ", "oem ", "cp-", "cp ", "cp", "ibm"});
  if (AllDigits(rest)) return "cp" + std::string(rest);
  return name;
}

void DbfTable::DetectCodePage() {
  codePage_ = DbfCodePage{};
  codePage_.bLanguageDriver = abHeader_[kHdrLanguageDriver];
  if (!options_.codePage.empty()) {
    codePage_.name = CodePageFromName(options_.codePage);
    codePage_.source = DbfCodePageSource::kCaller;
    return;
  }
  ErrorInfo info{};
  const int32_t hCpg = RtOpen(ReplaceExtension(path_, ".cpg").c_str(), nullptr,
                              kOpenReadOnly | kShareDenyNone, &info, nullptr);
  if (hCpg != -1) {
    char text[kMaxCpgBytes] = {};
    const uint32_t got = RtRead(hCpg, text, kMaxCpgBytes);
    RtClose(hCpg);
    codePage_.name = CodePageFromName(std::string_view(text, got));
    if (!codePage_.name.empty()) {
      codePage_.source = DbfCodePageSource::kCpgFile;
      return;
    }
  }
  codePage_.name = CodePageFromLanguageDriver(codePage_.bLanguageDriver);
  if (!codePage_.name.empty()) codePage_.source = DbfCodePageSource::kLanguageDriver;
}

}  // namespace quoril::host
