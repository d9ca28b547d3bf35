// quoril export: writes a table's records to standard output as CSV, one
// JSON array, or JSON Lines, in record-number order.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/errors.h"
#include "cli/field_values.h"
#include "cli/json.h"
#include "cli/table_access.h"

namespace cli {

namespace {

// Streams a table to standard output in one pass. Each record that is kept becomes a row of
// format-neutral cells, which the Writer turns into CSV or JSON and collects in a buffer. Names
// and cells are built in the same order, since the Writer pairs them by position. Fields and
// filter are settled before the Writer exists, so an unknown field ends the command with no
// output. Finish must follow the last record to close a JSON array and write out the remaining
// buffer.
constexpr const char* kUsage = R"(Writes the records of a table to standard output in record-number order:
CSV (the default; a header line RECNO,NAME,...), one JSON array of objects, or
JSON Lines (one object a line). Each record begins with RECNO, then the fields
(all of them, or those of --fields in that order).

Deleted records: without --deleted every record is written, unmarked; with
--deleted show a DELETED column (true/false) follows RECNO; with
--deleted hide deleted records are left out.

Values: text as UTF-8 (character fields without their trailing blanks),
numbers with the field's decimals (JSON numbers), dates YYYY-MM-DD, logicals
true/false. A blank date, number or logical is empty in CSV and null in JSON.

Examples:
  quoril export people.dbf --format json --fields NAME,BORN
  quoril export people.dbf --filter "AMOUNT > 100 .AND. ACTIVE" --deleted hide
)";

enum class Format { kCsv, kJson, kJsonLines };

constexpr const char* kRecNoKey = "RECNO";
constexpr const char* kDeletedKey = "DELETED";
// 65536 bytes. The buffer is tested after a whole record has been added, so it can grow past this
// by up to one record.
constexpr size_t kFlushBytes = 1 << 16;

struct Args {
  std::string table;
  std::string format = "csv";
  std::string fields;
  std::string filter;
};

// One value of a record, in both output forms.
struct Cell {
  bool null = false;    // CSV: empty; JSON: null
  bool quoted = false;  // JSON: a string (else a number, true or false)
  std::string text;
};

Cell TextCell(std::string text) { return Cell{false, true, std::move(text)}; }
Cell RawCell(std::string text) { return Cell{false, false, std::move(text)}; }
// Unquoted, so JSON gets the literal true rather than the string "true"; CSV shows the same word.
Cell BoolCell(bool b) { return RawCell(b ? "true" : "false"); }

// Removes blanks only, not tabs or line breaks. "AB  " has its last other character at index 1, so
// erasing starts at 2 and leaves "AB"; a text of blanks alone finds none and becomes empty.
std::string TrimRight(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Chooses the cell form by the kind of the value, not by the field type. A blank character field
// becomes an empty string, not null, so JSON can tell the two apart while CSV cannot.
Cell CellOf(const quoril::FieldInfo& field, const quoril::Value& value, const TextCodec& codec) {
  using Kind = quoril::Value::Kind;
  switch (value.kind) {
    case Kind::kNull: return Cell{true, false, ""};
    case Kind::kNumber: return RawCell(NumberText(value.number, field.decimals));
    case Kind::kLogical: return BoolCell(value.logical);
    case Kind::kDate:
      // Day 0 stands for a blank date and becomes null.
      return value.day == 0 ? Cell{true, false, ""} : TextCell(quoril::IsoDate(value.day));
    case Kind::kText: {
      std::string text = codec.ToUtf8(value.text);
      // Memo text keeps its trailing blanks; other text is trimmed, after conversion to UTF-8.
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

// Returns 0-based field indexes in output order. "BORN,NAME" is cut at index 4, then the rest is
// taken from index 5, so BORN comes first. A name given twice is written twice, and an empty name
// between two commas is looked up like any other.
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
    if (field < 0) ThrowUsage(fmt::format("{} has no field '{}'", table.Path(), name));
    selected.push_back(field);
    if (end == std::string::npos) return selected;
    start = end + 1;
  }
}

// Writes the records in one format, buffered.
class Writer {
 public:
  // The header line or opening bracket only goes into the buffer here. With no records, CSV output
  // is thus the header alone.
  Writer(Format format, std::vector<std::string> names) : format_(format), names_(std::move(names)) {
    if (format_ == Format::kCsv) out_ = CsvLine(names_);
    if (format_ == Format::kJson) out_ = "[";
  }

  // Cells must match the names given to the constructor in number and order, since JSON keys are
  // taken by index.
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
      // The separator goes before an object, not after it, because the Writer cannot know which
      // record is the last. Two records give "[", newline, the first, comma and newline, the
      // second; Finish then adds the newline and bracket.
      if (format_ == Format::kJson) out_ += records_ == 0 ? "\n" : ",\n";
      out_ += object.Text();
      if (format_ == Format::kJsonLines) out_ += "\n";
    }
    ++records_;
    if (out_.size() >= kFlushBytes) Flush();
  }

  void Finish() {
    // Without records the opening bracket is followed directly by the closing one, giving "[]".
    // JSON Lines and CSV need no ending.
    if (format_ == Format::kJson) out_ += records_ == 0 ? "]\n" : "\n]\n";
    Flush();
  }

 private:
  void Flush() {
    // A short count means that standard output did not take the whole buffer; the export stops
    // rather than going on with a gap.
    if (std::fwrite(out_.data(), 1, out_.size(), stdout) != out_.size()) {
      ThrowFailure("cannot write the output");
    }
    out_.clear();
  }

  Format format_;
  std::vector<std::string> names_;
  std::string out_;
  uint64_t records_ = 0;
};

int Run(const Args& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, Access::kRead);
  quoril::Table& table = *opened.table;
  const std::vector<quoril::FieldInfo> fields = table.Fields();
  const std::vector<int> selected = SelectedFields(table, args.fields);
  const DeletedMode deleted = context.options.deleted;
  std::vector<std::string> names = {kRecNoKey};
  // Added only for the show mode, and the row loop repeats the same test. With --deleted show
  // --fields NAME both lists run RECNO, DELETED, NAME; changing one side alone would shift the
  // values under wrong names.
  if (deleted == DeletedMode::kShow) names.push_back(kDeletedKey);
  for (int field : selected) names.push_back(fields[field].name);
  // Set before GoTop, because the loop has no filter test of its own and relies on GoTop and Skip
  // to pass over records that do not match.
  if (!args.filter.empty()) table.SetFilter(opened.codec.FromUtf8(args.filter, "--filter"));

  Writer writer(FormatOf(args.format), std::move(names));
  std::vector<Cell> cells;
  for (table.GoTop(); !table.Eof(); table.Skip(1)) {
    const bool isDeleted = table.Deleted();
    // The continue still runs Skip(1), so a hidden record cannot stall the loop.
    if (isDeleted && deleted == DeletedMode::kHide) continue;
    cells.clear();
    cells.push_back(RawCell(std::to_string(table.RecNo())));
    if (deleted == DeletedMode::kShow) cells.push_back(BoolCell(isDeleted));
    for (int field : selected) cells.push_back(CellOf(fields[field], table.Get(field), opened.codec));
    writer.Record(cells);
  }
  writer.Finish();
  return kExitOk;
}

}  // namespace

Command AddExportCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = app.add_subcommand("export", "write a table's records as CSV, JSON or JSON Lines");
  sub->footer(kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  // The parser refuses other names, which is why FormatOf can treat whatever is left as CSV.
  sub->add_option("--format", args->format, "csv (default), json or jsonl")
      ->check(CLI::IsMember({"csv", "json", "jsonl"}));
  sub->add_option("--fields", args->fields, "the fields to write, F1,F2,... (default: all)");
  sub->add_option("--filter", args->filter, "write only the records for which this expression is true");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
