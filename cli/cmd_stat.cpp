// quoril stat: what a table's header says about it, how many of its
// records are deleted (a walk of every record), and the lock protocol of
// each index of --index; for a folder, that of each of its tables with the
// index files that belong to it (cli/folder_scan.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/folder_scan.h"
#include "cli/json.h"
#include "cli/table_access.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Describes a table: its record count and how many of the records are marked
deleted, record and header sizes, the date of its last update, its code page
and where that came from (header: the language-driver byte; cpg: a .cpg
file; option: --codepage; default: CP1252 when nothing names one), the
language-driver byte itself, its memo file and its fields. With --index,
each index file and the lock protocol that programs sharing it use: "many
readers" (readers share the index, one writer at a time) or "exclusive"
(one program at a time reads or writes it). The table is opened shared and
read-only. The JSON keys are snake_case: table, records, deleted,
record_size, header_size, last_update, code_page, code_page_source,
language_driver, memo_file, fields (name, type, length, decimals), and with
--index: indexes (file, lock_protocol).

A folder instead of the table describes each of its tables (.dbf) with the
index files (.ntx) that belong to it (an "indexes" line; the JSON key
indexes), as 'check FOLDER' pairs them, then the index files that belong to
none, with why. With --json: one object, tables (the objects above) and
unpaired (path, words). A table that cannot be opened is said on stderr and
the others are still described.

Examples:
  quoril stat people.dbf

  quoril stat people.dbf --index byname.ntx,bycity.ntx

  quoril stat people.dbf --json

  quoril stat data/
)";

struct Args {
  std::string table;
  // Used only when the target is a single table; for a folder, the pairing comes from ScanFolder
  // instead.
  std::string indexes;
  bool json = false;
};

// What stat finds beyond the header.
struct Counts {
  std::optional<uint64_t> deleted;  // none: the records could not be read
  std::string unreadable;           // why not
  std::vector<quoril::OrderDescription> indexes;
};

// The records of a damaged table may not all be readable: stat still says
// what the header says, and why it cannot count.
Counts CountTable(quoril::Table& table) {
  Counts counts;
  // Orders are numbered from 1. Their descriptions are copied into counts first, because the
  // indexes are closed on the next line.
  for (uint32_t n = 1; n <= table.IndexCount(); ++n) counts.indexes.push_back(table.OrderInfo(n));
  table.CloseIndexes();  // the walk below goes in record order
  uint64_t deleted = 0;
  try {
    // Counts in a local that reaches counts.deleted only after the whole walk. If record 50 of 100
    // cannot be read, the result is "no count" with a reason, not the partial number found so far.
    for (table.GoTop(); !table.Eof(); table.Skip(1)) deleted += table.Deleted() ? 1 : 0;
    counts.deleted = deleted;
  } catch (const quoril::Error& e) {
    counts.unreadable = e.what();
  }
  return counts;
}

const char* Protocol(const quoril::OrderDescription& order) {
  return order.multiReader ? "many readers" : "exclusive";
}

// Gives "[]" for an empty list; a comma goes before each element but the first.
std::string IndexesJson(const std::vector<quoril::OrderDescription>& indexes) {
  std::string json = "[";
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (i > 0) json += ",";
    json += JsonObject().String("file", indexes[i].file).String("lock_protocol", Protocol(indexes[i])).Text();
  }
  return json + "]";
}

// A field's type is a single character, so it is turned into a one-character string for JSON.
std::string FieldsJson(const std::vector<quoril::FieldInfo>& fields) {
  std::string json = "[";
  for (size_t i = 0; i < fields.size(); ++i) {
    const quoril::FieldInfo& f = fields[i];
    if (i > 0) json += ",";
    json += JsonObject()
                .String("name", f.name)
                .String("type", std::string(1, f.type))
                .Number("length", f.length)
                .Number("decimals", f.decimals)
                .Text();
  }
  return json + "]";
}

// Returns the object rather than its text, so that RunFolder can still add the index files of the
// table to it. A deleted count that could not be made, and a missing memo file, are written as
// null, so both keys are present in every object.
JsonObject TableJson(const OpenedTable& opened, const Counts& counts) {
  const quoril::Table& table = *opened.table;
  const std::string memo = table.MemoPath();
  JsonObject object;
  object.String("table", table.Path())
      .Number("records", table.RecCount())
      .Raw("deleted", counts.deleted ? std::to_string(*counts.deleted) : "null")
      .Number("record_size", table.RecordSize())
      .Number("header_size", table.HeaderSize())
      .String("last_update", table.LastUpdate())
      .String("code_page", opened.codec.Name())
      .String("code_page_source", opened.codePageFrom)
      .Number("language_driver", table.LanguageDriver())
      .Raw("memo_file", memo.empty() ? "null" : JsonString(memo))
      .Raw("fields", FieldsJson(table.Fields()));
  // Left out when no index was opened. RunFolder opens tables without their indexes, so this stays
  // off there and the "indexes" key it adds is the only one in the object.
  if (!counts.indexes.empty()) object.Raw("indexes", IndexesJson(counts.indexes));
  return object;
}

// Pads the label with its colon to 17 characters, which lines the values up. The longest label
// used here, "language driver:", takes 16 and leaves one space; a longer one would push its value
// out of the column.
void Line(std::string_view label, std::string_view value) {
  fmt::print("{:<17}{}\n", fmt::format("{}:", label), value);
}

void PrintText(const OpenedTable& opened, const Counts& counts) {
  const quoril::Table& table = *opened.table;
  const std::string memo = table.MemoPath();
  Line("table", table.Path());
  Line("records", std::to_string(table.RecCount()));
  Line("deleted", counts.deleted ? std::to_string(*counts.deleted) : "unknown (" + counts.unreadable + ")");
  Line("record size", fmt::format("{} bytes", table.RecordSize()));
  Line("header size", fmt::format("{} bytes", table.HeaderSize()));
  Line("last update", table.LastUpdate());
  Line("code page", fmt::format("{} ({})", opened.codec.Name(), opened.codePageFrom));
  Line("language driver", fmt::format("0x{:02X}", table.LanguageDriver()));
  Line("memo file", memo.empty() ? "none" : memo);
  fmt::print("fields:\n");
  for (const quoril::FieldInfo& f : table.Fields()) {
    fmt::print("  {:<10}  {}  {:>5}  {}\n", f.name, f.type, f.length, f.decimals);
  }
  // Also the way out for a table of a folder, whose index files RunFolder prints on a line of
  // their own.
  if (counts.indexes.empty()) return;
  fmt::print("indexes:\n");
  for (const quoril::OrderDescription& order : counts.indexes) {
    fmt::print("  {}  lock protocol: {}\n", order.file, Protocol(order));
  }
}

// For lists of plain strings; each is quoted by JsonString, and an empty list gives "[]".
std::string JsonList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (size_t i = 0; i < items.size(); ++i) json += (i > 0 ? "," : "") + JsonString(items[i]);
  return json + "]";
}

// Every table of a folder with the index files that belong to it, then the
// index files that belong to none. A table that cannot be opened is said on
// stderr and the others are still described; the exit code is the worst.
int RunFolder(const Args& args, Context& context) {
  const FolderScan scan = ScanFolder(context, args.table);
  if (scan.tables.empty()) ThrowNotFound(fmt::format("{}: no tables (.dbf) in this folder", args.table));
  int exit = kExitOk;
  // Starts with the bracket, so a size above 1 means that an object has been added and the next
  // one needs a comma.
  std::string tables = "[";
  // True until a table has been printed as text. It decides the blank line between tables and the
  // one before the list of unpaired index files.
  bool first = true;
  for (const FolderTable& t : scan.tables) {
    // The try covers one table, so an error in it is reported and the loop goes on with the next.
    try {
      const OpenedTable opened = OpenTable(context, t.path, Access::kRead);
      const Counts counts = CountTable(*opened.table);
      if (args.json) {
        // The right side is built completely before it is appended. If describing the table
        // throws, tables keeps its earlier content and no stray comma is left in the JSON.
        tables += (tables.size() > 1 ? "," : "") +
                  TableJson(opened, counts).Raw("indexes", JsonList(t.indexes)).Text();
        continue;
      }
      // Reached only after the table was opened and counted, so one that fails to open leaves no
      // blank line behind.
      if (!first) fmt::print("\n");
      first = false;
      PrintText(opened, counts);
      std::string names;
      for (const std::string& index : t.indexes) names += (names.empty() ? "" : ", ") + index;
      Line("indexes", names.empty() ? "none" : names);
    } catch (const quoril::Error& e) {
      PrintMessage(e.what());
      // The highest code wins: after a 3, a later 1 leaves the result at 3.
      exit = std::max(exit, static_cast<int>(ExitCodeOf(e)));
    } catch (const CommandError& e) {
      PrintMessage(e.what());
      exit = std::max(exit, static_cast<int>(e.Code()));
    }
  }
  const TextCodec codec(context.options.codePage);
  std::string unpaired = "[";
  for (const FolderIndex& index : scan.indexes) {
    // An index that names a table belongs to it and is not listed here.
    if (!index.table.empty()) continue;
    // The heading is printed once, before the first unpaired index, while the string below still
    // holds only its bracket. That is why the string is built in text mode too, although only
    // --json prints it.
    if (!args.json && unpaired.size() == 1) fmt::print("{}indexes of no table:\n", first ? "" : "\n");
    if (!args.json) fmt::print("  {}: {}\n", index.path, codec.ToUtf8(index.why));
    unpaired += (unpaired.size() > 1 ? "," : "") +
                JsonObject().String("path", index.path).String("words", codec.ToUtf8(index.why)).Text();
  }
  // Printed in one piece after the loops, so standard output holds a single JSON object even when
  // some tables failed.
  if (args.json) fmt::print("{}\n", JsonObject().Raw("tables", tables + "]").Raw("unpaired", unpaired + "]").Text());
  return exit;
}

int Run(const Args& args, Context& context) {
  // Set before any table is opened, for a single table and a folder alike. CountTable has to visit
  // the deleted records to count them; a walk that passed over them would find 0, whatever
  // --deleted says.
  context.runtime.SetHideDeleted(false);
  // Decided before OpenTable, since a folder is not itself a table to open.
  if (IsFolder(args.table)) return RunFolder(args, context);
  const OpenedTable opened = OpenTable(context, args.table, Access::kRead);
  OpenIndexes(*opened.table, args.indexes);
  const Counts counts = CountTable(*opened.table);
  if (args.json) {
    fmt::print("{}\n", TableJson(opened, counts).Text());
  } else {
    PrintText(opened, counts);
  }
  return kExitOk;
}

}  // namespace

Command AddStatCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "stat", "describe a table", kUsage);
  sub->add_option("table", args->table, "the table file, or a folder of tables and index files")->required();
  sub->add_option("--index", args->indexes, "index files to describe too, A.ntx,B.ntx,...");
  sub->add_flag("--json", args->json, "write one JSON object");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
