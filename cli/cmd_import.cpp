// quoril import: appends the rows of a CSV or JSON Lines file to a table,
// creating the table first when --fields is given.
//
// Nothing changes on a bad row: every row is checked (its values converted
// as they will be written) before the first is written, and the table is
// created and the --index files opened only after that, so that a refused
// import leaves the table and its indexes byte for byte as they were. The
// converted values of the good rows wait in a temporary file (import_spool.h)
// and are written from there: each value is converted once. With
// --skip-bad the good rows are imported and each bad one is reported with
// its line. A failure while writing (a lock, the disk) stops the import and
// says how many records went in before it. An exclusive table takes the
// records in a batch (quoril.h): they reach the file in large writes, and
// a write that fails loses the records it held, which its error names.
//
// --index: the indexes are kept current record by record, or, for an
// import that is large beside the table, left closed while the rows go in
// and rebuilt once at the end (one sorted pass beats an insertion per row
// then). The rebuild is chosen only when every index is plain (its build
// is the sorted one, which a rebuild gives it anyway) and the table is not
// shared (other programs would meanwhile see stale indexes); it also runs
// after a failure while writing, so that the indexes hold what went in.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "api/index_report.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/field_list.h"
#include "cli/field_values.h"
#include "cli/import_input.h"
#include "cli/import_spool.h"
#include "cli/progress.h"
#include "cli/record_changes.h"
#include "cli/table_access.h"
#include "cli/text.h"
#include "cli/where.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Imports the rows of a CSV file, or of JSON Lines, into a table; '-' reads
standard input. The input is a regular file or '-': a folder, a device or a
named pipe is refused (exit 2); pipe a command's output into '-' instead.

CSV: RFC 4180 (quoted fields may hold delimiters, quotes and line breaks),
beginning with a header line naming the columns. The delimiter is
--delimiter, else the one of ',', ';' and tab that the header line holds
most often. The file is UTF-8 unless --encoding names its code page
(cp850, cp1252, latin1, ...).
JSON Lines: one object a line, keys naming the fields (what 'quoril export
--format jsonl' writes); chosen by --format jsonl, a .jsonl or .ndjson name,
or a first character '{'.

With --fields the table is created first (an existing one only with --force);
without it the rows are appended to the existing table. Columns are matched
to fields by name (any case); a column named twice is an error; a RECNO
column is ignored and a DELETED column (true/false) marks records deleted,
so what 'quoril export' writes imports as it is. Fields without a column stay
blank. Values are written as for 'quoril append'. --index keeps the listed
index files current: record by record, or, when the import brings at least
10000 rows and a quarter as many as the table holds, by rebuilding them once
at the end (plain indexes on a table not --shared; the command says so).

Input written the local way: --decimal-comma reads numbers with a decimal
comma ("1,50"; a number holding a point is then refused, so that a
thousands separator is never taken for a decimal point; pick --delimiter ';'
or tab); --date-format DD.MM.YYYY (or DD/MM/YYYY, MM/DD/YYYY, YYYY-MM-DD,
the default, which also takes YYYYMMDD) reads dates in that order;
--ignore-extra ignores the columns that name no field instead of refusing
them.

Bad rows: every row is checked before any is written. A bad row (a value the
field cannot hold, a wrong number of fields, a line that is no JSON object)
stops the import with every bad line listed, and the table and its indexes
stay exactly as they were (exit 2). --skip-bad imports the good rows and
reports each bad one on stderr. The command prints how many records it
imported.

Examples:
  quoril import people.csv people.dbf --fields "NAME:C:20,AMOUNT:N:10:2"

  quoril import excel.csv people.dbf --encoding cp1252 --index byname.ntx

  quoril export old.dbf --format jsonl | quoril import - people.dbf --skip-bad

  quoril import bank.csv people.dbf --delimiter ';' --decimal-comma --date-format DD.MM.YYYY
)";

constexpr const char* kIsoDate = "YYYY-MM-DD";
// The date orders --date-format knows, each as its text and where the day,
// month and year stand in a date written so (separators at 2 and 5).
struct DateOrder {
  const char* text;
  size_t day, month, year;
};
constexpr DateOrder kDateOrders[] = {
    {"DD.MM.YYYY", 0, 3, 6},
    {"DD/MM/YYYY", 0, 3, 6},
    {"MM/DD/YYYY", 3, 0, 6},
};

constexpr const char* kRecNoColumn = "RECNO";
constexpr const char* kDeletedColumn = "DELETED";
constexpr size_t kShownProblems = 20;  // bad lines listed before "... and N more"
// An import rebuilds its indexes at the end when it brings at least this
// many rows, and at least one row for every kRebuildShare records the table
// holds already (an insertion costs about as much as sorting and writing that
// many keys).
constexpr uint64_t kRebuildRows = 10000;
constexpr uint64_t kRebuildShare = 4;

struct Args {
  std::string input;
  std::string table;
  std::string fields;
  std::string indexes;
  bool force = false;
  bool skipBad = false;
  bool ignoreExtra = false;   // columns that name no field are ignored
  bool decimalComma = false;  // numbers written "1,50"
  std::string dateFormat = kIsoDate;
  InputOptions inputOptions;
};

enum class ColumnKind { kField, kIgnored, kDeleted, kUnknown };

struct Column {
  ColumnKind kind;
  int field;  // kField: the 0-based field index
};

// How the input writes its values, beside what the fields take.
struct InputForms {
  bool ignoreExtra = false;
  bool decimalComma = false;
  const DateOrder* dateOrder = nullptr;  // null: the field's own forms
};

// A value of the input as the field takes it (cli/field_values.h).
std::string InFieldForm(const quoril::FieldInfo& field, const std::string& text, const InputForms& forms) {
  if (text.empty()) return text;
  if (forms.decimalComma && (field.type == 'N' || field.type == 'F')) {
    if (text.find('.') != std::string::npos) {
      ThrowUsage(fmt::format("{}: '{}' holds a point, which --decimal-comma does not read", field.name, text));
    }
    std::string number = text;
    std::replace(number.begin(), number.end(), ',', '.');
    return number;
  }
  if (forms.dateOrder != nullptr && field.type == 'D') {
    const DateOrder& order = *forms.dateOrder;
    const char separator = order.text[2];
    const bool shaped = text.size() == 10 && text[2] == separator && text[5] == separator &&
                        std::all_of(text.begin(), text.end(), [&](char c) { return c == separator || (c >= '0' && c <= '9'); });
    if (!shaped) ThrowUsage(fmt::format("{}: '{}' is not a date {}", field.name, text, order.text));
    return text.substr(order.year, 4) + "-" + text.substr(order.month, 2) + "-" + text.substr(order.day, 2);
  }
  return text;
}

// What the names of the input's values stand for, looked up once a name,
// and how the input writes its values.
class ColumnMap {
 public:
  ColumnMap(const std::vector<quoril::FieldInfo>& fields, std::string table, InputForms forms)
      : table_(std::move(table)), forms_(forms) {
    for (const quoril::FieldInfo& field : fields) names_.push_back(field.name);
  }

  const InputForms& Forms() const { return forms_; }

  const Column& Of(const std::string& name) {
    auto [it, added] = columns_.try_emplace(name, Column{ColumnKind::kUnknown, -1});
    if (!added) return it->second;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (EqualsIgnoringCase(name, names_[i])) it->second = Column{ColumnKind::kField, static_cast<int>(i)};
    }
    if (it->second.kind != ColumnKind::kUnknown) return it->second;
    if (EqualsIgnoringCase(name, kRecNoColumn)) it->second.kind = ColumnKind::kIgnored;
    if (EqualsIgnoringCase(name, kDeletedColumn)) it->second.kind = ColumnKind::kDeleted;
    if (it->second.kind == ColumnKind::kUnknown && forms_.ignoreExtra) it->second.kind = ColumnKind::kIgnored;
    return it->second;
  }

  // The column of the i-th value of row. The names of a CSV header are
  // looked up once for all its rows (the header of each reading of the
  // input is the same, since the input is).
  const Column& Of(const InputRow& row, size_t i) {
    if (row.header == nullptr) return Of(row.names[i]);
    if (row.header != header_) {
      header_ = row.header;
      headerColumns_.clear();
      for (const std::string& name : *header_) headerColumns_.push_back(Of(name));
    }
    return headerColumns_[i];
  }

  std::string Unknown(const std::string& name) const {
    return fmt::format("'{}' is not a field of {}{}", name, table_, DidYouMean(name, names_));
  }

  // Refuses a CSV header with a column that is no field or one named twice.
  void CheckHeader(const std::vector<std::string>& header) {
    std::unordered_map<int, size_t> seen;  // field (or -2 for DELETED) -> column
    for (size_t i = 0; i < header.size(); ++i) {
      const Column& column = Of(header[i]);
      if (column.kind == ColumnKind::kUnknown) ThrowUsage("the column " + Unknown(header[i]));
      if (column.kind == ColumnKind::kIgnored) continue;
      const int key = column.kind == ColumnKind::kDeleted ? -2 : column.field;
      if (auto [it, added] = seen.try_emplace(key, i); !added) {
        ThrowUsage(fmt::format("the column {} appears twice in the header (columns {} and {})", header[i],
                               it->second + 1, i + 1));
      }
    }
  }

 private:
  std::string table_;
  InputForms forms_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, Column> columns_;
  const std::vector<std::string>* header_ = nullptr;  // the header headerColumns_ are of
  std::vector<Column> headerColumns_;
};

// The values of a row into *pResult, checked and converted as they will be
// written. Throws CommandError or quoril::Error for a bad row.
void ValuesOf(const InputRow& row, ColumnMap& columns, const std::vector<quoril::FieldInfo>& fields,
              const TextCodec& codec, SpooledRow* pResult) {
  if (!row.problem.empty()) ThrowUsage(row.problem);
  pResult->line = row.line;
  pResult->values.clear();
  pResult->deleted = false;
  for (size_t i = 0; i < row.values.size(); ++i) {
    const Column& column = columns.Of(row, i);
    const std::string& text = row.values[i];
    switch (column.kind) {
      case ColumnKind::kField:
        pResult->values.push_back(FieldValue{
            column.field, ValueOfText(fields[column.field], InFieldForm(fields[column.field], text, columns.Forms()), codec)});
        break;
      case ColumnKind::kDeleted:
        if (!text.empty() && !ParseLogical(text, &pResult->deleted)) {
          ThrowUsage(fmt::format("DELETED: '{}' is not true or false", text));
        }
        break;
      case ColumnKind::kUnknown:
        ThrowUsage(columns.Unknown(row.Names()[i]));
      case ColumnKind::kIgnored:
        break;
    }
  }
}

// The message of a bad row's failure, or rethrows a failure that is not the row's.
std::string ProblemOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CommandError& e) {
    if (e.Code() != kExitUsage) throw;
    return e.what();
  } catch (const quoril::Error& e) {
    if (e.Kind() != quoril::ErrorKind::kInvalid) throw;
    if (e.Is(quoril::ApiSubCode::kBadUtf8)) {
      return std::string(e.what()) + "; if the file is not UTF-8, --encoding names its code page";
    }
    return e.what();
  }
}

// Checks every row; the good ones go into *pSpool, converted. Returns the
// problems of the bad ones.
std::vector<std::string> CheckRows(ImportInput& input, ColumnMap& columns, const std::vector<quoril::FieldInfo>& fields,
                                   const TextCodec& codec, ImportSpool* pSpool) {
  std::vector<std::string> problems;
  std::unique_ptr<RowReader> reader = input.Read();
  Progress progress("checking", input.Size());
  InputRow row;
  SpooledRow values;
  for (uint64_t rows = 1; reader->Next(&row); ++rows) {
    try {
      ValuesOf(row, columns, fields, codec, &values);
      pSpool->Put(values.line, values.values, values.deleted);
    } catch (...) {
      problems.push_back(fmt::format("{} line {}: {}", input.Source(), row.line, ProblemOf(std::current_exception())));
    }
    progress.Update(reader->BytesRead(), rows);
  }
  return problems;
}

void PrintProblems(const std::vector<std::string>& problems, const char* suffix) {
  for (size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
    PrintMessage(problems[i] + suffix);
  }
  if (problems.size() > kShownProblems) {
    PrintMessage(fmt::format("... and {} more bad lines", problems.size() - kShownProblems));
  }
}

// The fields a --fields table will have, as the table would describe them.
std::vector<quoril::FieldInfo> InfoOf(const std::vector<quoril::FieldDef>& defs) {
  std::vector<quoril::FieldInfo> fields;
  for (const quoril::FieldDef& def : defs) {
    uint32_t length = def.length;
    if (length == 0) length = def.type == 'D' ? 8 : def.type == 'L' ? 1 : def.type == 'M' ? 10 : 0;
    fields.push_back(quoril::FieldInfo{def.name, def.type, length, def.decimals});
  }
  return fields;
}

// Writes the good rows of the spool; returns how many records were appended.
uint64_t WriteRows(const ImportInput& input, ImportSpool& spool, quoril::Table& table) {
  spool.Rewind();
  Progress progress("importing", spool.Rows());
  SpooledRow row;
  uint64_t written = 0;
  // An exclusive table takes the records in large writes; a shared one,
  // which other programs read meanwhile, one record at a time.
  std::optional<quoril::Batch> batch;
  if (!table.Shared()) batch.emplace(table);
  while (spool.Next(&row)) {
    try {
      AppendRecord(table, row.values, row.deleted);
    } catch (const std::exception& e) {
      ThrowFailure(fmt::format("{} line {}: {} ({} imported before it)", input.Source(), row.line, e.what(),
                               Records(written)));
    }
    ++written;
    progress.Update(written, written);
  }
  if (batch) batch->Finish();
  return written;
}

InputForms FormsOf(const Args& args) {
  InputForms forms;
  forms.ignoreExtra = args.ignoreExtra;
  forms.decimalComma = args.decimalComma;
  for (const DateOrder& order : kDateOrders) {
    if (args.dateFormat == order.text) forms.dateOrder = &order;
  }
  return forms;
}

// Whether the import's indexes are better rebuilt at the end (see the top).
bool RebuildAtEnd(const Args& args, const Context& context, const quoril::Table& table, uint64_t rows) {
  if (args.indexes.empty() || context.options.shared) return false;
  if (rows < kRebuildRows || rows * kRebuildShare < table.RecCount()) return false;
  for (const std::string& file : IndexList(args.indexes)) {
    const quoril::IndexReport header = quoril::InspectIndexFile(file, false);
    const std::vector<std::string> flags = quoril::FlagNames(header.flags);
    const bool custom = std::find(flags.begin(), flags.end(), "custom") != flags.end();
    if (!header.headerReadable || header.unique || header.descending || !header.forExpr.empty() || custom) {
      return false;
    }
  }
  return true;
}

// Opens the indexes and rebuilds them. After a failed import the failure
// stays the one reported: a rebuild that fails too is only noted.
void RebuildIndexes(quoril::Table& table, const Args& args, bool afterFailure) {
  try {
    OpenIndexes(table, args.indexes);
    table.Reindex();
  } catch (const std::exception& e) {
    if (!afterFailure) throw;
    PrintMessage(fmt::format("the indexes could not be rebuilt ({}); run 'quoril reindex {} {}'", e.what(), args.table,
                             args.indexes));
  }
}

int Run(const Args& args, Context& context) {
  ImportInput input(args.input, args.inputOptions);
  // The table's description, and the table itself when it exists already.
  OpenedTable opened{nullptr, TextCodec(context.options.codePage), "option"};
  std::vector<quoril::FieldInfo> fields;
  std::vector<quoril::FieldDef> defs;
  if (args.fields.empty()) {
    opened = OpenTable(context, args.table, Access::kWrite);
    fields = opened.table->Fields();
  } else {
    defs = ParseFieldDefs(args.fields);
    CheckReplace(args.table, args.force);
    fields = InfoOf(defs);
  }
  ColumnMap columns(fields, TableFilePath(args.table), FormsOf(args));
  if (const std::unique_ptr<RowReader> reader = input.Read(); reader->Header() != nullptr) {
    columns.CheckHeader(*reader->Header());
  }
  ImportSpool spool;
  const std::vector<std::string> problems = CheckRows(input, columns, fields, opened.codec, &spool);
  if (!problems.empty() && !args.skipBad) {
    PrintProblems(problems, "");
    ThrowUsage(fmt::format("{}: {} bad line{}; nothing was imported (--skip-bad imports the good ones)",
                           input.Source(), problems.size(), problems.size() == 1 ? "" : "s"));
  }
  PrintProblems(problems, " (skipped)");
  if (!defs.empty()) {
    quoril::CreateOptions options;
    options.codePage = context.options.codePage;
    options.replace = args.force;
    opened = WithCodec(context, context.runtime.Create(args.table, defs, options));
  }
  const bool rebuild = RebuildAtEnd(args, context, *opened.table, spool.Rows());
  if (!rebuild) OpenIndexes(*opened.table, args.indexes);
  uint64_t written = 0;
  try {
    written = WriteRows(input, spool, *opened.table);
  } catch (...) {
    if (rebuild) RebuildIndexes(*opened.table, args, true);
    throw;
  }
  if (rebuild) RebuildIndexes(*opened.table, args, false);
  opened.table->Close();
  if (problems.empty()) {
    fmt::print("imported {}\n", Records(written));
  } else {
    fmt::print("imported {}, skipped {} bad line{}\n", Records(written), problems.size(),
               problems.size() == 1 ? "" : "s");
  }
  if (rebuild) fmt::print("rebuilt the indexes at the end (faster than keeping them current for this many rows)\n");
  return kExitOk;
}

}  // namespace

Command AddImportCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "import", "append the rows of a CSV or JSON Lines file to a table", kUsage);
  sub->add_option("input", args->input, "the CSV or JSON Lines file, or - for standard input")->required();
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("--fields", args->fields, "create the table with these fields (as for create)");
  sub->add_flag("--force", args->force, "with --fields: replace an existing table");
  sub->add_option("--index", args->indexes, "index files (A.ntx,B.ntx,...) kept current by the import");
  sub->add_flag("--skip-bad", args->skipBad, "import the good rows; report and skip the bad ones");
  sub->add_flag("--ignore-extra", args->ignoreExtra, "ignore the columns that name no field");
  sub->add_flag("--decimal-comma", args->decimalComma, "numbers are written with a decimal comma (1,50)");
  std::vector<std::string> dateFormats{kIsoDate};
  for (const DateOrder& order : kDateOrders) dateFormats.emplace_back(order.text);
  sub->add_option("--date-format", args->dateFormat, "the order of the dates' parts (default YYYY-MM-DD)")
      ->check(CLI::IsMember(dateFormats));
  sub->add_option("--format", args->inputOptions.format, "csv or jsonl (default: from the name or the content)")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  sub->add_option("--delimiter", args->inputOptions.delimiter, "CSV: the field delimiter (default: detected)");
  sub->add_option("--encoding", args->inputOptions.encoding, "CSV: the file's code page (default UTF-8)");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
