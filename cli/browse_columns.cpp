// The browse screen's columns and lines (browse_columns.h).
#include "cli/browse_columns.h"

#include <algorithm>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

constexpr size_t kDateWidth = 10;   // YYYY-MM-DD
constexpr size_t kLogicalWidth = 5;  // false
constexpr size_t kMemoWidth = 20;    // a memo's first characters
constexpr size_t kMostWidth = 40;    // a wider text field is cut
constexpr const char* kGap = "  ";
constexpr const char* kRecNoName = "RECNO";
constexpr const char* kUnreadable = "?";

// Widths count characters on screen. A text field of length 60 gets 40 and one of length 12 gets
// 12; the constructor may still widen the column to fit its heading.
size_t WidthOf(const quoril::FieldInfo& field) {
  switch (field.type) {
    case 'D': return kDateWidth;
    case 'L': return kLogicalWidth;
    case 'M': return kMemoWidth;
    default: return std::min<size_t>(field.length, kMostWidth);
  }
}

std::string TrimRight(std::string text) {
  // For a text of blanks only, the search returns npos, and adding 1 wraps it to 0, so everything
  // is erased. An empty text takes the same path.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Control characters would break the line: they show as blanks.
std::string OneLine(std::string text, bool firstLineOnly) {
  // Without a line break the search returns npos, and substr then keeps the whole text.
  if (firstLineOnly) text = text.substr(0, text.find_first_of("\r\n"));
  for (char& c : text) {
    // The cast keeps bytes of 0x80 and above, which are parts of UTF-8 characters, from comparing
    // as negative and being blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

}  // namespace

// Counts the bytes that begin a UTF-8 character by skipping continuation bytes, those of the form
// 10xxxxxx. An "é" takes two bytes and counts as one.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Cuts or pads to exactly width characters. Fit("abcdef", 4, false) gives "abcd", and "né" at
// width 4 gets two blanks after its three bytes.
std::string Fit(const std::string& text, size_t width, bool right) {
  size_t chars = 0;
  size_t end = 0;
  for (; end < text.size(); ++end) {
    // Continuation bytes are passed over before the width test, so the cut falls only in front of
    // a new character and never splits one.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
    if (chars == width) break;
    ++chars;
  }
  std::string fitted = text.substr(0, end);
  // chars never exceeds width, because the loop stops on reaching it, so this subtraction cannot
  // wrap.
  const std::string pad(width - chars, ' ');
  return right ? pad + fitted : fitted + pad;
}

// The record number column is sized once, from the record count at this moment: 1,000,000 records
// need 7 places, while small tables keep the 5 of the heading.
BrowseColumns::BrowseColumns(const quoril::Table& table, const TextCodec& codec, const std::string& fieldList)
    : codec_(codec), recNoWidth_(std::max(Characters(kRecNoName), std::to_string(table.RecCount()).size())) {
  const std::vector<quoril::FieldInfo> infos = table.Fields();
  std::vector<int> chosen;
  if (fieldList.empty()) {
    for (size_t i = 0; i < infos.size(); ++i) chosen.push_back(static_cast<int>(i));
  }
  size_t start = 0;
  // The bound is <= so that a trailing comma counts: "NAME," yields a second, empty name that is
  // looked up too. After the last name, start is one past the size and the loop ends.
  while (!fieldList.empty() && start <= fieldList.size()) {
    const size_t comma = std::min(fieldList.find(',', start), fieldList.size());
    const std::string name = fieldList.substr(start, comma - start);
    const int field = table.FieldIndex(name);
    if (field < 0) {
      ThrowUsage(fmt::format("{} has no field '{}'{}", table.Path(), name, DidYouMean(name, FieldNames(table))));
    }
    chosen.push_back(field);
    start = comma + 1;
  }
  for (int field : chosen) {
    const quoril::FieldInfo& info = infos[field];
    const bool number = info.type == 'N' || info.type == 'F';
    // A column is at least as wide as its heading, so a one-character field named AMOUNT still
    // takes 6 places.
    fields_.push_back(Column{field, info, std::max(WidthOf(info), Characters(info.name)), number});
  }
}

std::vector<std::string> BrowseColumns::Cells(quoril::Table& table) const {
  std::vector<std::string> cells;
  for (const Column& column : fields_) {
    using Kind = quoril::Value::Kind;
    std::string text;
    // The try covers a single cell: a value that cannot be read shows as "?" and the remaining
    // columns of the record are still filled.
    try {
      const quoril::Value value = table.Get(column.field);
      switch (value.kind) {
        case Kind::kNull: break;
        // The precision comes from the field's decimals, so 3.5 in a field with 2 decimals shows
        // as "3.50".
        case Kind::kNumber: text = fmt::format("{:.{}f}", value.number, column.info.decimals); break;
        case Kind::kDate: text = quoril::IsoDate(value.day); break;
        case Kind::kLogical: text = value.logical ? "true" : "false"; break;
        case Kind::kText:
          // Text fields lose their trailing blanks before conversion. A memo keeps them but is
          // reduced to its first line.
          text = OneLine(codec_.ToUtf8(column.info.type == 'M' ? value.text : TrimRight(value.text)),
                         column.info.type == 'M');
          break;
      }
    } catch (const quoril::Error&) {
      text = kUnreadable;
    }
    cells.push_back(std::move(text));
  }
  return cells;
}

// Headings and records both pass through here, which keeps them aligned. first skips columns on
// the left for sideways scrolling, while the marks and the record number stay in view.
std::string BrowseColumns::Compose(const std::string& marks, const std::string& recNo,
                                   const std::vector<std::string>& cells, size_t first) const {
  std::string line = marks + Fit(recNo, recNoWidth_, true);
  for (size_t i = first; i < fields_.size() && i < cells.size(); ++i) {
    line += kGap + Fit(cells[i], fields_[i].width, fields_[i].right);
  }
  return line;
}

std::string BrowseColumns::Header(size_t first) const {
  std::vector<std::string> names;
  for (const Column& column : fields_) names.push_back(column.info.name);
  // The two blanks take the place of the cursor and deletion marks that Line puts in front.
  return Compose("  ", kRecNoName, names, first);
}

std::string BrowseColumns::Line(const BrowseRow& row, bool cursor, size_t first) const {
  // Always two characters wide: a deleted record 12 under the cursor, with a number column of 5,
  // begins with ">*   12".
  const std::string marks = std::string(cursor ? ">" : " ") + (row.deleted ? "*" : " ");
  return Compose(marks, std::to_string(row.recNo), row.cells, first);
}

}  // namespace cli
