// quoril seek: finds the record of a key in an index and writes it (with
// --all every record of that key, in key order). An exact seek that finds
// nothing, and a soft one that ends past the last key, exit 1. The table
// and its indexes are opened shared and read-only.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/key_order.h"
#include "cli/record_output.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Finds VALUE in the first index of --index and writes the record found, as
list writes records (CSV, JSON or a table). VALUE is of the index's key
type: text for a character key (shorter than the key it matches as a
prefix), a number for a numeric key, a date (YYYYMMDD or YYYY-MM-DD) for a
date key, T or F for a logical one; anything else is a usage error.

--soft goes to the first key above VALUE when none equals it; --last to the
last of the equal keys; --all writes every record whose key equals VALUE,
in key order. --keyno adds a KEYNO column: the record's position in the
index (1 for the first key). Nothing found (or, with --soft, nothing at or
above VALUE) is exit 1.

Examples:
  quoril seek people.dbf --index byname.ntx Miller --all --format table

  quoril seek people.dbf --index byborn.ntx 1970-01-31 --soft --keyno

  quoril seek people.dbf --index byamount.ntx 100 --last
)";

constexpr const char* kKeyNoKey = "KEYNO";

struct Args {
  std::string table;
  KeyOrderArgs order;
  std::string value;
  bool soft = false;
  bool last = false;
  bool all = false;
  bool keyNo = false;
  std::string fields;
  std::string format = "csv";
};

// Names only the first file of --index, the one that is searched: "a.ntx,b.ntx" gives "a.ntx".
// Without a comma, find returns npos and substr keeps the whole name.
[[noreturn]] void ThrowNothing(const Args& args) {
  ThrowNotFound(fmt::format("{}: no key {} '{}'", args.order.indexes.substr(0, args.order.indexes.find(',')),
                            args.soft ? "at or above" : "equals", args.value));
}

int Run(const Args& args, Context& context) {
  OpenedTable opened = OpenInKeyOrder(context, args.table, args.order);
  quoril::Table& table = *opened.table;
  // Converted only once the index is open, because the key's type decides how the text is read.
  const quoril::Value value = KeyValueOfText(table, opened.codec, args.value, "VALUE");
  std::vector<Column> extra;
  // The layout must know of this column before it is built. The write lambda adds its extra cell
  // under the same condition, which keeps cells and columns in step.
  if (args.keyNo) extra.push_back(NumberColumn(kKeyNoKey, table.RecCount()));
  const RecordLayout layout(table, args.fields, context.options.deleted, extra);
  // --all needs the first of the equal keys, so soft and last are masked here as well as excluded
  // when the options are parsed.
  const bool found = table.Seek(value, {.soft = args.soft && !args.all, .last = args.last && !args.all});
  // A soft seek may land on a higher key without an exact match, so only the end of the index
  // counts as nothing there. With keys 10 and 20, a soft 15 goes on with 20, while a soft 25 ends
  // at Eof and throws. This comes before the writer exists, so a failed seek writes no output.
  if ((!found && !args.soft) || table.Eof()) ThrowNothing(args);
  // Key numbers count from the first key of the index; with --all the
  // records follow one another from the one found.
  uint32_t keyNo = args.keyNo ? table.KeyNumber() : 0;
  RecordWriter writer(OutputFormatOf(args.format), layout.Columns(), stdout);
  std::vector<Cell> cells;
  // Captures keyNo by reference and advances it after each record: if the seek landed on key 7,
  // --all numbers its records 7, 8, 9. The cells vector is reused from one record to the next.
  auto write = [&](quoril::Table& record) {
    std::vector<Cell> own;
    if (args.keyNo) own.push_back(Cell{false, false, std::to_string(keyNo++)});
    layout.Cells(record, opened.codec, own, &cells);
    writer.Record(cells);
  };
  if (!args.all) {
    write(table);
  } else {
    // The same value as both bounds limits the walk to the keys equal to it. The starting key
    // number was taken above, while the table still stood on the record that Seek found.
    table.SetScope(value, value);
    for (quoril::Table& record : table.InOrder()) write(record);
  }
  writer.Finish();
  return kExitOk;
}

}  // namespace

Command AddSeekCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "seek", "find a key in an index and write its record", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("value", args->value, "the key value to find")->required();
  AddKeyOrderOptions(sub, &args->order, false, false);
  CLI::Option* soft = sub->add_flag("--soft", args->soft, "when no key equals VALUE, go to the first key above it");
  CLI::Option* last = sub->add_flag("--last", args->last, "go to the last of the equal keys");
  // CLI11 rejects --all together with --soft or --last while parsing, so Run never has to choose
  // between them.
  sub->add_flag("--all", args->all, "write every record whose key equals VALUE, in key order")
      ->excludes(soft)
      ->excludes(last);
  sub->add_flag("--keyno", args->keyNo, "add a KEYNO column: the record's position in the index");
  sub->add_option("--fields", args->fields, "the fields to write, F1,F2,... (default: all)");
  sub->add_option("--format", args->format, "csv (default), json or table")
      ->check(CLI::IsMember({"csv", "json", "table"}));
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
