// The browse screen's model: the window of records that the screen shows,
// in the table's current order (the controlling index, or record order
// without one), and the row the cursor stands on. It knows nothing of the
// terminal: the screen draws what Rows() holds.
//
// It reads only the records of the window, as a pager does: a move inside
// the window reads nothing; a move past its edge, a jump (top, bottom, a
// seek) and Refresh read the records of the new window, found by moving the
// table from the cursor's record. The table is the model's cursor: a filter
// set on it, hidden deleted records and the controlling order all apply.
//
// Invariants (kept by every call that returns normally):
//  (1) Rows() holds at most Height() rows, one record each, in the order's
//      order with no visible record left out between two of them.
//  (2) Rows() is empty only when the table showed no visible record at the
//      last read (an empty table, or a filter that no record passes);
//      otherwise Cursor() < Rows().size().
//  (3) The window holds Height() rows when at least that many records were
//      visible at the last read.
// Another process may change the table at any time: the rows are what the
// last read saw, and Refresh reads them again around the cursor's record.
// Calls throw quoril::Error as the table's moves do. Callers: cmd_browse.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/quoril.h"

namespace cli {

struct BrowseRow {
  uint32_t recNo = 0;
  bool deleted = false;
  std::vector<std::string> cells;  // what the reader made of the record
};

class BrowseModel {
 public:
  // The cells of the table's current record, as the screen shows them.
  using RowReader = std::function<std::vector<std::string>(quoril::Table&)>;

  // The model of table in its current order, height rows high (at least 1),
  // on the first visible record.
  BrowseModel(quoril::Table& table, RowReader reader, size_t height);

  const std::vector<BrowseRow>& Rows() const { return rows_; }
  size_t Cursor() const { return cursor_; }
  size_t Height() const { return height_; }
  bool Empty() const { return rows_.empty(); }
  // The record the cursor stands on; 0 when the window is empty.
  uint32_t CursorRecord() const { return rows_.empty() ? 0 : rows_[cursor_].recNo; }

  // Moves the cursor count rows down (up when negative), as far as there
  // are records: inside the window without reading, else scrolling it so
  // that the cursor stands on its bottom (top) row.
  void Move(int64_t count);
  // Moves the cursor a window's height down (up with a negative pages),
  // keeping its row on the screen where the records allow it.
  void Page(int64_t pages);
  void Top();
  void Bottom();

  enum class SeekResult {
    kFound,    // on the first key equal to the value
    kAbove,    // none equals it: on the first key above it
    kPastEnd,  // every key is below it: on the last one
  };
  // A soft seek in the controlling order: the cursor goes to the first
  // record whose key equals value or, when none does, is above it, shown
  // on the cursor's row; past the last key, to the last record.
  // REQUIRES: an open index.
  SeekResult Seek(const quoril::Value& value);
  // The cursor goes to record recNo, or the first visible record after it
  // in the order when it is hidden; past the last record, to the last one.
  void GoToRecord(uint32_t recNo);

  // Reads the window again around the cursor's record, which keeps its
  // row: after the table changed, or its filter or order did. A record that
  // is no longer visible gives its place to the next visible one. Forgets
  // the key number and count.
  void Refresh();
  // A new height (at least 1); the cursor's record stays in the window.
  void Resize(size_t height);

  // The cursor's position in the order (1 for the first visible key) and
  // the number of visible keys, as the table's KeyNumber and KeyCount give
  // them (in record order: the record number and the record count). Asked
  // of the table only when not known: a move by rows updates the number, a
  // jump forgets it; Refresh forgets both. 0 when the window is empty.
  uint32_t KeyNumber();
  uint32_t KeyCount();

 private:
  BrowseRow ReadRow() const;
  // Reads the window around the table's current record (which is visible),
  // placing it at row wantRow when the records before and after allow it.
  void FillAround(size_t wantRow);
  // Moves the table to recNo or, when it is hidden, the first visible
  // record after it (the last one when none follows); the end position
  // when no record is visible.
  void Reposition(uint32_t recNo);
  // Steps the table from record recNo by up to count records in direction
  // (+1 or -1); returns how many steps it made, and leaves the table on the
  // last record reached.
  uint64_t StepFrom(uint32_t recNo, int direction, uint64_t count);
  // The window around recNo (Reposition), its record on row when the
  // records allow it; the key number is forgotten.
  void Around(uint32_t recNo, size_t row);
  bool Keyed() const { return table_.IndexCount() > 0; }

  quoril::Table& table_;
  RowReader reader_;
  size_t height_;
  std::vector<BrowseRow> rows_;
  size_t cursor_ = 0;
  uint32_t keyNumber_ = 0;  // of the cursor; 0: not known
  uint32_t keyCount_ = 0;
  bool keyCountKnown_ = false;
};

}  // namespace cli
