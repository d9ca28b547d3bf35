// quoril list: writes a table's records in the key order of one of its
// indexes (in record order without --index), within --top/--bottom, forward
// or with --reverse backward, those of --where only, at most --limit. The
// table and its indexes are opened
// shared and read-only; the index driver takes the index's read lock for
// each move, so list works beside programs that change the files.
//
// --where and --deleted hide|only are tested on each record of the walk, not
// left to the table's filter and the runtime's hiding: those pass over
// records inside a single move, where the walk's bound on a damaged index
// (Table::InOrder) cannot see them.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/key_order.h"
#include "cli/record_output.h"
#include "cli/where.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Writes the records of a table in the key order of an index: the first index
of --index, or the one --order names (its number in --index, or its name,
which is the file's base name unless the file names itself); without
--index, in record-number order. --top and
--bottom keep to the keys from one value to another (text shorter than the
key is a prefix: --top B --bottom B lists the keys that begin with B);
--reverse goes from the last key back to the first. --where EXPR lists only
the records for which the xBase condition holds; --limit N at most N.
Deleted records are marked in a DELETED column (* under DEL in the table
format); --deleted hide leaves them out, --deleted only lists only them.

Output as export writes it: CSV (the default; a header line RECNO,NAME,...),
one JSON array of objects with "RECNO", or an aligned table for reading.
--fields chooses the fields and their order. The table and its indexes are
opened shared and read-only.

Key values: text for a character key, a number for a numeric one, a date
(YYYYMMDD or YYYY-MM-DD) for a date key, T or F for a logical one.

Examples:
  quoril list people.dbf --format table

  quoril list people.dbf --index byname.ntx --format table

  quoril list people.dbf --index byname.ntx,bycity.ntx --order bycity --top Bern --bottom Bern

  quoril list people.dbf --index byamount.ntx --reverse --limit 10 --fields NAME,AMOUNT
)";

struct Args {
  std::string table;
  KeyOrderArgs order;
  bool reverse = false;
  uint64_t limit = 0;  // 0: every record
  std::string fields;
  std::string where;
  std::string format = "csv";
};

// Without --index the listing goes in record order, where key options mean nothing.
void CheckRecordOrder(const KeyOrderArgs& order) {
  if (!order.indexes.empty()) return;
  if (!order.order.empty() || order.top || order.bottom) ThrowUsage("--order, --top and --bottom need --index");
}

int Run(const Args& args, Context& context) {
  CheckRecordOrder(args.order);
  context.runtime.SetHideDeleted(false);
  OpenedTable opened = OpenInKeyOrder(context, args.table, args.order);
  quoril::Table& table = *opened.table;
  const RecordLayout layout(table, args.fields, context.options.deleted);
  std::unique_ptr<Condition> condition;
  condition = WhereCondition(context, table, opened.codec, args.where);
  RecordWriter writer(OutputFormatOf(args.format), layout.Columns(), stdout);
  std::vector<Cell> cells;
  uint64_t written = 0;
  for (quoril::Table& record : table.InOrder(args.reverse)) {
    if (args.limit != 0 && written == args.limit) break;
    if (!layout.Admits(record) || (condition && !condition->Holds())) continue;
    layout.Cells(record, opened.codec, {}, &cells);
    writer.Record(cells);
    ++written;
  }
  writer.Finish();
  layout.PrintNotes();
  return kExitOk;
}

}  // namespace

Command AddListCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub =
      AddSubcommand(app, "list", "write a table's records in record order or the key order of an index", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  AddKeyOrderOptions(sub, &args->order, true, true);
  sub->get_option("--index")->required(false)->description(
      "the index files, A.ntx[,B.ntx...]; the first one is followed (default: record order)");
  sub->add_flag("--reverse", args->reverse, "from the last key back to the first");
  sub->add_option("--limit", args->limit, "write at most this many records")->check(WholeNumber(1, std::numeric_limits<uint64_t>::max()));
  sub->add_option("--fields", args->fields, "the fields to write, F1,F2,... (default: all)");
  sub->add_option("--where,--filter", args->where, "write only the records for which this xBase condition holds");
  sub->add_option("--format", args->format, "csv (default), json or table")
      ->check(CLI::IsMember({"csv", "json", "table"}));
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
