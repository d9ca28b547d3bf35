// quoril export: writes a table's records to standard output (or a file) as
// CSV, one JSON array, or JSON Lines, in record-number order, all of them or
// those of --where, at most --limit. The table is opened shared and
// read-only. An --output file appears only complete: it is written beside
// its place under a temporary name and renamed when everything is written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/errors.h"
#include "cli/field_values.h"
#include "cli/json.h"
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

Deleted records: without --deleted every record is written, unmarked; with
--deleted show a DELETED column (true/false) follows RECNO; with
--deleted hide deleted records are left out.

Values: text as UTF-8 (character fields without their trailing blanks),
numbers with the field's decimals (JSON numbers), dates YYYY-MM-DD, logicals
true/false. A blank date, number or logical is empty in CSV and null in JSON.

Examples:
  quoril export people.dbf --format json --fields NAME,BORN

  quoril export people.dbf --where "AMOUNT > 100 .AND. ACTIVE" --deleted hide

  quoril export people.dbf --format jsonl --limit 10 --output first.jsonl
)";

enum class Format { kCsv, kJson, kJsonLines };

constexpr const char* kRecNoKey = "RECNO";
constexpr const char* kDeletedKey = "DELETED";
constexpr size_t kFlushBytes = 1 << 16;

struct Args {
  std::string table;
  std::string format = "csv";
  std::string fields;
  std::string where;
  uint64_t limit = 0;  // 0: every record
  std::string output;  // "": standard output
};

// One value of a record, in both output forms.
struct Cell {
  bool null = false;    // CSV: empty; JSON: null
  bool quoted = false;  // JSON: a string (else a number, true or false)
  std::string text;
};

Cell TextCell(std::string text) { return Cell{false, true, std::move(text)}; }
Cell RawCell(std::string text) { return Cell{false, false, std::move(text)}; }
Cell BoolCell(bool b) { return RawCell(b ? "true" : "false"); }

std::string TrimRight(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

Cell CellOf(const quoril::FieldInfo& field, const quoril::Value& value, const TextCodec& codec) {
  using Kind = quoril::Value::Kind;
  switch (value.kind) {
    case Kind::kNull: return Cell{true, false, ""};
    case Kind::kNumber: return RawCell(NumberText(value.number, field.decimals));
    case Kind::kLogical: return BoolCell(value.logical);
    case Kind::kDate:
      return value.day == 0 ? Cell{true, false, ""} : TextCell(quoril::IsoDate(value.day));
    case Kind::kText: {
      std::string text = codec.ToUtf8(value.text);
      return TextCell(field.type == 'M' ? std::move(text) : TrimRight(std::move(text)));
    }
  }
  return Cell{true, false, ""};
}

Format FormatOf(const std::string& name) {
  if (name == "json") return Format::kJson;
  if (name == "jsonl") return Format::kJsonLines;
  return Format::kCsv;
}

std::vector<int> SelectedFields(const quoril::Table& table, const std::string& list) {
  std::vector<int> selected;
  if (list.empty()) {
    for (size_t i = 0; i < table.Fields().size(); ++i) selected.push_back(static_cast<int>(i));
    return selected;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(',', start);
    const std::string name = list.substr(start, end == std::string::npos ? end : end - start);
    const int field = table.FieldIndex(name);
    if (field < 0) {
      ThrowUsage(fmt::format("{} has no field '{}'{}", table.Path(), name, DidYouMean(name, FieldNames(table))));
    }
    selected.push_back(field);
    if (end == std::string::npos) return selected;
    start = end + 1;
  }
}

// Writes the records in one format, buffered.
class Writer {
 public:
  // REQUIRES: out stays open while the writer lives.
  Writer(Format format, std::vector<std::string> names, std::FILE* out)
      : format_(format), names_(std::move(names)), file_(out) {
    if (format_ == Format::kCsv) out_ = CsvLine(names_);
    if (format_ == Format::kJson) out_ = "[";
  }

  void Record(const std::vector<Cell>& cells) {
    if (format_ == Format::kCsv) {
      std::vector<std::string> texts;
      for (const Cell& cell : cells) texts.push_back(cell.text);
      out_ += CsvLine(texts);
    } else {
      JsonObject object;
      for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        if (cell.null) {
          object.Raw(names_[i], "null");
        } else if (cell.quoted) {
          object.String(names_[i], cell.text);
        } else {
          object.Raw(names_[i], cell.text);
        }
      }
      if (format_ == Format::kJson) out_ += records_ == 0 ? "\n" : ",\n";
      out_ += object.Text();
      if (format_ == Format::kJsonLines) out_ += "\n";
    }
    ++records_;
    if (out_.size() >= kFlushBytes) Flush();
  }

  void Finish() {
    if (format_ == Format::kJson) out_ += records_ == 0 ? "]\n" : "\n]\n";
    Flush();
  }

 private:
  void Flush() {
    if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
      ThrowFailure(fmt::format("cannot write the output: {}", std::strerror(errno)));
    }
    out_.clear();
  }

  Format format_;
  std::vector<std::string> names_;
  std::FILE* file_;
  std::string out_;
  uint64_t records_ = 0;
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
  const std::vector<quoril::FieldInfo> fields = table.Fields();
  const std::vector<int> selected = SelectedFields(table, args.fields);
  const DeletedMode deleted = context.options.deleted;
  std::vector<std::string> names = {kRecNoKey};
  if (deleted == DeletedMode::kShow) names.push_back(kDeletedKey);
  for (int field : selected) names.push_back(fields[field].name);
  std::unique_ptr<Condition> condition;
  if (!args.where.empty()) {
    condition = std::make_unique<Condition>(table, opened.codec, args.where);
    condition->ApplyAsFilter();
  }
  std::unique_ptr<OutputFile> output;
  if (!args.output.empty()) {
    CheckOutput(args.output, table);
    output = std::make_unique<OutputFile>(args.output);
  }

  Writer writer(FormatOf(args.format), std::move(names), output ? output->File() : stdout);
  std::vector<Cell> cells;
  uint64_t written = 0;
  for (table.GoTop(); !table.Eof() && (args.limit == 0 || written < args.limit); table.Skip(1)) {
    const bool isDeleted = table.Deleted();
    if (isDeleted && deleted == DeletedMode::kHide) continue;
    cells.clear();
    cells.push_back(RawCell(std::to_string(table.RecNo())));
    if (deleted == DeletedMode::kShow) cells.push_back(BoolCell(isDeleted));
    for (int field : selected) cells.push_back(CellOf(fields[field], table.Get(field), opened.codec));
    writer.Record(cells);
    ++written;
  }
  writer.Finish();
  if (output) output->Commit();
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
  sub->add_option("--limit", args->limit, "write at most this many records")->check(CLI::PositiveNumber);
  sub->add_option("--output,-o", args->output, "write to this file instead of standard output");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
