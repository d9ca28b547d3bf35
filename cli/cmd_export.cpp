// quoril export: writes a table's records to standard output (or a file) as
// CSV, one JSON array, or JSON Lines, in record-number order, all of them or
// those of --where, at most --limit. The table is opened shared and
// read-only. An --output file appears only complete: it is written beside
// its place under a temporary name and renamed when everything is written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/record_output.h"
#include "cli/table_access.h"
#include "cli/where.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Writes the records of a table to standard output, or to the file --output,
in record-number order: CSV (the default; a header line RECNO,NAME,...), one
JSON array of objects, or JSON Lines (one object a line). Each record begins
with RECNO, then the fields (all of them, or those of --fields in that order).
--where EXPR writes only the records for which the xBase condition holds;
--limit N at most N records. The table is opened shared and read-only, so
export works while other programs have it open.

Deleted records: every record is written, with a DELETED column (true/false)
after RECNO; --deleted hide leaves the deleted records out (and the column),
--deleted only writes only them.

Values: text as UTF-8 (character fields without their trailing blanks),
numbers with the field's decimals (JSON numbers), dates YYYY-MM-DD, logicals
true/false. A blank date, number or logical is empty in CSV and null in JSON.

Examples:
  quoril export people.dbf --format json --fields NAME,BORN

  quoril export people.dbf --where "AMOUNT > 100 .AND. ACTIVE" --deleted hide

  quoril export people.dbf --format jsonl --limit 10 --output first.jsonl
)";

struct Args {
  std::string table;
  std::string format = "csv";
  std::string fields;
  std::string where;
  uint64_t limit = 0;  // 0: every record
  std::string output;  // "": standard output
};

// The --output file: written under a temporary name beside it, renamed into
// place by Commit; removed when the export fails.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path), temp_(path + ".part") {
    file_ = std::fopen(temp_.c_str(), "wb");
    if (file_ == nullptr) ThrowFailure(fmt::format("cannot write {}: {}", path_, std::strerror(errno)));
  }
  ~OutputFile() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    std::remove(temp_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* File() const { return file_; }

  void Commit() {
    std::FILE* file = std::exchange(file_, nullptr);
    const bool closed = std::fclose(file) == 0;
    if (!closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      std::remove(temp_.c_str());
      ThrowFailure(fmt::format("cannot write {}: {}", path_, std::strerror(error)));
    }
  }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_;
};

// Refuses an --output that names the table or its memo file.
void CheckOutput(const std::string& output, const quoril::Table& table) {
  for (const std::string& file : {table.Path(), table.MemoPath(), TableFilePath(table.Path())}) {
    std::error_code ignored;
    if (!file.empty() && std::filesystem::equivalent(output, file, ignored)) {
      ThrowUsage(fmt::format("--output {} is the table's own file", output));
    }
  }
}

int Run(const Args& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, Access::kRead);
  quoril::Table& table = *opened.table;
  const RecordLayout layout(table, args.fields, context.options.deleted);
  const std::unique_ptr<Condition> condition = WhereCondition(context, table, opened.codec, args.where);
  if (condition) condition->ApplyAsFilter();
  std::unique_ptr<OutputFile> output;
  if (!args.output.empty()) {
    CheckOutput(args.output, table);
    output = std::make_unique<OutputFile>(args.output);
  }

  RecordWriter writer(OutputFormatOf(args.format), layout.Columns(), output ? output->File() : stdout);
  std::vector<Cell> cells;
  uint64_t written = 0;
  for (table.GoTop(); !table.Eof() && (args.limit == 0 || written < args.limit); table.Skip(1)) {
    if (!layout.Admits(table)) continue;
    layout.Cells(table, opened.codec, {}, &cells);
    writer.Record(cells);
    ++written;
  }
  writer.Finish();
  if (output) output->Commit();
  layout.PrintNotes();
  return kExitOk;
}

}  // namespace

Command AddExportCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "export", "write a table's records as CSV, JSON or JSON Lines", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("--format", args->format, "csv (default), json or jsonl")
      ->check(CLI::IsMember({"csv", "json", "jsonl"}));
  sub->add_option("--fields", args->fields, "the fields to write, F1,F2,... (default: all)");
  sub->add_option("--where,--filter", args->where, "write only the records for which this xBase condition holds");
  sub->add_option("--limit", args->limit, "write at most this many records")->check(WholeNumber(1, std::numeric_limits<uint64_t>::max()));
  sub->add_option("--output,-o", args->output, "write to this file instead of standard output");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
