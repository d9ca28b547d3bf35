// Parsing the virtual table's arguments (arguments.h).
#include "sqlite/arguments.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "api/quoril.h"
#include "sqlite/guard.h"

namespace qsql {

namespace {

// SQLite's own arguments before the module's: module, database, table.
constexpr int kFirstModuleArgument = 3;

// A name added here also needs its own branch in ParseModuleArguments, whose last else takes
// whatever remains as exclusive, and a place in the list written out in its error text.
const std::vector<std::string>& KnownNames() {
  static const std::vector<std::string> names = {"file", "indexes", "encoding", "deleted", "shared", "exclusive"};
  return names;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  // Blank text ends here; otherwise substr would be called with npos as its start and throw.
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  // The unsigned char parameter keeps bytes above 0x7F from reaching tolower as negative numbers,
  // which is undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool Flag(const std::string& name, const std::string& value) {
  if (value == "1" || Lower(value) == "true" || Lower(value) == "yes") return true;
  if (value == "0" || Lower(value) == "false" || Lower(value) == "no") return false;
  throw SqlError("quoril: " + name + "='" + value + "': give 1 or 0");
}

// Empty pieces are dropped, so "a.ntx, ,b.ntx," gives two items. Quotes inside the list are not
// interpreted, so a file name containing a comma cannot be given.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string item = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) items.push_back(std::move(item));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// The text of an argument value with its quotes removed (a doubled quote
// inside stands for one).
std::string Unquote(const std::string& value) {
  const std::string text = Trim(value);
  if (text.size() < 2) return text;
  const char quote = text.front();
  // Quotes come off only as a matching pair; a value with just an opening quote is kept whole.
  if ((quote != '\'' && quote != '"') || text.back() != quote) return text;
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    // For 'it''s' the first inner quote is copied and the second skipped, giving it's. The i + 2
    // bound keeps the closing quote from being taken as half of a pair.
    if (text[i] == quote && i + 2 < text.size() && text[i + 1] == quote) ++i;
  }
  return out;
}

}  // namespace

std::string DatabaseFolder(const char* mainFileName) {
  // An in-memory or temporary SQLite database has no file name; the empty folder then makes
  // ResolvePath return relative paths unchanged.
  if (mainFileName == nullptr || *mainFileName == '\0') return "";
  return std::filesystem::path(mainFileName).parent_path().string();
}

std::string ResolvePath(const std::string& path, const std::string& baseFolder) {
  const std::filesystem::path p(path);
  if (baseFolder.empty() || p.is_absolute()) return path;
  return (std::filesystem::path(baseFolder) / p).string();
}

ModuleArguments ParseModuleArguments(int argc, const char* const* argv, const std::string& baseFolder) {
  ModuleArguments args;
  std::vector<std::string> seen;
  bool shared = false;
  bool exclusive = false;
  std::string deleted = "show";
  for (int i = kFirstModuleArgument; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      throw SqlError("quoril: argument '" + Trim(argument) + "' is not NAME=VALUE (file='people.dbf')");
    }
    const std::string name = Lower(Trim(argument.substr(0, equals)));
    // Only the first '=' splits the argument, so a value may contain more of them.
    const std::string value = Unquote(argument.substr(equals + 1));
    if (std::find(KnownNames().begin(), KnownNames().end(), name) == KnownNames().end()) {
      const std::string near = quoril::NearestName(name, KnownNames());
      throw SqlError("quoril: unknown argument '" + name + "'" + (near.empty() ? "" : " (did you mean " + near + "?)") +
                     "; known: file, indexes, encoding, deleted, shared, exclusive");
    }
    // The name is already in lower case, so FILE= and file= count as the same argument.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      throw SqlError("quoril: argument '" + name + "' is given twice");
    }
    seen.push_back(name);
    if (name == "file") {
      args.file = value;
    } else if (name == "indexes") {
      args.indexes = SplitList(value);
    } else if (name == "encoding") {
      quoril::TextConverter known(value);  // an unknown code page is an Error that lists the known ones
      args.encoding = value;
    } else if (name == "deleted") {
      deleted = Lower(value);
      if (deleted != "show" && deleted != "hide") {
        throw SqlError("quoril: deleted='" + value + "': give 'show' or 'hide'");
      }
    } else if (name == "shared") {
      shared = Flag(name, value);
    } else {
      exclusive = Flag(name, value);
    }
  }
  // Checked after the loop because arguments may come in any sequence; an empty file='' is also
  // caught here.
  if (args.file.empty()) throw SqlError("quoril: no table given: add file='people.dbf'");
  if (shared && exclusive) throw SqlError("quoril: shared=1 and exclusive=1 exclude each other; give one");
  args.file = ResolvePath(args.file, baseFolder);
  for (std::string& index : args.indexes) index = ResolvePath(index, baseFolder);
  args.hideDeleted = deleted == "hide";
  // With neither flag the table is shared and read-only; shared=1 makes it shared and writable,
  // exclusive=1 unshared and writable. Giving shared=0 is therefore the same as leaving it out.
  args.shared = !exclusive;
  args.writable = shared || exclusive;
  return args;
}

}  // namespace qsql
