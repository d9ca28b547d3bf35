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

#include <fmt/format.h>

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

The index driver takes the index's read lock for each move, so a listing of
a table that another program changes meanwhile may meet a record twice or
miss one whose key moved. --consistent holds the read lock of the index
listed from its first record to its last: the listing is then a snapshot of
the key order, and the programs that change keys of the index wait until it
ends (each up to its own lock timeout; keep such listings short on a busy
table). On an index of the one-lock protocol (the usual kind; 'quoril info'
shows the flags) programs that read it wait too; on a many-readers index
they go on. A record's other fields may still change under it.

Key values: text for a character key, a number for a numeric one, a date
(YYYYMMDD or YYYY-MM-DD) for a date key, T or F for a logical one.

Examples:
  quoril list people.dbf --format table

  quoril list people.dbf --index byname.ntx --format table

  quoril list people.dbf --index byname.ntx,bycity.ntx --order bycity --top Bern --bottom Bern

  quoril list people.dbf --index byamount.ntx --reverse --limit 10 --fields NAME,AMOUNT

  quoril list people.dbf --index byname.ntx --consistent
)";

struct Args {
  std::string table;
  KeyOrderArgs order;
  bool reverse = false;
  uint64_t limit = 0;  // 0: every record
  std::string fields;
  std::string where;
  std::string format = "csv";
  bool consistent = false;
};

// --consistent: the controlling index's read lock, held for the whole walk
// so that no writer changes a key meanwhile. The lock is the one the
// driver's moves take, so that they nest in it rather than release it: the
// read lock of a many-readers index, the one lock of any other (which keeps
// other readers waiting too). Released on every way out (the table cannot
// close while it is held).
class WalkLock {
 public:
  WalkLock(quoril::Table& table, bool take) : table_(table) {
    if (!take || !table.Shared()) return;  // an exclusive table has no writer beside it
    if (table.Order() == 0) ThrowUsage("--consistent holds an index's read lock: give the index with --index");
    const quoril::OrderDescription order = table.OrderInfo();
    write_ = !order.multiReader;
    if (!table.LockIndex(order.number, write_)) {
      ThrowFailure(fmt::format("{}: its lock could not be had: another program holds it", order.file));
    }
    order_ = order.number;
  }
  ~WalkLock() {
    try {
      if (order_ != 0) table_.UnlockIndex(order_, write_);
    } catch (const quoril::Error&) {  // the close that follows reports the file's state
    }
  }
  WalkLock(const WalkLock&) = delete;
  WalkLock& operator=(const WalkLock&) = delete;

 private:
  quoril::Table& table_;
  uint32_t order_ = 0;  // the order locked, 0 for none
  bool write_ = false;  // the lock held is the one lock of a single-lock index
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
  const WalkLock walkLock(table, args.consistent);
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
  sub->add_flag("--consistent", args->consistent,
                "hold the index's read lock for the whole listing: a snapshot of its key order (writers wait)");
  sub->add_option("--format", args->format, "csv (default), json or table")
      ->check(CLI::IsMember({"csv", "json", "table"}));
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
