// The registry of live work areas and their aliases (see host/areas.h).
// Aliases are kept upper case; the runtime guarantees they are unique.
#include "host/areas.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quoril::host {

namespace {

struct AreaEntry {
  WorkArea* area;
  std::string alias;  // upper case
};

std::vector<AreaEntry>& Entries() {
  static std::vector<AreaEntry> entries;
  return entries;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

WorkArea* FindAreaByAlias(std::string_view alias) {
  std::string key = Upper(alias);
  for (const AreaEntry& e : Entries()) {
    if (e.alias == key) return e.area;
  }
  return nullptr;
}

std::string_view AliasOfArea(const WorkArea* area) {
  for (const AreaEntry& e : Entries()) {
    if (e.area == area) return e.alias;
  }
  return {};
}

void RegisterArea(WorkArea* area, std::string_view alias) {
  UnregisterArea(area);
  Entries().push_back(AreaEntry{area, Upper(alias)});
}

void UnregisterArea(WorkArea* area) {
  auto& entries = Entries();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [area](const AreaEntry& e) { return e.area == area; }),
                entries.end());
}

}  // namespace quoril::host
