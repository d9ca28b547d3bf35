// Host symbols: interned names, compared without regard to case.
//
// A symbol is a small number (1, 2, ...) naming one entry of a table that
// lives until process end; 0 is "no name". Names are kept upper-case (ASCII
// letters only; other bytes stay as they are), so RtSymbol("Name") and
// RtSymbol("NAME") are one symbol whose name is "NAME". A text that holds a
// directory separator ('/' or '\\') is a path, and paths name files on
// systems whose names have case: a path is interned exactly as written, so
// that its symbol's name still opens the file. A null or empty text gives 0:
// there is no symbol of the empty name, RtSymbolName(0) is null and
// RtSymbolValue(0) is the null string (data word 0). A path interned as a
// symbol comes back upper-case: fit for names and messages, not for opening
// the file again on a case-sensitive file system.
//
// Invariants:
//  (1) Each upper-case name has at most one symbol; symbol k names entry k-1.
//  (2) Entries are never removed or moved, so a name's text stays valid.
// Callers: the driver and the host runtime, one thread at a time.
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

constexpr size_t kFieldNameMax = 10;  // longest DBF field name

struct SymbolTable {
  std::deque<std::string> names;  // entry k-1 is the name of symbol k
  std::unordered_map<std::string_view, HostSymbol> index;  // views into names
};

// Never destroyed: symbols stay valid during static destruction too.
SymbolTable& Table() {
  static SymbolTable* table = new SymbolTable;
  return *table;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsPath(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

HostSymbol Intern(std::string_view text) {
  if (text.empty()) return 0;
  std::string name(text);
  if (!IsPath(text)) {
    for (char& c : name) c = Upper(c);
  }
  SymbolTable& table = Table();
  auto it = table.index.find(name);
  if (it != table.index.end()) return it->second;
  table.names.push_back(std::move(name));
  HostSymbol sym = table.names.size();
  table.index.emplace(table.names.back(), sym);
  return sym;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

extern "C" {

HostSymbol RtSymbol(const char* szName) {
  return szName == nullptr ? 0 : Intern(szName);
}

// Returns the name (upper case, or a path as written), valid until process end; null for 0 or an
// unknown symbol.
const char* RtSymbolName(HostSymbol sym) {
  const SymbolTable& table = Table();
  if (sym == 0 || sym > table.names.size()) return nullptr;
  return table.names[sym - 1].c_str();
}

// The data word of a string value of the name: the interned text itself,
// which is not an item (holding or releasing it does nothing) and lives
// until process end. 0 for no name.
uintptr_t RtSymbolValue(HostSymbol sym) {
  return reinterpret_cast<uintptr_t>(RtSymbolName(sym));
}

// The symbol of a field name: the first ten characters of szName, upper-case.
HostSymbol RtFieldSym(const char* szName) {
  if (szName == nullptr) return 0;
  std::string_view text(szName);
  return Intern(text.substr(0, kFieldNameMax));
}

// Nonzero when the uiLen characters of szText are exactly one bare name: an
// ASCII letter or underscore, then letters, digits and underscores. Blanks
// around the name are not allowed ("NAME " is not bare), nor is a zero byte.
int32_t RtIsIdentifier(const char* szText, uint32_t uiLen) {
  if (szText == nullptr || uiLen == 0 || !IsNameStart(szText[0])) return 0;
  for (uint32_t i = 1; i < uiLen; ++i) {
    if (!IsNamePart(szText[i])) return 0;
  }
  return 1;
}

}  // extern "C"

}  // namespace quoril::host
