// The spool of an import's checked rows (import_spool.h). A row is written
// as its size in bytes (u32, this size excluded), its line (u64), its deleted mark (u8) and the number of its values
// (u32), then each value as its field (i32), kind, overflow mark (u8),
// width and decimals (u32), and what its kind holds: a text as its length
// (u32) and bytes, a number as its double and its digits (a text), a date
// as its day (u32), a logical as a byte. The numbers are in the machine's
// own byte order: the file is read back by the process that wrote it.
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

template <typename T>
void Append(std::string* pBytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  pBytes->append(raw, sizeof(T));
}

void AppendText(std::string* pBytes, const std::string& text) {
  Append(pBytes, static_cast<uint32_t>(text.size()));
  pBytes->append(text);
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

  void TakeText(std::string* pText) {
    const auto size = Take<uint32_t>();
    Need(size);
    pText->assign(next_, size);
    next_ += size;
  }

 private:
  void Need(size_t n) const {
    if (static_cast<size_t>(end_ - next_) < n) ThrowFailure(fmt::format("the temporary file {} is damaged", path_));
  }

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
  Append(&buffer_, line);
  Append(&buffer_, static_cast<uint8_t>(deleted));
  Append(&buffer_, static_cast<uint32_t>(values.size()));
  for (const FieldValue& v : values) {
    const quoril::Value& value = v.value;
    Append(&buffer_, static_cast<int32_t>(v.field));
    Append(&buffer_, static_cast<uint8_t>(value.kind));
    Append(&buffer_, static_cast<uint8_t>(value.overflowMark));
    Append(&buffer_, value.length);
    Append(&buffer_, value.decimals);
    switch (value.kind) {
      case quoril::Value::Kind::kText:
        AppendText(&buffer_, value.text);
        break;
      case quoril::Value::Kind::kNumber:
        Append(&buffer_, value.number);
        AppendText(&buffer_, value.decimal);
        break;
      case quoril::Value::Kind::kDate:
        Append(&buffer_, value.day);
        break;
      case quoril::Value::Kind::kLogical:
        Append(&buffer_, static_cast<uint8_t>(value.logical));
        break;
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
  pRow->line = row.Take<uint64_t>();
  pRow->deleted = row.Take<uint8_t>() != 0;
  pRow->values.resize(row.Take<uint32_t>());
  for (FieldValue& v : pRow->values) {
    quoril::Value& value = v.value;
    v.field = row.Take<int32_t>();
    value.kind = static_cast<quoril::Value::Kind>(row.Take<uint8_t>());
    value.overflowMark = row.Take<uint8_t>() != 0;
    value.length = row.Take<uint32_t>();
    value.decimals = row.Take<uint32_t>();
    value.text.clear();
    value.decimal.clear();
    value.number = 0;
    value.day = 0;
    value.logical = false;
    switch (value.kind) {
      case quoril::Value::Kind::kText:
        row.TakeText(&value.text);
        break;
      case quoril::Value::Kind::kNumber:
        value.number = row.Take<double>();
        row.TakeText(&value.decimal);
        break;
      case quoril::Value::Kind::kDate:
        value.day = row.Take<uint32_t>();
        break;
      case quoril::Value::Kind::kLogical:
        value.logical = row.Take<uint8_t>() != 0;
        break;
      case quoril::Value::Kind::kNull:
        break;
    }
  }
  return true;
}

}  // namespace cli
