// quoril import: appends the records of a CSV file to a table, creating the
// table first when --fields is given.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/errors.h"
#include "cli/field_list.h"
#include "cli/field_values.h"
#include "cli/progress.h"
#include "cli/record_changes.h"
#include "cli/table_access.h"
#include "cli/text.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Imports the records of a CSV file into a table. The CSV file is UTF-8
(RFC 4180: quoted fields may hold commas, quotes and line breaks) and begins
with a header line naming the columns; '-' reads standard input.

With --fields the table is created first (an existing one only with --force);
without it the records are appended to the existing table. Columns are matched
to fields by name (any case); a RECNO column is ignored and a DELETED column
(true/false) marks records deleted, so what 'quoril export' writes imports as
it is. Fields without a column stay blank. Values are written as for
'quoril append'. The first bad line stops the import with its line number;
the records before it stay imported.

Examples:
  quoril import people.csv people.dbf --fields "NAME:C:20,AMOUNT:N:10:2"
  cat more.csv | quoril import - people.dbf
)";

constexpr const char* kStdin = "-";
constexpr const char* kRecNoColumn = "RECNO";
constexpr const char* kDeletedColumn = "DELETED";
// What some programs write before UTF-8 text; not part of the first name.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct Args {
  std::string csv;
  std::string table;
  std::string fields;
  bool force = false;
};

enum class ColumnKind { kField, kIgnored, kDeleted };

struct Column {
  ColumnKind kind;
  int field;  // kField: the 0-based field index
};

// The columns of header among the fields named (in table order). Throws
// CommandError(kExitUsage) for a column that is no field.
std::vector<Column> MapColumns(const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& header, const std::string& table) {
  std::vector<Column> columns;
  for (const std::string& name : header) {
    int field = -1;
    for (size_t i = 0; i < fieldNames.size() && field < 0; ++i) {
      if (EqualsIgnoringCase(name, fieldNames[i])) field = static_cast<int>(i);
    }
    if (field >= 0) {
      columns.push_back(Column{ColumnKind::kField, field});
    } else if (EqualsIgnoringCase(name, kRecNoColumn)) {
      columns.push_back(Column{ColumnKind::kIgnored, -1});
    } else if (EqualsIgnoringCase(name, kDeletedColumn)) {
      columns.push_back(Column{ColumnKind::kDeleted, -1});
    } else {
      ThrowUsage(fmt::format("the CSV column '{}' is not a field of {}", name, table));
    }
  }
  return columns;
}

// One CSV record into the table; the values are all checked before the
// record is appended.
void ImportRow(quoril::Table& table, const std::vector<quoril::FieldInfo>& fields,
               const std::vector<Column>& columns, const std::vector<std::string>& row,
               const TextCodec& codec) {
  if (row.size() != columns.size()) {
    ThrowFailure(fmt::format("{} fields, the header has {}", row.size(), columns.size()));
  }
  std::vector<FieldValue> values;
  bool deleted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    const Column& column = columns[i];
    if (column.kind == ColumnKind::kField) {
      values.push_back(FieldValue{column.field, ValueOfText(fields[column.field], row[i], codec)});
    } else if (column.kind == ColumnKind::kDeleted && !row[i].empty() &&
               !ParseLogical(row[i], &deleted)) {
      ThrowUsage(fmt::format("DELETED: '{}' is not true or false", row[i]));
    }
  }
  AppendRecord(table, values, deleted);
}

std::string WithoutPrefix(std::string_view message) {
  constexpr std::string_view kPrefix = "quoril: ";
  if (message.starts_with(kPrefix)) message.remove_prefix(kPrefix.size());
  return std::string(message);
}

// The table to import into, opened or created, and the columns of header
// matched to its fields; checked before a table is created.
OpenedTable TargetTable(const Args& args, Context& context, const std::vector<std::string>& header,
                        std::vector<Column>* pColumns) {
  if (args.fields.empty()) {
    OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
    std::vector<std::string> names;
    for (const quoril::FieldInfo& field : opened.table->Fields()) names.push_back(field.name);
    *pColumns = MapColumns(names, header, args.table);
    return opened;
  }
  const std::vector<quoril::FieldDef> defs = ParseFieldDefs(args.fields);
  std::vector<std::string> names;
  for (const quoril::FieldDef& def : defs) names.push_back(def.name);
  *pColumns = MapColumns(names, header, args.table);
  CheckReplace(args.table, args.force);
  quoril::CreateOptions options;
  options.codePage = context.options.codePage;
  return WithCodec(context, context.runtime.Create(args.table, defs, options));
}

int Run(const Args& args, Context& context) {
  std::ifstream file;
  std::istream* in = &std::cin;
  uint64_t totalBytes = 0;
  const std::string source = args.csv == kStdin ? "standard input" : args.csv;
  if (args.csv != kStdin) {
    file.open(args.csv, std::ios::binary);
    if (!file) ThrowFailure(fmt::format("cannot open {}: {}", args.csv, std::strerror(errno)));
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(args.csv, error);
    totalBytes = error ? 0 : size;  // not a regular file: progress without a percentage
    in = &file;
  }
  CsvReader reader(*in);
  std::vector<std::string> row;
  try {
    if (!reader.Next(&row)) ThrowFailure(fmt::format("{} has no header line", source));
    if (row[0].starts_with(kUtf8Bom)) row[0].erase(0, kUtf8Bom.size());
    std::vector<Column> columns;
    OpenedTable opened = TargetTable(args, context, row, &columns);
    quoril::Table& table = *opened.table;
    const std::vector<quoril::FieldInfo> fields = table.Fields();
    Progress progress(totalBytes);
    uint64_t records = 0;
    while (reader.Next(&row)) {
      try {
        ImportRow(table, fields, columns, row, opened.codec);
      } catch (const CommandError& e) {
        throw CommandError(e.Code(), fmt::format("{} line {}: {}", source, reader.RecordLine(), e.what()));
      } catch (const quoril::Error& e) {
        ThrowFailure(fmt::format("{} line {}: {}", source, reader.RecordLine(), WithoutPrefix(e.what())));
      }
      progress.Update(reader.BytesRead(), ++records);
    }
    opened.table->Close();
  } catch (const CsvError& e) {
    ThrowFailure(fmt::format("{}: {}", source, e.what()));
  }
  return kExitOk;
}

}  // namespace

Command AddImportCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = app.add_subcommand("import", "append the records of a CSV file to a table");
  sub->footer(kUsage);
  sub->add_option("csv", args->csv, "the CSV file, or - for standard input")->required();
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("--fields", args->fields, "create the table with these fields (as for create)");
  sub->add_flag("--force", args->force, "with --fields: replace an existing table");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
