// quoril stat: what a table's header says about it.
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/json.h"
#include "cli/table_access.h"

namespace cli {

namespace {

// Opens one table for reading and prints what its getters report, either as a single line of JSON
// or as aligned text. Run picks the printer from the --json flag, and both printers take the same
// OpenedTable: the table gives the counts, sizes and fields, while the codec and codePageFrom
// beside it give the code page and its source.
constexpr const char* kUsage = R"(Describes a table: its record count, record and header sizes, the date of
its last update, its code page and where that came from (header: the
language-driver byte; cpg: a .cpg file; option: --codepage; default: CP1252
when nothing names one), its memo file and its fields.

Example:
  quoril stat people.dbf --json
)";

struct Args {
  std::string table;
  bool json = false;
};

// JsonObject writes objects only, so the array's brackets and commas are added here; a table
// without fields gives []. The caller passes the result to Raw, because String would escape it
// into a string literal.
std::string FieldsJson(const std::vector<quoril::FieldInfo>& fields) {
  std::string json = "[";
  for (size_t i = 0; i < fields.size(); ++i) {
    const quoril::FieldInfo& f = fields[i];
    if (i > 0) json += ",";
    // The temporary object lives to the end of the statement, so the references its methods return
    // stay valid through the chain. The type is one char and is widened to a string: 'C' is
    // written as "C", not as a number.
    json += JsonObject()
                .String("name", f.name)
                .String("type", std::string(1, f.type))
                .Number("length", f.length)
                .Number("decimals", f.decimals)
                .Text();
  }
  return json + "]";
}

void PrintJson(const OpenedTable& opened) {
  const quoril::Table& table = *opened.table;
  const std::string memo = table.MemoPath();
  JsonObject object;
  // An empty memo path means no memo file and becomes a bare null through Raw; a real path has to
  // go through JsonString first, since Raw adds no quotes.
  object.String("table", table.Path())
      .Number("records", table.RecCount())
      .Number("recordSize", table.RecordSize())
      .Number("headerSize", table.HeaderSize())
      .String("lastUpdate", table.LastUpdate())
      .String("codePage", opened.codec.Name())
      .String("codePageSource", opened.codePageFrom)
      .Raw("memoFile", memo.empty() ? "null" : JsonString(memo))
      .Raw("fields", FieldsJson(table.Fields()));
  fmt::print("{}\n", object.Text());
}

void PrintText(const OpenedTable& opened) {
  const quoril::Table& table = *opened.table;
  const std::string memo = table.MemoPath();
  fmt::print("table:        {}\n", table.Path());
  fmt::print("records:      {}\n", table.RecCount());
  fmt::print("record size:  {} bytes\n", table.RecordSize());
  fmt::print("header size:  {} bytes\n", table.HeaderSize());
  fmt::print("last update:  {}\n", table.LastUpdate());
  fmt::print("code page:    {} ({})\n", opened.codec.Name(), opened.codePageFrom);
  fmt::print("memo file:    {}\n", memo.empty() ? "none" : memo);
  fmt::print("fields:\n");
  for (const quoril::FieldInfo& f : table.Fields()) {
    // NAME of type C, length 20 is padded to ten columns, then the length is right-aligned in
    // five. A name over ten characters is not cut; it pushes the rest of its line to the right.
    fmt::print("  {:<10}  {}  {:>5}  {}\n", f.name, f.type, f.length, f.decimals);
  }
}

int Run(const Args& args, Context& context) {
  // Held until the printer returns, because both printers only borrow the table through a
  // reference.
  const OpenedTable opened = OpenTable(context, args.table, Access::kRead);
  if (args.json) {
    PrintJson(opened);
  } else {
    PrintText(opened);
  }
  return kExitOk;
}

}  // namespace

Command AddStatCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = app.add_subcommand("stat", "describe a table");
  sub->footer(kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_flag("--json", args->json, "write one JSON object");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
