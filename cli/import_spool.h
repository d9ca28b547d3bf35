// The rows of an import between its check and its writing: each good row's
// values as the check converted them (so that a value is converted once),
// kept in a temporary file so that memory stays bounded whatever the size
// of the input, and read back in the order they were put. The file is
// removed when the spool goes. A value comes back as it went in (its kind,
// text, number, digits, day, width and decimals).
// Callers: the import command.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "cli/record_changes.h"

namespace cli {

// One row as the spool hands it back.
struct SpooledRow {
  uint64_t line = 0;               // line of the input where the row began
  std::vector<FieldValue> values;  // checked against the fields already
  bool deleted = false;
};

class ImportSpool {
 public:
  // Makes the temporary file. Throws CommandError (kExitFailure) when it
  // cannot.
  ImportSpool();
  ~ImportSpool();
  ImportSpool(const ImportSpool&) = delete;
  ImportSpool& operator=(const ImportSpool&) = delete;

  // Adds a row. REQUIRES: Rewind has not been called.
  void Put(uint64_t line, const std::vector<FieldValue>& values, bool deleted);
  // Ends the adding: what was added is written out, and Next reads from
  // the first row. Throws CommandError (kExitFailure) when the file cannot
  // be written.
  void Rewind();
  // The next row into *pRow (its strings reused); false after the last.
  // Throws CommandError (kExitFailure) when the file cannot be read.
  bool Next(SpooledRow* pRow);

  uint64_t Rows() const { return rows_; }

 private:
  void WriteOut();
  // True when n more bytes stand in buffer_ from pos_, reading on as needed.
  bool Have(size_t n);

  std::string path_;
  std::fstream file_;
  std::string buffer_;  // adding: bytes not written yet; reading: bytes read
  size_t pos_ = 0;      // reading: the next byte of buffer_
  uint64_t rows_ = 0;
};

}  // namespace cli
