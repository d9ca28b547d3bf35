// CSV as the tool reads and writes it (RFC 4180): records separated by CRLF
// or LF, fields separated by commas (the reader takes another delimiter,
// such as ';' or tab, when it is told so), a field quoted with '"' when it holds a
// comma, a quote, CR or LF, and a quote inside a quoted field doubled.
//
// The reader takes bytes from a stream one record at a time, so an import
// never holds the whole file; it keeps the text as it is (the caller decides
// what the bytes mean). Empty lines between records are skipped. Malformed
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
  // REQUIRES: in outlives the reader; delimiter is not a quote, CR or LF.
  explicit CsvReader(std::istream& in, char delimiter = ',') : in_(in), delimiter_(delimiter) {}

  // The next record's fields into *pFields; false at the end of the input.
  // Throws CsvError on malformed input.
  bool Next(std::vector<std::string>* pFields);

  // Line number (1-based) where the record last returned by Next began.
  uint64_t RecordLine() const { return recordLine_; }
  // Bytes consumed so far (for progress reports).
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  int Get();
  int Peek() { return in_.peek(); }
  [[noreturn]] void Fail(std::string_view what) const;

  std::istream& in_;
  char delimiter_;
  uint64_t line_ = 1;        // line of the next character
  uint64_t recordLine_ = 0;  // line where the last record began
  uint64_t bytesRead_ = 0;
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
