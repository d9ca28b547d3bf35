// Records as the listing commands write them (export, list, seek): the
// columns (RECNO first, then the command's own, DELETED unless --deleted
// hide leaves deleted records out, then the fields of --fields or all), the
// cells of the current record, and a writer for each output format:
//   csv    a header line RECNO,NAME,... then one line a record
//   json   one array of objects, one object a line
//   jsonl  one object a line (JSON Lines)
//   table  aligned columns under a header line, for people to read; the
//          DELETED column is headed DEL and shows * for a deleted record
// Values: text as UTF-8 (character fields without their trailing blanks),
// numbers with the field's decimals, dates YYYY-MM-DD, logicals true/false;
// a blank date, number or logical is empty in CSV and the table, null in
// JSON, and so is a number of asterisks (the overflow mark, which some
// programs write for a null number; a note on stderr says how many each
// field held). The writer buffers its output and reports a failed write
// (exit 3).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "cli/commands.h"
#include "cli/text.h"

namespace cli {

enum class OutputFormat { kCsv, kJson, kJsonLines, kTable };

// "csv", "json", "jsonl" or "table"; anything else is csv.
OutputFormat OutputFormatOf(const std::string& name);

// One value of a record, in every output form.
struct Cell {
  bool null = false;    // CSV and table: empty; JSON: null
  bool quoted = false;  // JSON: a string (else a number, true or false)
  std::string text;
};

// A column: its name, and for the table format its width in characters and
// its side (numbers to the right).
struct Column {
  std::string name;
  uint32_t width = 0;
  bool right = false;
};

// A column of record or key numbers up to max.
Column NumberColumn(const std::string& name, uint64_t max);

// The columns of a table's records and the cells of its current record.
class RecordLayout {
 public:
  // fieldList is --fields ("" = every field; an unknown field is a usage
  // error); extra are the command's own columns after RECNO.
  RecordLayout(const quoril::Table& table, const std::string& fieldList, DeletedMode deleted,
               std::vector<Column> extra = {});

  const std::vector<Column>& Columns() const { return columns_; }

  // Whether the current record of table is written under the mode: every
  // record, those not deleted (hide), or only the deleted ones (only).
  bool Admits(const quoril::Table& table) const;

  // The cells of table's current record into *pCells: RECNO, extra (one
  // cell per extra column), DELETED, the fields.
  void Cells(quoril::Table& table, const TextCodec& codec, const std::vector<Cell>& extra,
             std::vector<Cell>* pCells) const;

  // Prints on stderr, once per field, how many numbers of asterisks the
  // cells so far read as null.
  void PrintNotes() const;

 private:
  std::string path_;
  std::vector<quoril::FieldInfo> fields_;
  std::vector<int> selected_;
  DeletedMode deleted_;
  bool showDeleted_;
  std::vector<Column> columns_;
  mutable std::vector<uint64_t> overflowMarks_;  // per field of the table: asterisks read as null
};

class RecordWriter {
 public:
  // REQUIRES: out stays open while the writer lives.
  RecordWriter(OutputFormat format, std::vector<Column> columns, std::FILE* out);

  void Record(const std::vector<Cell>& cells);
  // Ends the output (the closing bracket of json) and writes what is buffered.
  void Finish();

 private:
  void Flush();
  void TableLine(const std::vector<std::string>& texts);

  OutputFormat format_;
  std::vector<Column> columns_;
  std::FILE* file_;
  std::string out_;
  uint64_t records_ = 0;
  size_t deletedColumn_ = SIZE_MAX;  // the table format's DELETED column, SIZE_MAX: none
};

}  // namespace cli
