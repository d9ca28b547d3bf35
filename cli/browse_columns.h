// The browse screen's columns and lines: the fields it shows (all, or those
// of --fields), the text of a record's cells, and the header and row lines
// built from them. Lines are UTF-8; widths count characters.
//
// A row line: the cursor mark ('>' on the cursor's row), the deleted mark
// ('*'), the record number, then the cells from the first field shown on
// (Left and Right scroll through the fields), each padded to its column's
// width: a column is as wide as its field (a date 10, a logical 5, a memo
// 20, text at most 40) or its name, numbers to the right.
// Cells are one line: character fields without their trailing blanks, a
// memo's first line, numbers with the field's decimals, dates YYYY-MM-DD,
// logicals true/false; blank values are empty and a value that cannot be
// read (a damaged field) shows as '?'. Callers: cmd_browse.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "cli/browse_model.h"
#include "cli/text.h"

namespace cli {

class BrowseColumns {
 public:
  // The columns of table's fields in fieldList ("F1,F2"; "" = every
  // field). An unknown field is a usage error (exit 2).
  BrowseColumns(const quoril::Table& table, const TextCodec& codec, const std::string& fieldList);

  size_t FieldCount() const { return fields_.size(); }

  // The cells of table's current record, one per column (BrowseModel's reader).
  std::vector<std::string> Cells(quoril::Table& table) const;

  // The header line and a row's line, from field first on (0 = the first).
  std::string Header(size_t first) const;
  std::string Line(const BrowseRow& row, bool cursor, size_t first) const;

 private:
  struct Column {
    int field;  // 0-based field index
    quoril::FieldInfo info;
    size_t width;
    bool right;
  };
  std::string Compose(const std::string& marks, const std::string& recNo,
                      const std::vector<std::string>& cells, size_t first) const;

  const TextCodec& codec_;
  std::vector<Column> fields_;
  size_t recNoWidth_;
};

// The characters of UTF-8 text (continuation bytes do not count).
size_t Characters(const std::string& text);
// text cut after width characters, or padded with blanks to width
// (on the left when right).
std::string Fit(const std::string& text, size_t width, bool right = false);

}  // namespace cli
