// quoril append, update, delete and recall: one record change each,
// complete when the command ends (on a shared table under the record's lock
// or the append lock).
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/field_values.h"
#include "cli/record_changes.h"
#include "cli/table_access.h"

namespace cli {

namespace {

// Turns four subcommands into single-record changes on a table. An Add function registers its
// options against a shared Args and returns a Command whose callback runs later with the parsed
// values. The run functions share one order: open the table for writing, open the listed indexes,
// prepare and check the input, make the change, then close. Errors leave by exception, so a
// success code means that Close returned too.
constexpr const char* kValuesHelp = R"(Values: C and M fields take text (UTF-8); N and F decimal numbers ("-12.5");
D dates YYYYMMDD or YYYY-MM-DD; L T/F/Y/N (any case). An empty value blanks
the field. A value that the field cannot hold is refused, and nothing changes.)";

// A std::string rather than a constexpr pointer because the shared value help is joined in when
// the program starts. kValuesHelp is a constant expression, so it is ready before this initializer
// runs.
const std::string kAppendUsage = std::string(R"(Appends a record with the values given and prints its record number.

)") + kValuesHelp + R"(

With --index the listed index files are opened with the table and get the
new record's keys (on a shared table under their lock protocol).

Example:
  quoril append people.dbf NAME=Müller AMOUNT=12.50 BORN=1970-01-31 ACTIVE=T
  quoril append people.dbf --index byname.ntx,byborn.ntx NAME=Meier
)";

const std::string kUpdateUsage = std::string(R"(Changes fields of one record.

)") + kValuesHelp + R"(

Example:
  quoril update people.dbf --recno 3 AMOUNT=99 ACTIVE=F
)";

constexpr const char* kDeleteUsage = R"(Marks a record deleted ('quoril pack' removes it; 'quoril recall' undoes it).

Example:
  quoril delete people.dbf --recno 3
)";

constexpr const char* kRecallUsage = R"(Removes the deleted mark of a record.

Example:
  quoril recall people.dbf --recno 3
)";

// Filled by the command-line parser and read only when the command runs. A command uses just the
// members it has registered: append leaves recNo at 0, delete and recall leave assignments empty.
struct Args {
  std::string table;
  std::string indexes;  // --index A.ntx,B.ntx: kept current by the change
  // 0 is no valid record number, since GoToRecord accepts numbers from 1 up.
  uint32_t recNo = 0;
  std::vector<std::string> assignments;
};

// Converts the FIELD=VALUE arguments into typed values before the caller touches a record. An
// argument that throws ends the command with the table unchanged, even if earlier arguments
// converted well. The index in an Assignment selects the field description, which decides how the
// text is read, and the codec belongs to the opened table.
std::vector<FieldValue> ValuesOf(const OpenedTable& opened, const std::vector<std::string>& arguments) {
  const std::vector<quoril::FieldInfo> fields = opened.table->Fields();
  std::vector<FieldValue> values;
  for (const Assignment& a : ParseAssignments(*opened.table, arguments)) {
    values.push_back(FieldValue{a.field, ValueOfText(fields[a.field], a.text, opened.codec)});
  }
  return values;
}

// Positions on record recNo; exits 1 when the table has no such record.
void GoToRecord(quoril::Table& table, uint32_t recNo) {
  // Both ends are checked before moving: with 3 records, 1 to 3 pass, while 0 and 4 are reported
  // as not found. An empty table therefore refuses any number.
  if (recNo < 1 || recNo > table.RecCount()) {
    ThrowNotFound(fmt::format("{} has no record {}", table.Path(), recNo));
  }
  table.GoTo(recNo);
}

int RunAppend(const Args& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  // The indexes have to be open before the record is added, or they would not get its keys.
  OpenIndexes(*opened.table, args.indexes);
  const std::vector<FieldValue> values = ValuesOf(opened, args.assignments);
  // The last argument is the deleted mark; a record appended here starts unmarked. With no
  // assignments the value list is empty and a record is still appended.
  const uint32_t recNo = AppendRecord(*opened.table, values, false);
  opened.table->Close();
  // Printed only after Close has returned, so a script that reads a number here knows the table
  // was closed without an exception.
  fmt::print("{}\n", recNo);
  return kExitOk;
}

int RunUpdate(const Args& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  OpenIndexes(*opened.table, args.indexes);
  // Values are converted before the record is looked up, so with both a bad value and a bad record
  // number the value is the error reported.
  const std::vector<FieldValue> values = ValuesOf(opened, args.assignments);
  GoToRecord(*opened.table, args.recNo);
  UpdateRecord(*opened.table, args.recNo, values);
  opened.table->Close();
  return kExitOk;
}

// Shared by delete and recall, which differ only in the flag. The record must be the current one
// first, because Delete and Recall take no record number.
int RunMark(const Args& args, Context& context, bool deleted) {
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  OpenIndexes(*opened.table, args.indexes);
  GoToRecord(*opened.table, args.recNo);
  // On a shared table Delete and Recall lock the record for their duration.
  if (deleted) {
    opened.table->Delete();
  } else {
    opened.table->Recall();
  }
  opened.table->Close();
  return kExitOk;
}

// Registers what the four commands have in common. The parser keeps references to members of args,
// so args must outlive parsing. The table is added first because positionals are filled in order
// of registration: in "people.dbf NAME=Meier" the first word becomes the table and the rest go to
// the assignments.
CLI::App* AddTableCommand(CLI::App& app, const char* name, const char* summary,
                          const std::string& usage, Args& args) {
  CLI::App* sub = app.add_subcommand(name, summary);
  sub->footer(usage);
  sub->add_option("table", args.table, "the table file")->required();
  sub->add_option("--index", args.indexes,
                  "index files (A.ntx,B.ntx,...) kept current by the change");
  return sub;
}

void AddRecNo(CLI::App* sub, Args& args) {
  sub->add_option("--recno", args.recNo, "the record number")->required();
}

// Update requires at least one assignment and is refused by the parser without it; append may have
// none.
void AddAssignments(CLI::App* sub, Args& args, bool required) {
  CLI::Option* option = sub->add_option("assignments", args.assignments, "FIELD=VALUE ...");
  if (required) option->required();
}

}  // namespace

Command AddAppendCommand(CLI::App& app) {
  // Shared ownership keeps the Args alive after this function returns: the parser writes into it
  // through references, and the callback's copy of the pointer holds it until the command has run.
  // A local Args would leave both dangling.
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "append", "append a record", kAppendUsage, *args);
  AddAssignments(sub, *args, false);
  return Command{sub, [args](Context& context) { return RunAppend(*args, context); }};
}

Command AddUpdateCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "update", "change fields of a record", kUpdateUsage, *args);
  AddRecNo(sub, *args);
  AddAssignments(sub, *args, true);
  return Command{sub, [args](Context& context) { return RunUpdate(*args, context); }};
}

Command AddDeleteCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "delete", "mark a record deleted", kDeleteUsage, *args);
  AddRecNo(sub, *args);
  return Command{sub, [args](Context& context) { return RunMark(*args, context, true); }};
}

Command AddRecallCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddTableCommand(app, "recall", "remove the deleted mark of a record", kRecallUsage, *args);
  AddRecNo(sub, *args);
  return Command{sub, [args](Context& context) { return RunMark(*args, context, false); }};
}

}  // namespace cli
