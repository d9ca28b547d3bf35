// The input of an import: a CSV file or JSON Lines (what 'quoril export
// --format jsonl' writes), read as rows of named UTF-8 values, as many times
// as the import needs (it checks every row before it writes any).
//
// CSV: the first record is the header naming the columns (a UTF-8 byte-order
// mark before it is dropped); the delimiter is given, or the one of ',', ';'
// and tab that the header line holds most often. The bytes are in the
// encoding given (UTF-8 by default) and are converted to UTF-8 here. A row
// with another number of fields than the header is a bad row; a quoting
// error stops the reading (the rest of the file cannot be told apart).
//
// JSON Lines: one object a line, its keys naming the values; blank lines are
// skipped. Strings, numbers, true/false and null (a blank value) are
// values; a line that is no JSON object, holds a key twice or a list or
// object as a value is a bad row, and the reading goes on with the next line.
//
// The input is a regular file, or standard input ('-'), which cannot be
// read twice and is copied into a temporary file first, removed when the
// input is destroyed. A folder, a device or a pipe by its name is refused
// before anything is read.
// Callers: the import command.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/text.h"

namespace cli {

enum class InputFormat { kCsv, kJsonLines };

struct InputRow {
  uint64_t line = 0;               // line of the input where the row began (1-based)
  // The value names: the CSV header (the reader's, the same for every row),
  // or the row's own names (JSON Lines).
  const std::vector<std::string>& Names() const { return header != nullptr ? *header : names; }

  const std::vector<std::string>* header = nullptr;  // CSV: the header; names stays empty
  std::vector<std::string> names;  // JSON Lines: the names of the row's values
  std::vector<std::string> values; // UTF-8, one per name; "" is a blank value
  std::string problem;             // not empty: a bad row (names and values may be empty)
};

class RowReader {
 public:
  virtual ~RowReader() = default;
  // The next row into *pRow; false at the end of the input. Throws
  // CommandError(kExitUsage) when the input cannot be read on.
  virtual bool Next(InputRow* pRow) = 0;
  // Bytes read so far (for progress reports).
  virtual uint64_t BytesRead() const = 0;
  // CSV: the header's names; JSON Lines: null (each row names its values).
  virtual const std::vector<std::string>* Header() const = 0;
};

struct InputOptions {
  std::string format;    // "csv", "jsonl", or "" (by the name's extension, else the first byte)
  std::string delimiter; // CSV: one character, or "tab"; "" detects it
  std::string encoding;  // CSV: the code page of the bytes; "" = UTF-8
};

class ImportInput {
 public:
  // Opens path ('-' = standard input). Throws CommandError: kExitNotFound
  // when the file does not exist, kExitUsage for a path that names no
  // regular file, bad options or an input without a CSV header,
  // kExitFailure when it cannot be read.
  ImportInput(const std::string& path, const InputOptions& options);
  ~ImportInput();
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  InputFormat Format() const { return format_; }
  const std::string& Source() const { return source_; }  // "people.csv", "standard input"
  uint64_t Size() const { return size_; }                 // bytes of the input

  // A reader from the first row. The input must outlive it.
  std::unique_ptr<RowReader> Read();

 private:
  std::string source_;
  std::string file_;       // what is read: the path, or the temporary copy
  bool temporary_ = false; // file_ is a copy of ours
  uint64_t size_ = 0;
  InputFormat format_ = InputFormat::kCsv;
  char delimiter_ = ',';
  TextCodec encoding_;
  std::ifstream stream_;
};

}  // namespace cli
