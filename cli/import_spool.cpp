// The spool of an import's checked rows (import_spool.h). A row is written
// as its size in bytes (u32, the size itself left out), its line (a
// count), its deleted mark (a byte) and the number of its values (a
// count); then each value as its field (a count), a byte of its kind (bits
// 0-2), overflow mark (bit 3), logical (bit 4) and whether its width and
// decimals follow as counts (bit 5: they differ from the kind's own, the
// size of a text, 8 for a date, 1 for a logical, else 0, and 0 decimals),
// and what its kind holds: a text as its size (a count) and bytes, a number
// as its double and its digits (a text), a date as its day (a count).
// A count is written in 7-bit groups, low ones first, each but the last
// with its top bit set; the other numbers in the machine's own byte order,
// as the file is read back by the process that wrote it.
#include "cli/import_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

// Bytes gathered before a write, and asked for by a read.
constexpr size_t kBlock = size_t{1} << 20;

constexpr uint8_t kKindBits = 0x07;
constexpr uint8_t kOverflowBit = 0x08;
constexpr uint8_t kLogicalBit = 0x10;
constexpr uint8_t kShapeBit = 0x20;

template <typename T>
void Append(std::string* pBytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  pBytes->append(raw, sizeof(T));
}

void AppendCount(std::string* pBytes, uint64_t count) {
  while (count >= 0x80) {
    pBytes->push_back(static_cast<char>(0x80 | (count & 0x7F)));
    count >>= 7;
  }
  pBytes->push_back(static_cast<char>(count));
}

void AppendText(std::string* pBytes, const std::string& text) {
  AppendCount(pBytes, text.size());
  pBytes->append(text);
}

// The width a value of that kind has of itself.
uint32_t OwnLength(const quoril::Value& value) {
  switch (value.kind) {
    case quoril::Value::Kind::kText:
      return static_cast<uint32_t>(value.text.size());
    case quoril::Value::Kind::kDate:
      return 8;
    case quoril::Value::Kind::kLogical:
      return 1;
    default:
      return 0;
  }
}

// Reads the parts of one row, which stands whole in memory.
class RowBytes {
 public:
  RowBytes(const char* bytes, size_t size, const std::string& path) : next_(bytes), end_(bytes + size), path_(path) {}

  template <typename T>
  T Take() {
    Need(sizeof(T));
    T value;
    std::memcpy(&value, next_, sizeof(T));
    next_ += sizeof(T);
    return value;
  }

  uint64_t TakeCount() {
    uint64_t count = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto byte = Take<uint8_t>();
      if (shift > 63) Damaged();
      count |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return count;
    }
  }

  void TakeText(std::string* pText) {
    const uint64_t size = TakeCount();
    Need(size);
    pText->assign(next_, size);
    next_ += size;
  }

 private:
  void Need(uint64_t n) const {
    if (static_cast<uint64_t>(end_ - next_) < n) Damaged();
  }
  [[noreturn]] void Damaged() const { ThrowFailure(fmt::format("the temporary file {} is damaged", path_)); }

  const char* next_;
  const char* end_;
  const std::string& path_;
};

}  // namespace

ImportSpool::ImportSpool() {
  path_ = (std::filesystem::temp_directory_path() / "quoril-rows-XXXXXX").string();
  const int fd = mkstemp(path_.data());
  if (fd < 0) ThrowFailure(fmt::format("cannot make a temporary file: {}", std::strerror(errno)));
  close(fd);
  file_.open(path_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file_) {
    std::remove(path_.c_str());
    ThrowFailure(fmt::format("cannot open the temporary file {}", path_));
  }
}

ImportSpool::~ImportSpool() {
  file_.close();
  std::remove(path_.c_str());
}

void ImportSpool::Put(uint64_t line, const std::vector<FieldValue>& values, bool deleted) {
  const size_t start = buffer_.size();
  Append(&buffer_, uint32_t{0});  // the size, set below
  AppendCount(&buffer_, line);
  buffer_.push_back(deleted ? 1 : 0);
  AppendCount(&buffer_, values.size());
  for (const FieldValue& v : values) {
    const quoril::Value& value = v.value;
    const bool shape = value.length != OwnLength(value) || value.decimals != 0;
    AppendCount(&buffer_, static_cast<uint32_t>(v.field));
    buffer_.push_back(static_cast<char>(static_cast<uint8_t>(value.kind) | (value.overflowMark ? kOverflowBit : 0) |
                                        (value.logical ? kLogicalBit : 0) | (shape ? kShapeBit : 0)));
    if (shape) {
      AppendCount(&buffer_, value.length);
      AppendCount(&buffer_, value.decimals);
    }
    switch (value.kind) {
      case quoril::Value::Kind::kText:
        AppendText(&buffer_, value.text);
        break;
      case quoril::Value::Kind::kNumber:
        Append(&buffer_, value.number);
        AppendText(&buffer_, value.decimal);
        break;
      case quoril::Value::Kind::kDate:
        AppendCount(&buffer_, value.day);
        break;
      case quoril::Value::Kind::kLogical:
      case quoril::Value::Kind::kNull:
        break;
    }
  }
  const auto size = static_cast<uint32_t>(buffer_.size() - start - sizeof(uint32_t));
  std::memcpy(buffer_.data() + start, &size, sizeof size);
  ++rows_;
  if (buffer_.size() >= kBlock) WriteOut();
}

void ImportSpool::WriteOut() {
  file_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (!file_) ThrowFailure(fmt::format("cannot write the temporary file {} (is its folder full?)", path_));
  buffer_.clear();
}

void ImportSpool::Rewind() {
  WriteOut();
  file_.flush();
  file_.seekg(0);
  if (!file_) ThrowFailure(fmt::format("cannot write the temporary file {} (is its folder full?)", path_));
  pos_ = 0;
}

bool ImportSpool::Have(size_t n) {
  if (buffer_.size() - pos_ >= n) return true;
  buffer_.erase(0, pos_);
  pos_ = 0;
  const size_t want = std::max(kBlock, n - buffer_.size());
  const size_t before = buffer_.size();
  buffer_.resize(before + want);
  file_.read(buffer_.data() + before, static_cast<std::streamsize>(want));
  buffer_.resize(before + static_cast<size_t>(file_.gcount()));
  if (file_.bad()) ThrowFailure(fmt::format("cannot read the temporary file {}", path_));
  return buffer_.size() >= n;
}

bool ImportSpool::Next(SpooledRow* pRow) {
  if (!Have(1)) return false;
  uint32_t size = 0;
  if (!Have(sizeof size)) ThrowFailure(fmt::format("the temporary file {} is damaged", path_));
  std::memcpy(&size, buffer_.data() + pos_, sizeof size);
  pos_ += sizeof size;
  if (!Have(size)) ThrowFailure(fmt::format("the temporary file {} is damaged", path_));
  RowBytes row(buffer_.data() + pos_, size, path_);
  pos_ += size;
  pRow->line = row.TakeCount();
  pRow->deleted = row.Take<uint8_t>() != 0;
  pRow->values.resize(row.TakeCount());
  for (FieldValue& v : pRow->values) {
    quoril::Value& value = v.value;
    v.field = static_cast<int>(row.TakeCount());
    const auto bits = row.Take<uint8_t>();
    value.kind = static_cast<quoril::Value::Kind>(bits & kKindBits);
    value.overflowMark = (bits & kOverflowBit) != 0;
    value.logical = (bits & kLogicalBit) != 0;
    const bool shape = (bits & kShapeBit) != 0;
    const auto length = static_cast<uint32_t>(shape ? row.TakeCount() : 0);
    const auto decimals = static_cast<uint32_t>(shape ? row.TakeCount() : 0);
    value.text.clear();
    value.decimal.clear();
    value.number = 0;
    value.day = 0;
    switch (value.kind) {
      case quoril::Value::Kind::kText:
        row.TakeText(&value.text);
        break;
      case quoril::Value::Kind::kNumber:
        value.number = row.Take<double>();
        row.TakeText(&value.decimal);
        break;
      case quoril::Value::Kind::kDate:
        value.day = static_cast<uint32_t>(row.TakeCount());
        break;
      case quoril::Value::Kind::kLogical:
      case quoril::Value::Kind::kNull:
        break;
    }
    value.length = shape ? length : OwnLength(value);
    value.decimals = decimals;
  }
  return true;
}

}  // namespace cli
