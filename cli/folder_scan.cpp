// The pairing of a folder's index files with its tables (folder_scan.h).
#include "cli/folder_scan.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "api/index_report.h"
#include "cli/errors.h"
#include "cli/text.h"

namespace cli {

namespace {

// Finds the tables and index files of one folder and works out which table each index belongs to,
// by evaluating the index's own key and FOR expressions against the tables that open. ScanFolder
// lists and sorts the files, opens the tables, hands each index to Pair and closes the tables
// before returning. Pair narrows the tables in steps: expressions that evaluate, then an equal key
// width, then the file name. An index that cannot be paired with a single table carries the reason
// in why and does not stop the scan.
constexpr std::string_view kIndexExtension = ".ntx";
constexpr std::string_view kTableExtension = ".dbf";

// How well a table fits an index's header.
enum class Fit {
  kNone,   // the key or the FOR condition does not evaluate against its fields
  kFits,   // both evaluate, the key to another width than the header's
  kWidth,  // both evaluate, the key to the header's width
};

bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // end.
  return text.size() >= end.size() && EqualsIgnoringCase(std::string_view(text).substr(text.size() - end.size()), end);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && EqualsIgnoringCase(std::string_view(text).substr(0, start.size()), start);
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// An evaluation error is the expected answer for a table that lacks the index's fields, so it
// becomes kNone and is not passed on.
Fit FitOf(quoril::Table& table, const quoril::IndexReport& header) {
  try {
    const quoril::Value key = table.Eval(header.keyExpr);
    if (!header.forExpr.empty()) {
      const quoril::Value::Kind kind = table.Eval(header.forExpr).kind;
      if (kind != quoril::Value::Kind::kLogical && kind != quoril::Value::Kind::kNull) return Fit::kNone;
    }
    return IndexKeyWidth(key) == header.keyLen ? Fit::kWidth : Fit::kFits;
  } catch (const quoril::Error&) {
    return Fit::kNone;
  }
}

struct OpenTable {
  // Points into FolderScan::tables, so that vector must not grow or be sorted while an OpenTable
  // refers to it.
  FolderTable* entry;
  std::unique_ptr<quoril::Table> table;  // null when it could not be opened
};

// "a.dbf, b.dbf and c.dbf"
std::string NameList(const std::vector<const OpenTable*>& tables) {
  std::string list;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) list += i + 1 == tables.size() ? " and " : ", ";
    list += tables[i]->entry->path;
  }
  return list;
}

// Those of candidates whose base name the index's name starts with, the
// longest such names only.
std::vector<const OpenTable*> ByName(const std::vector<const OpenTable*>& candidates, const std::string& index) {
  // For the index "orders_date.ntx", "order.dbf" is taken first with length 5, then "orders.dbf"
  // with length 6 clears it and stays alone. Names of equal length are all kept, so the result can
  // still hold several tables.
  std::vector<const OpenTable*> named;
  size_t longest = 0;
  for (const OpenTable* t : candidates) {
    const std::string base = BaseName(t->entry->path);
    if (!StartsWithIgnoringCase(BaseName(index), base) || base.size() < longest) continue;
    if (base.size() > longest) named.clear();
    longest = base.size();
    named.push_back(t);
  }
  return named;
}

// Pairs one index with a table of tables, or says why it could not.
void Pair(const std::vector<OpenTable>& tables, FolderIndex* index) {
  // Each way out either records the pair on both sides or sets why, so an index with an empty
  // table name has its reason in why.
  quoril::IndexReport header;
  try {
    header = quoril::InspectIndexFile(index->path, false);
  } catch (const quoril::Error& e) {
    index->why = e.what();
    return;
  }
  if (!header.headerReadable || header.keyExpr.empty()) {
    index->why = "its header holds no key expression: " +
                 (header.problems.empty() ? std::string("it is no index file") : header.problems.front());
    return;
  }
  std::vector<const OpenTable*> fitting, sameWidth;
  std::vector<std::string> unopened;
  for (const OpenTable& t : tables) {
    if (!t.table) {
      unopened.push_back(t.entry->path);
      continue;
    }
    const Fit fit = FitOf(*t.table, header);
    if (fit != Fit::kNone) fitting.push_back(&t);
    if (fit == Fit::kWidth) sameWidth.push_back(&t);
  }
  // The width is a preference, not a condition: when no table gives the header's width, all those
  // whose expressions evaluate stay in the running.
  std::vector<const OpenTable*> chosen = sameWidth.empty() ? fitting : sameWidth;
  if (chosen.size() > 1) {
    const std::vector<const OpenTable*> named = ByName(chosen, index->path);
    // When no table name begins the index's name, the candidates stay as they were and the index
    // is reported as ambiguous below.
    if (!named.empty()) chosen = named;
  }
  if (chosen.size() == 1) {
    index->table = chosen.front()->entry->path;
    chosen.front()->entry->indexes.push_back(index->path);
    return;
  }
  const std::string what = header.forExpr.empty()
                               ? fmt::format("its key '{}' fits", header.keyExpr)
                               : fmt::format("its key '{}' and FOR '{}' fit", header.keyExpr, header.forExpr);
  if (chosen.empty()) {
    index->why = fmt::format("{} no table of this folder", what);
    // The unopened tables are named because they were never tried, and one of them may be the
    // table sought: " (not opened: a.dbf, b.dbf)".
    for (size_t i = 0; i < unopened.size(); ++i) {
      index->why += fmt::format("{}{}", i == 0 ? " (not opened: " : ", ", unopened[i]);
    }
    if (!unopened.empty()) index->why += ")";
    return;
  }
  index->why = fmt::format("ambiguous: {} {} alike; check it with its table ('quoril check {} {}')", what,
                           NameList(chosen), chosen.front()->entry->path, index->path);
}

}  // namespace

// FitOf compares this with the key length in the index header. A text key counts in bytes as
// evaluated, and kinds without a case of their own use the length the value carries.
uint32_t IndexKeyWidth(const quoril::Value& key) {
  constexpr uint32_t kDateWidth = 8, kLogicalWidth = 1;
  switch (key.kind) {
    case quoril::Value::Kind::kText: return static_cast<uint32_t>(key.text.size());
    case quoril::Value::Kind::kDate: return kDateWidth;
    case quoril::Value::Kind::kLogical: return kLogicalWidth;
    default: return key.length;
  }
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  // A directory named like a table or an index file does not count as a folder, and a path that
  // cannot be examined gives false.
  return std::filesystem::is_directory(path, error) && !EndsWithIgnoringCase(path, kTableExtension) &&
         !EndsWithIgnoringCase(path, kIndexExtension);
}

bool HasTableExtension(const std::string& path) { return EndsWithIgnoringCase(path, kTableExtension); }

FolderScan ScanFolder(Context& context, const std::string& folder) {
  FolderScan scan;
  const bool here = folder == "." || folder == "./";
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  // Failures to open the folder and to step through it both land in error and end the loop; the
  // check after it tells them from a normal end.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code kindError;
    // Subfolders are not entered. An entry whose kind cannot be read is not taken for a directory
    // and goes on to the extension tests.
    if (it->is_directory(kindError)) continue;
    // Paths as the user would write them: "people.dbf" in the current folder.
    const std::filesystem::path name = it->path().filename();
    const std::string path = here ? name.string() : (std::filesystem::path(folder) / name).string();
    if (EndsWithIgnoringCase(path, kTableExtension)) scan.tables.push_back(FolderTable{path, {}, ""});
    if (EndsWithIgnoringCase(path, kIndexExtension)) scan.indexes.push_back(FolderIndex{path, "", ""});
  }
  if (error) ThrowFailure(fmt::format("{}: the folder cannot be read: {}", folder, error.message()));
  if (scan.tables.empty() && scan.indexes.empty()) {
    ThrowNotFound(fmt::format("{}: no tables (.dbf) or index files (.ntx) in this folder", folder));
  }
  // A directory lists its entries in no particular order. Sorting makes the result repeatable, and
  // it must come before the loop below takes pointers to the entries.
  std::sort(scan.tables.begin(), scan.tables.end(),
            [](const FolderTable& a, const FolderTable& b) { return a.path < b.path; });
  std::sort(scan.indexes.begin(), scan.indexes.end(),
            [](const FolderIndex& a, const FolderIndex& b) { return a.path < b.path; });

  quoril::OpenOptions open;
  open.shared = true;
  open.readOnly = true;
  open.lenient = true;
  open.codePage = context.options.codePage;
  std::vector<OpenTable> tables;
  for (FolderTable& t : scan.tables) {
    // Added with a null table before the open is tried, so a table that fails to open stays in the
    // list and Pair can name it.
    tables.push_back(OpenTable{&t, nullptr});
    try {
      tables.back().table = context.runtime.Open(t.path, open);
    } catch (const quoril::Error& e) {
      t.openError = e.what();
    }
  }
  // Pairing waits until the open has been tried on every table, since one index may fit several.
  for (FolderIndex& index : scan.indexes) Pair(tables, &index);
  for (OpenTable& t : tables) {
    if (t.table) t.table->Close();
  }
  (void)context.runtime.TakeWarnings();  // the commands open the tables again and say what they find
  return scan;
}

}  // namespace cli
