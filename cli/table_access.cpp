// Opening a command's table and indexes (table_access.h).
#include "cli/table_access.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

// The message of a file that another program holds: what to do about it
// depends on whether this command asked to share it.
[[noreturn]] void ThrowInUse(const std::string& file, bool shared) {
  if (shared) {
    ThrowFailure(fmt::format("{} is open in another program without sharing; close it there, or open "
                             "it there shared, and try again",
                             file));
  }
  ThrowFailure(fmt::format("{} is open in another program; close it there, or give --shared to change "
                           "it while that program shares it",
                           file));
}

// Runs open and lets every exception pass unchanged except an Error of kind kInUse, which leaves
// as the plain message of ThrowInUse. Nothing is returned, so a caller's lambda stores its result
// through a captured reference.
template <class Fn>
void WithInUseMessage(const std::string& file, bool shared, Fn&& open) {
  try {
    open();
  } catch (const quoril::Error& e) {
    if (e.Kind() != quoril::ErrorKind::kInUse) throw;
    // The file named in the error comes first, since it may differ from the one the caller asked
    // for; the caller's name only fills in when the error names none.
    ThrowInUse(e.FileName().empty() ? file : e.FileName(), shared);
  }
}

}  // namespace

OpenedTable WithCodec(Context& context, std::unique_ptr<quoril::Table> table) {
  std::string name = table->CodePage();
  std::string from = table->CodePageSource();
  // The option is tested first, so it outranks the code page the table names: a table naming cp850
  // opened with --codepage cp1252 gets a cp1252 codec and the origin "option".
  if (!context.options.codePage.empty()) {
    name = context.options.codePage;
    from = "option";
  } else if (name.empty()) {
    name = kDefaultCodePage;
    from = "default";
  }
  TextCodec codec(name);
  return OpenedTable{std::move(table), codec, std::move(from)};
}

OpenedTable OpenTable(Context& context, const std::string& path, Access access) {
  const GlobalOptions& options = context.options;
  if (access == Access::kWrite && options.readOnly) {
    ThrowUsage(fmt::format("--readonly: '{}' changes the table", context.command));
  }
  quoril::OpenOptions open;
  // A read looks only at --exclusive and a write only at --shared; the other option has no effect
  // on this choice.
  open.shared = access == Access::kRead ? !options.exclusive : options.shared;
  open.readOnly = access == Access::kRead;
  open.lenient = options.lenient;
  open.codePage = options.codePage;
  std::unique_ptr<quoril::Table> table;
  WithInUseMessage(TableFilePath(path), open.shared, [&] { table = context.runtime.Open(path, open); });
  // Reached only when the open succeeded, because a failed one leaves through the exception above.
  PrintWarnings(context.runtime);
  return WithCodec(context, std::move(table));
}

std::string TableFilePath(const std::string& path) {
  const std::filesystem::path p(path);
  // Only the last component counts: data.v1/cust becomes data.v1/cust.dbf, while cust.old stays as
  // it is.
  return p.has_extension() ? path : path + ".dbf";
}

void CheckReplace(const std::string& path, bool force) {
  const std::string file = TableFilePath(path);
  // The test is on the name with its extension added, so "cust" is refused when cust.dbf exists.
  if (!force && std::filesystem::exists(file)) {
    ThrowUsage(fmt::format("{} exists (--force replaces it)", file));
  }
}

void PrintWarnings(quoril::Runtime& runtime) {
  for (const std::string& warning : runtime.TakeWarnings()) {
    PrintMessage("warning: " + warning);
  }
}

std::vector<std::string> IndexList(const std::string& list) {
  std::vector<std::string> files;
  size_t start = 0;
  // start may equal the size after a trailing comma: "a.ntx," gives "a.ntx", then one more pass
  // with an empty name, which is dropped. An empty list takes a single pass and returns no files.
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    std::string path = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!path.empty()) files.push_back(std::move(path));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return files;
}

void OpenIndexes(quoril::Table& table, const std::string& list) {
  for (const std::string& path : IndexList(list)) {
    // The list's order is the order of opening, which matters because moves follow the first
    // index. The first failure ends the loop.
    WithInUseMessage(path, table.Shared(), [&] { table.OpenIndex(path); });
  }
}

}  // namespace cli
