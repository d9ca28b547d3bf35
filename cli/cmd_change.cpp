// quoril append, update, delete and recall. Append adds one record; the
// others change the record of --recno or every record of --where, say how
// many they changed, and with --dry-run only count them (opening the table
// read-only). Each change is complete when the command ends (on a shared
// table under the record's lock or the append lock).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/field_values.h"
#include "cli/record_changes.h"
#include "cli/table_access.h"
#include "cli/where.h"

namespace cli {

namespace {

// Four commands share one set of options and two paths. Append turns its assignments into field
// values and adds a record; update, delete and recall go through RunChange, which picks the
// records, asks a RecordChange whether each needs the change and counts those that do. The
// commands differ only in the RecordChange they make and in their words for the count. Values are
// converted before anything is written, so a refused one leaves the table as it was. The help
// texts are put together from shared pieces.
constexpr const char* kValuesHelp = R"(Values:
  C and M fields take text (UTF-8); N and F decimal numbers ("-12.5"); D dates
  YYYYMMDD or YYYY-MM-DD; L T/F/Y/N (any case). An empty value (AMOUNT=)
  blanks the field: a blank number or logical reads back as null. A value
  that the field cannot hold is refused (exit 2), and nothing changes.
  With --values-from-files, FIELD=@FILE takes the value from the file FILE
  (UTF-8; a memo's text, for instance); without it "@FILE" is the text
  itself. A missing file exits 1, one that is not a regular file 2.
)";

// Part of the help of update, delete and recall; append chooses no record and leaves it out.
constexpr const char* kChoosingHelp = R"(Choosing records:
  --recno N changes record N (exit 1 when there is none). --where EXPR
  changes every record for which the xBase condition EXPR holds, such as
  "AMOUNT > 100 .AND. ACTIVE" or "UPPER(NAME) = 'MEIER'" (exit 1 when none
  does; text compares exactly, see 'quoril --help'). Give one of the two.
  The command prints how many records it changed; --dry-run prints how many
  it would change and changes nothing ('quoril export --where EXPR' shows
  them). On a shared table each record
  is locked and checked again before it changes.
)";

// The first piece is made a std::string because two string pointers cannot be joined with +.
const std::string kAppendUsage = std::string(R"(Appends a record with the values given and says its record number
("appended record 6").

)") + kValuesHelp + R"(
With --index the listed index files are opened with the table and get the
new record's keys (on a shared table under their lock protocol).

Examples:
  quoril append people.dbf NAME=Müller AMOUNT=12.50 BORN=1970-01-31 ACTIVE=T

  quoril append people.dbf --index byname.ntx,byborn.ntx NAME=Meier

  quoril append people.dbf --values-from-files NAME=Meier NOTES=@meier.txt
)";

const std::string kUpdateUsage = std::string(R"(Changes fields of records.

)") + kChoosingHelp + "\n" + kValuesHelp + R"(
Examples:
  quoril update people.dbf --recno 3 AMOUNT=99 ACTIVE=F

  quoril update people.dbf --where "CITY = 'Bern'" --index byname.ntx ACTIVE=F
)";

const std::string kDeleteUsage = std::string(R"(Marks records deleted ('quoril pack' removes them; 'quoril recall' undoes
it). Records deleted already are not counted.

)") + kChoosingHelp + R"(
Examples:
  quoril delete people.dbf --recno 3

  quoril delete people.dbf --where "AMOUNT < 0" --dry-run
)";

// The last piece uses the delimiter X because its example contains a bracket followed by a quote,
// which would end a plain raw string early.
const std::string kRecallUsage = std::string(R"(Removes the deleted mark of records. Records not deleted are not counted.

)") + kChoosingHelp + R"X(
Examples:
  quoril recall people.dbf --recno 3

  quoril recall people.dbf --where "BORN >= STOD('19900101')" --dry-run
)X";

// Shared by all four commands. A member for which a command has no option keeps its default, so
// append runs with recNo 0 and an empty where.
struct Args {
  std::string table;
  std::string indexes;  // --index A.ntx,B.ntx: kept current by the change
  uint32_t recNo = 0;   // 0: not given
  std::string where;
  bool dryRun = false;
  bool valuesFromFiles = false;  // FIELD=@FILE reads the value from FILE
  std::vector<std::string> assignments;
};

// What a change command does to each record, and its words for the count.
struct ChangeKind {
  const char* done;   // "updated"
  const char* would;  // "would update"
};

// The contents of the file a FIELD=@FILE value names.
std::string ValueFromFile(const std::string& path) {
  // With the error argument, status does not throw: a missing file comes back as the type
  // not_found. Other failures give a type that is not regular and end in the usage error below.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) ThrowNotFound(fmt::format("{}: no such file", path));
  if (status.type() != std::filesystem::file_type::regular) {
    ThrowUsage(fmt::format("{}: not a regular file, so it gives no value", path));
  }
  // Binary mode keeps the bytes as they are, line ends included.
  std::ifstream in(path, std::ios::binary);
  // The extra brackets around the first argument keep this from being read as the declaration of a
  // function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that did not open reads as empty text; is_open tells that from a file that is really
  // empty.
  if (in.bad() || !in.is_open()) {
    ThrowFailure(fmt::format("{}: the file cannot be read", path));
  }
  return text;
}

// Text from a file takes the same conversion as text from the command line, so the same rules for
// the field's type hold for both.
std::vector<FieldValue> ValuesOf(const OpenedTable& opened, const Args& args) {
  const std::vector<quoril::FieldInfo> fields = opened.table->Fields();
  std::vector<FieldValue> values;
  for (const Assignment& a : ParseAssignments(*opened.table, args.assignments)) {
    // Both the option and the leading @ are needed. NOTES=@meier.txt then reads meier.txt; without
    // the option the field gets the text "@meier.txt".
    const bool fromFile = args.valuesFromFiles && !a.text.empty() && a.text[0] == '@';
    const std::string text = fromFile ? ValueFromFile(a.text.substr(1)) : a.text;
    values.push_back(FieldValue{a.field, ValueOfText(fields[a.field], text, opened.codec)});
  }
  return values;
}

// The indexes are open before the record is added so that they get its keys, and all the values
// are converted before AppendRecord is called. The record number is printed only after Close, so a
// failure there is not preceded by a report of success.
int RunAppend(const Args& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  OpenIndexes(*opened.table, args.indexes);
  const std::vector<FieldValue> values = ValuesOf(opened, args);
  const uint32_t recNo = AppendRecord(*opened.table, values, false);
  opened.table->Close();
  fmt::print("appended record {}\n", recNo);
  return kExitOk;
}

// The records of --recno or --where; exits 1 when there are none.
std::vector<uint32_t> ChosenRecords(const Args& args, quoril::Table& table, const Condition* condition) {
  // No condition means --recno. RunChange has already refused a call with neither, so recNo is not
  // 0 here. On a table of 5 records, --recno 6 ends in the error.
  if (condition == nullptr) {
    if (args.recNo > table.RecCount()) ThrowNotFound(fmt::format("{} has no record {}", table.Path(), args.recNo));
    return {args.recNo};
  }
  std::vector<uint32_t> chosen = SelectRecords(table, condition);
  if (chosen.empty()) {
    ThrowNotFound(fmt::format("no record of {} matches --where '{}'", table.Path(), condition->Text()));
  }
  return chosen;
}

// The run of update, delete and recall: change is made from the opened table.
int RunChange(const Args& args, Context& context, const ChangeKind& kind,
              const std::function<RecordChange(const OpenedTable&)>& makeChange) {
  // Equal sides mean both or neither were given. --recno 3 alone compares true with false and
  // passes; with --where as well it is true and true, with neither false and false, and both are
  // refused before any file is opened.
  if ((args.recNo != 0) == !args.where.empty()) ThrowUsage("give one of --recno N and --where EXPR");
  OpenedTable opened = OpenTable(context, args.table, args.dryRun ? Access::kRead : Access::kWrite);
  quoril::Table& table = *opened.table;
  OpenIndexes(table, args.indexes);
  const RecordChange change = makeChange(opened);  // checks the values first
  std::unique_ptr<Condition> condition;
  condition = WhereCondition(context, table, opened.codec, args.where);
  const std::vector<uint32_t> chosen = ChosenRecords(args, table, condition.get());
  // The condition goes along with the chosen numbers because a record may have changed since it
  // was selected. For --recno it is null and there is nothing to check again.
  const uint64_t changed = ChangeRecords(table, chosen, condition.get(), change, args.dryRun);
  // Closed before the count is printed, as in RunAppend.
  table.Close();
  fmt::print("{} {}\n", args.dryRun ? kind.would : kind.done, Records(changed));
  return kExitOk;
}

// The values are converted once, here, and not for each record. The closure shares them by
// pointer, so copies of the RecordChange stay cheap and do not depend on args or opened.
RecordChange UpdateOf(const Args& args, const OpenedTable& opened) {
  auto values = std::make_shared<std::vector<FieldValue>>(ValuesOf(opened, args));
  // An update has no state that makes it needless: a record counts as updated even when it already
  // holds the same values.
  return RecordChange{[](quoril::Table&) { return true; },
                      [values](quoril::Table& table) {
                        for (const FieldValue& v : *values) table.Put(v.field, v.value);
                      }};
}

RecordChange MarkOf(bool deleted) {
  // The test leaves out records that already have the wanted mark, so they are not counted.
  // MarkOf(true) on a deleted record compares true with true and skips it.
  return RecordChange{[deleted](quoril::Table& table) { return table.Deleted() != deleted; },
                      [deleted](quoril::Table& table) {
                        if (deleted) {
                          table.Delete();
                        } else {
                          table.Recall();
                        }
                      }};
}

// The options keep references to the members of args, so the caller must hold args until the
// command line has been parsed and the command has run.
CLI::App* AddTableCommand(CLI::App& app, const char* name, const char* summary, const std::string& usage,
                          Args& args) {
  CLI::App* sub = AddSubcommand(app, name, summary, usage);
  sub->add_option("table", args.table, "the table file")->required();
  sub->add_option("--index", args.indexes, "index files (A.ntx,B.ntx,...) kept current by the change");
  return sub;
}

// The options themselves do not exclude each other; RunChange checks that exactly one of --recno
// and --where is given.
void AddChoice(CLI::App* sub, Args& args) {
  sub->add_option("--recno", args.recNo, "the record number")->check(RecordCount());
  sub->add_option("--where", args.where, "every record for which this xBase condition holds");
  sub->add_flag("--dry-run", args.dryRun, "count the records that would change; change nothing");
}

void AddAssignments(CLI::App* sub, Args& args, bool required) {
  CLI::Option* option = sub->add_option("assignments", args.assignments, "FIELD=VALUE ...");
  // Set for update, which has nothing to do without a value. Append may be called with none.
  if (required) option->required();
  sub->add_flag("--values-from-files", args.valuesFromFiles, "FIELD=@FILE takes the value from the file FILE");
}

}  // namespace

Command AddAppendCommand(CLI::App& app) {
  // The closure returned below holds a copy of this pointer, which keeps the option targets alive
  // after this function returns. The other three commands do the same.
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "append", "append a record", kAppendUsage, *args);
  AddAssignments(sub, *args, false);
  return Command{sub, [args](Context& context) { return RunAppend(*args, context); }};
}

Command AddUpdateCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "update", "change fields of records", kUpdateUsage, *args);
  AddChoice(sub, *args);
  AddAssignments(sub, *args, true);
  return Command{sub, [args](Context& context) {
                   return RunChange(*args, context, {"updated", "would update"},
                                    [&args = *args](const OpenedTable& opened) { return UpdateOf(args, opened); });
                 }};
}

Command AddDeleteCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "delete", "mark records deleted", kDeleteUsage, *args);
  AddChoice(sub, *args);
  return Command{sub, [args](Context& context) {
                   return RunChange(*args, context, {"deleted", "would delete"},
                                    [](const OpenedTable&) { return MarkOf(true); });
                 }};
}

Command AddRecallCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "recall", "remove the deleted mark of records", kRecallUsage, *args);
  AddChoice(sub, *args);
  return Command{sub, [args](Context& context) {
                   return RunChange(*args, context, {"recalled", "would recall"},
                                    [](const OpenedTable&) { return MarkOf(false); });
                 }};
}

}  // namespace cli
