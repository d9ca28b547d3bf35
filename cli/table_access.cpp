// Opening a command's table (table_access.h).
#include "cli/table_access.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

// Opening a table runs in two steps: OpenTable turns the global options into open flags and prints
// the warnings recorded by the runtime, then WithCodec pairs the table with a codec and notes
// where its name came from. The remaining functions settle file names, guard a replacement and
// attach index files. No state is kept between calls, and the returned OpenedTable owns the table.
OpenedTable WithCodec(Context& context, std::unique_ptr<quoril::Table> table) {
  std::string name = table->CodePage();
  std::string from = table->CodePageSource();
  if (!context.options.codePage.empty()) {
    name = context.options.codePage;
    from = "option";
  } else if (name.empty()) {
    name = kDefaultCodePage;
    from = "default";
  }
  // An unknown name throws here; the table is then destroyed with the parameter that owns it.
  TextCodec codec = TextCodec::ByName(name);
  return OpenedTable{std::move(table), codec, std::move(from)};
}

OpenedTable OpenTable(Context& context, const std::string& path, Access access) {
  const GlobalOptions& options = context.options;
  quoril::OpenOptions open;
  open.shared = options.shared;
  open.readOnly = options.readOnly || access == Access::kRead;
  open.lenient = options.lenient;
  open.codePage = options.codePage;
  std::unique_ptr<quoril::Table> table = context.runtime.Open(path, open);
  // Printed before WithCodec, which can throw, so an unknown code page does not hide them.
  PrintWarnings(context.runtime);
  return WithCodec(context, std::move(table));
}

std::string TableFilePath(const std::string& path) {
  const std::filesystem::path p(path);
  // "data" becomes "data.dbf" and "data.old" stays, but a name such as ".old" counts as having no
  // extension.
  return p.has_extension() ? path : path + ".dbf";
}

void CheckReplace(const std::string& path, bool force) {
  const std::string file = TableFilePath(path);
  if (!force && std::filesystem::exists(file)) {
    ThrowFailure(fmt::format("{} exists (--force replaces it)", file));
  }
}

void PrintWarnings(quoril::Runtime& runtime) {
  for (const std::string& warning : runtime.TakeWarnings()) {
    fmt::print(stderr, "quoril: warning: {}\n", warning);
  }
}

void OpenIndexes(quoril::Table& table, const std::string& list) {
  size_t start = 0;
  // With <=, a trailing comma yields one last empty piece, which is skipped like the one in
  // "a,,b".
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string path = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!path.empty()) table.OpenIndex(path);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

}  // namespace cli
