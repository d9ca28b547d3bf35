// CSV as the tool reads and writes it (RFC 4180): records separated by CRLF
// or LF, fields separated by commas (the reader takes another delimiter,
// such as ';' or tab, when it is told so), a field quoted with '"' when it holds a
// comma, a quote, CR or LF, and a quote inside a quoted field doubled.
//
// The reader takes bytes from a stream in large blocks (a quoted field, a CR
// LF or a record may straddle two blocks) and hands them back one record at
// a time, so an import never holds the whole file; it keeps the text as it
// is (the caller decides what the bytes mean). Empty lines between records are skipped. Malformed
// input (a quote inside an unquoted field, text after a closing quote, a
// quoted field that never ends) is reported with the line where it was
// found, never guessed at. Callers: the import and export commands.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CsvReader {
 public:
  // Bytes read from the stream at a time.
  static constexpr size_t kBlockSize = size_t{1} << 20;

  // REQUIRES: in outlives the reader; delimiter is not a quote, CR or LF;
  // blockSize > 0 (small ones are for tests of the block boundaries).
  explicit CsvReader(std::istream& in, char delimiter = ',', size_t blockSize = kBlockSize);

  // The next record's fields into *pFields (the strings already there are
  // reused); false at the end of the input. Throws CsvError on malformed
  // input. The end of the input is also where the stream failed: the
  // caller asks the stream whether it went bad.
  bool Next(std::vector<std::string>* pFields);

  // Line number (1-based) where the record last returned by Next began.
  uint64_t RecordLine() const { return recordLine_; }
  // Bytes consumed so far (for progress reports).
  uint64_t BytesRead() const { return blocksBytes_ + pos_; }

 private:
  static constexpr int kEnd = -1;  // what Get and Peek give at the end of the input

  // True when a byte is left in the block, reading the next block if needed.
  bool Available() { return pos_ < end_ || Fill(); }
  bool Fill();
  int Get();
  int Peek() { return Available() ? static_cast<unsigned char>(block_[pos_]) : kEnd; }
  void Unquoted(std::string* pField);
  void Quoted(std::string* pField);
  [[noreturn]] void Fail(std::string_view what) const;

  std::istream& in_;
  int delimiter_;  // as Get gives it (0-255)
  std::vector<char> block_;
  size_t pos_ = 0;            // next byte in block_
  size_t end_ = 0;            // bytes of block_ read
  bool stop_[256] = {};       // the bytes that end an unquoted run
  uint64_t line_ = 1;         // line of the next byte
  uint64_t recordLine_ = 0;   // line where the last record began
  uint64_t blocksBytes_ = 0;  // bytes of the blocks before this one
};

// The delimiter of a CSV file from its first line: the one of ',' ';' and
// tab that occurs most often outside quotes; ',' when none occurs.
char DetectDelimiter(std::string_view firstLine);

// One field as CSV text: quoted when it needs to be.
std::string CsvField(std::string_view text);

// A whole record as one CSV line, ending in "\n" (a Unix text line; the
// reader takes CRLF and LF alike, as do the usual CSV readers).
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace cli
