// The listing commands' record output (record_output.h).
#include "cli/record_output.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "cli/csv.h"
#include "cli/errors.h"
#include "cli/field_values.h"
#include "cli/json.h"

namespace cli {

namespace {

constexpr const char* kRecNoKey = "RECNO";
// Also the name by which RecordWriter finds this column again.
constexpr const char* kDeletedKey = "DELETED";
// Output gathers in memory up to this size before it is written.
constexpr size_t kFlushBytes = 1 << 16;
constexpr uint32_t kDateWidth = 10;     // YYYY-MM-DD
constexpr uint32_t kLogicalWidth = 5;   // false
constexpr uint32_t kMemoWidth = 20;     // what the table shows before a memo runs on
constexpr const char* kColumnGap = "  ";
constexpr const char* kDeletedTableHeading = "DEL";  // the table format's DELETED column
constexpr const char* kDeletedMark = "*";

Cell TextCell(std::string text) { return Cell{false, true, std::move(text)}; }
Cell RawCell(std::string text) { return Cell{false, false, std::move(text)}; }
Cell BoolCell(bool b) { return RawCell(b ? "true" : "false"); }
Cell NullCell() { return Cell{true, false, ""}; }

// A text of blanks only becomes empty: no other character is found, so the erase starts at 0.
std::string TrimRight(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Turns a field value into output text plus two marks: null, and quoted, which makes the JSON
// formats write a string instead of a bare number or logical.
Cell CellOf(const quoril::FieldInfo& field, const quoril::Value& value, const TextCodec& codec) {
  using Kind = quoril::Value::Kind;
  switch (value.kind) {
    case Kind::kNull: return NullCell();
    case Kind::kNumber: return RawCell(NumberText(value.number, field.decimals));
    case Kind::kLogical: return BoolCell(value.logical);
    // Day 0 is a date without a value and is shown as null.
    case Kind::kDate: return value.day == 0 ? NullCell() : TextCell(quoril::IsoDate(value.day));
    case Kind::kText: {
      std::string text = codec.ToUtf8(value.text);
      // Memo text keeps its trailing blanks; in other text fields they are dropped as padding.
      return TextCell(field.type == 'M' ? std::move(text) : TrimRight(std::move(text)));
    }
  }
  return NullCell();
}

// Returns field indexes in the order the list names them, or all fields in table order for an
// empty list.
std::vector<int> SelectedFields(const quoril::Table& table, const std::string& list) {
  std::vector<int> selected;
  if (list.empty()) {
    for (size_t i = 0; i < table.Fields().size(); ++i) selected.push_back(static_cast<int>(i));
    return selected;
  }
  size_t start = 0;
  for (;;) {
    // For "ID,CITY" the first turn takes 0 to 2, "ID", and starts again at 3; the second finds no
    // comma, takes the rest and returns.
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

// The widths are in characters and matter to the table format only; numeric types are aligned
// right.
Column FieldColumn(const quoril::FieldInfo& field) {
  switch (field.type) {
    case 'N':
    case 'F': return Column{field.name, field.length, true};
    case 'D': return Column{field.name, kDateWidth, false};
    case 'L': return Column{field.name, kLogicalWidth, false};
    case 'M': return Column{field.name, kMemoWidth, false};
    default: return Column{field.name, field.length, false};
  }
}

// Characters of UTF-8 text (its continuation bytes do not count).
size_t Characters(const std::string& text) {
  size_t n = 0;
  // A continuation byte has the top bits 10, so é (C3 A9) counts once: C3 adds 1, A9 adds 0.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Line breaks and tabs would break the table's lines: they show as blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

OutputFormat OutputFormatOf(const std::string& name) {
  if (name == "json") return OutputFormat::kJson;
  if (name == "jsonl") return OutputFormat::kJsonLines;
  if (name == "table") return OutputFormat::kTable;
  // Any other name, the empty one included, means CSV.
  return OutputFormat::kCsv;
}

Column NumberColumn(const std::string& name, uint64_t max) {
  // The width is the digit count of the largest number expected: a max of 1500 gives 4.
  return Column{name, static_cast<uint32_t>(std::to_string(max).size()), true};
}

RecordLayout::RecordLayout(const quoril::Table& table, const std::string& fieldList, DeletedMode deleted,
                           std::vector<Column> extra)
    : path_(table.Path()),
      fields_(table.Fields()),
      selected_(SelectedFields(table, fieldList)),
      deleted_(deleted),
      showDeleted_(deleted != DeletedMode::kHide) {
  // Cells must push its cells in this same order (record number, extra columns, deleted mark,
  // fields), because RecordWriter pairs cells and columns by position.
  columns_.push_back(NumberColumn(kRecNoKey, table.RecCount()));
  for (Column& column : extra) columns_.push_back(std::move(column));
  if (showDeleted_) columns_.push_back(Column{kDeletedKey, kLogicalWidth, false});
  for (int field : selected_) columns_.push_back(FieldColumn(fields_[field]));
  // One counter for each field of the table, selected or not, so that a field index can be used
  // directly.
  overflowMarks_.assign(fields_.size(), 0);
}

// Judges the table's current record, so the caller positions the table first.
bool RecordLayout::Admits(const quoril::Table& table) const {
  switch (deleted_) {
    case DeletedMode::kShow: return true;
    case DeletedMode::kHide: return !table.Deleted();
    case DeletedMode::kOnly: return table.Deleted();
  }
  return true;
}

void RecordLayout::Cells(quoril::Table& table, const TextCodec& codec, const std::vector<Cell>& extra,
                         std::vector<Cell>* pCells) const {
  // The caller's vector is emptied and refilled, so one vector can serve a whole listing.
  pCells->clear();
  pCells->push_back(RawCell(std::to_string(table.RecNo())));
  // The caller gives one extra cell for each extra column passed to the constructor, in the same
  // order; nothing here checks it.
  for (const Cell& cell : extra) pCells->push_back(cell);
  if (showDeleted_) pCells->push_back(BoolCell(table.Deleted()));
  for (int field : selected_) {
    const quoril::Value value = table.Get(field);
    // Counted while the cells are built, so PrintNotes has something to tell only after the
    // records went through here.
    if (value.overflowMark) ++overflowMarks_[field];
    pCells->push_back(CellOf(fields_[field], value, codec));
  }
}

void RecordLayout::PrintNotes() const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const uint64_t n = overflowMarks_[i];
    if (n == 0) continue;
    PrintMessage(fmt::format("note: {}: field {}: {} value{} of asterisks (the overflow mark) read as null", path_,
                             fields_[i].name, n, n == 1 ? "" : "s"));
  }
}

// Prepares the heading, or the opening bracket of JSON, in out_; nothing reaches the file before
// the first Flush.
RecordWriter::RecordWriter(OutputFormat format, std::vector<Column> columns, std::FILE* out)
    : format_(format), columns_(std::move(columns)), file_(out) {
  std::vector<std::string> names;
  for (Column& column : columns_) {
    names.push_back(column.name);
    // A column is at least as wide as its heading: RECNO takes 5 places even when the numbers need
    // 3.
    column.width = std::max<uint32_t>(column.width, static_cast<uint32_t>(Characters(column.name)));
  }
  if (format_ == OutputFormat::kCsv) out_ = CsvLine(names);
  if (format_ == OutputFormat::kJson) out_ = "[";
  if (format_ == OutputFormat::kTable) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].name != kDeletedKey) continue;
      deletedColumn_ = i;
      names[i] = kDeletedTableHeading;
      // Replaces the width set above for the longer heading DELETED: 7 becomes 3, enough for DEL
      // and the mark.
      columns_[i].width = static_cast<uint32_t>(names[i].size());
    }
    TableLine(names);
  }
}

void RecordWriter::TableLine(const std::vector<std::string>& texts) {
  std::string line;
  for (size_t i = 0; i < texts.size(); ++i) {
    const Column& column = columns_[i];
    const std::string text = OneLine(texts[i]);
    // The comparison keeps the unsigned subtraction from wrapping. A text wider than its column is
    // not cut; it pushes the rest of its line to the right.
    const size_t pad = column.width > Characters(text) ? column.width - Characters(text) : 0;
    if (i != 0) line += kColumnGap;
    if (column.right) line.append(pad, ' ');
    line += text;
    if (!column.right) line.append(pad, ' ');
  }
  // Trimming removes the padding after the last column, so lines do not end in blanks.
  out_ += TrimRight(std::move(line)) + "\n";
}

void RecordWriter::Record(const std::vector<Cell>& cells) {
  if (format_ == OutputFormat::kCsv || format_ == OutputFormat::kTable) {
    std::vector<std::string> texts;
    // A null cell has empty text, so in CSV and table output null and empty text look the same.
    for (const Cell& cell : cells) texts.push_back(cell.text);
    // deletedColumn_ is set for the table format only; there "true" becomes the mark and "false" a
    // blank cell.
    if (deletedColumn_ < texts.size()) texts[deletedColumn_] = cells[deletedColumn_].text == "true" ? kDeletedMark : "";
    if (format_ == OutputFormat::kCsv) {
      out_ += CsvLine(texts);
    } else {
      TableLine(texts);
    }
  } else {
    JsonObject object;
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& cell = cells[i];
      if (cell.null) {
        object.Raw(columns_[i].name, "null");
      } else if (cell.quoted) {
        object.String(columns_[i].name, cell.text);
      } else {
        object.Raw(columns_[i].name, cell.text);
      }
    }
    // The separator goes before a record, not after it, so no comma follows the last one: two
    // records give "[", newline, first, comma and newline, second, then Finish's closing bracket.
    if (format_ == OutputFormat::kJson) out_ += records_ == 0 ? "\n" : ",\n";
    out_ += object.Text();
    if (format_ == OutputFormat::kJsonLines) out_ += "\n";
  }
  // Raised after the separator is chosen, which depends on whether this is the first record.
  ++records_;
  if (out_.size() >= kFlushBytes) Flush();
}

void RecordWriter::Finish() {
  // Without records the result is "[]" on one line.
  if (format_ == OutputFormat::kJson) out_ += records_ == 0 ? "]\n" : "\n]\n";
  // Writes what is still below the flush size; without this call the end of the output would stay
  // in out_.
  Flush();
}

void RecordWriter::Flush() {
  // This hands the bytes to the C stream, which may still buffer them, so a full disk can show up
  // only when the stream itself is flushed.
  if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
    ThrowFailure(fmt::format("the output could not be written: {}", std::strerror(errno)));
  }
  out_.clear();
}

}  // namespace cli
