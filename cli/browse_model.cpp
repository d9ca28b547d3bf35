// The browse screen's window of records (browse_model.h).
//
// Moves use only Skip(1) and Skip(-1) from a record the window holds, so
// that each step is one key of the order whatever the filter hides, and
// they stop where the table says its top (Bof) or end (Eof) is.
#include "cli/browse_model.h"

#include <algorithm>
#include <utility>

namespace cli {

BrowseModel::BrowseModel(quoril::Table& table, RowReader reader, size_t height)
    : table_(table), reader_(std::move(reader)), height_(std::max<size_t>(height, 1)) {
  Top();
}

BrowseRow BrowseModel::ReadRow() const { return BrowseRow{table_.RecNo(), table_.Deleted(), reader_(table_)}; }

void BrowseModel::FillAround(size_t wantRow) {
  wantRow = std::min(wantRow, height_ - 1);
  const uint32_t center = table_.RecNo();
  BrowseRow centerRow = ReadRow();
  std::vector<BrowseRow> below;
  auto readBelow = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      table_.Skip(1);
      if (table_.Eof()) return;
      below.push_back(ReadRow());
    }
  };
  readBelow(height_ - 1 - wantRow);
  const bool endReached = below.size() < height_ - 1 - wantRow;
  // Above: as many as the rows below leave room for.
  std::vector<BrowseRow> above;  // nearest first
  table_.GoTo(center);
  for (size_t i = below.size() + 1; i < height_; ++i) {
    table_.Skip(-1);
    if (table_.Bof()) break;
    above.push_back(ReadRow());
  }
  // Near the top: the rows that the records above could not fill come from below.
  const size_t shown = above.size() + 1 + below.size();
  if (shown < height_ && !endReached) {
    table_.GoTo(below.empty() ? center : below.back().recNo);
    readBelow(height_ - shown);
  }
  rows_.clear();
  rows_.insert(rows_.end(), std::make_move_iterator(above.rbegin()), std::make_move_iterator(above.rend()));
  rows_.push_back(std::move(centerRow));
  rows_.insert(rows_.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
  cursor_ = above.size();
}

void BrowseModel::Reposition(uint32_t recNo) {
  table_.GoTo(recNo);
  if (table_.Eof()) {  // gone (or never there): the last visible record
    table_.GoBottom();
    return;
  }
  // One step back and one forward: a visible record comes back to itself, a
  // hidden one gives the first visible record after its place in the order.
  table_.Skip(-1);
  if (table_.Bof()) {
    table_.GoTop();
    return;
  }
  table_.Skip(1);
  if (table_.Eof()) table_.GoBottom();
}

uint64_t BrowseModel::StepFrom(uint32_t recNo, int direction, uint64_t count) {
  table_.GoTo(recNo);
  uint32_t last = recNo;
  uint64_t steps = 0;
  while (steps < count) {
    table_.Skip(direction);
    if (direction > 0 ? table_.Eof() : table_.Bof()) break;
    last = table_.RecNo();
    ++steps;
  }
  if (table_.Eof()) table_.GoTo(last);
  return steps;
}

void BrowseModel::Move(int64_t count) {
  if (rows_.empty() || count == 0) return;
  const int64_t target = static_cast<int64_t>(cursor_) + count;
  int64_t moved = 0;
  if (target >= 0 && target < static_cast<int64_t>(rows_.size())) {
    cursor_ = static_cast<size_t>(target);
    moved = count;
  } else if (count > 0) {
    const int64_t inWindow = static_cast<int64_t>(rows_.size() - 1 - cursor_);
    const uint64_t steps = StepFrom(rows_.back().recNo, 1, static_cast<uint64_t>(count - inWindow));
    moved = inWindow + static_cast<int64_t>(steps);
    FillAround(height_ - 1);
  } else {
    const int64_t inWindow = static_cast<int64_t>(cursor_);
    const uint64_t steps = StepFrom(rows_.front().recNo, -1, static_cast<uint64_t>(-count - inWindow));
    moved = -(inWindow + static_cast<int64_t>(steps));
    FillAround(0);
  }
  if (keyNumber_ != 0) keyNumber_ = static_cast<uint32_t>(static_cast<int64_t>(keyNumber_) + moved);
}

void BrowseModel::Page(int64_t pages) {
  if (rows_.empty() || pages == 0) return;
  const int direction = pages > 0 ? 1 : -1;
  const uint64_t count = static_cast<uint64_t>(pages > 0 ? pages : -pages) * height_;
  const uint64_t steps = StepFrom(CursorRecord(), direction, count);
  FillAround(cursor_);
  if (keyNumber_ != 0) keyNumber_ = static_cast<uint32_t>(static_cast<int64_t>(keyNumber_) + direction * static_cast<int64_t>(steps));
}

void BrowseModel::Top() {
  table_.GoTop();
  rows_.clear();
  cursor_ = 0;
  keyNumber_ = 0;
  if (table_.Eof()) return;
  FillAround(0);
  keyNumber_ = 1;
}

void BrowseModel::Bottom() {
  table_.GoBottom();
  rows_.clear();
  cursor_ = 0;
  keyNumber_ = 0;
  if (table_.Eof()) return;
  FillAround(height_ - 1);
}

BrowseModel::SeekResult BrowseModel::Seek(const quoril::Value& value) {
  const size_t row = cursor_;
  const bool found = table_.Seek(value, {.soft = true});
  const SeekResult result = found ? SeekResult::kFound : table_.Eof() ? SeekResult::kPastEnd : SeekResult::kAbove;
  if (table_.Eof()) table_.GoBottom();
  rows_.clear();
  cursor_ = 0;
  keyNumber_ = 0;
  if (!table_.Eof()) FillAround(row);
  return result;
}

void BrowseModel::Around(uint32_t recNo, size_t row) {
  Reposition(recNo);
  rows_.clear();
  cursor_ = 0;
  keyNumber_ = 0;
  if (!table_.Eof()) FillAround(row);
}

void BrowseModel::GoToRecord(uint32_t recNo) { Around(recNo, cursor_); }

void BrowseModel::Refresh() {
  keyCountKnown_ = false;
  if (rows_.empty()) {
    Top();
  } else {
    Around(CursorRecord(), cursor_);
  }
}

void BrowseModel::Resize(size_t height) {
  const uint32_t recNo = CursorRecord();
  const size_t row = cursor_;
  height_ = std::max<size_t>(height, 1);
  if (rows_.empty()) {
    Top();
  } else {
    Around(recNo, row);
  }
}

uint32_t BrowseModel::KeyNumber() {
  if (rows_.empty()) return 0;
  if (!Keyed()) return CursorRecord();
  if (keyNumber_ == 0) {
    table_.GoTo(CursorRecord());
    keyNumber_ = table_.KeyNumber();
  }
  return keyNumber_;
}

uint32_t BrowseModel::KeyCount() {
  if (!keyCountKnown_) {
    keyCount_ = table_.KeyCount();
    keyCountKnown_ = true;
  }
  return keyCount_;
}

}  // namespace cli
