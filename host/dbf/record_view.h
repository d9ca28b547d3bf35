// RecordExpressions: expressions over a table's own fields, evaluated
// against records the caller holds in memory (a block read from the
// table file) rather than the work area's current record, so that work
// over every record of a table (the index check) reads the file in large
// blocks and moves no work area. Each evaluation reads the record given
// last to SetRecord; RECNO(), RECCOUNT() and DELETED() answer for it.
//
// Only what needs no work area is served: a field named without an alias
// of the table's own fields, of every type but memo. An expression that
// names anything else (another area's field, a memo field) is refused at
// Compile, and the caller evaluates it through the work area instead.
// Programs compile with the text comparison of the host settings, as the
// work area compiles them. Results are the engine's own (expr.h); what an
// index driver does with them afterwards (its key string conversion) is
// the caller's.
// Callers: api/index_keys.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "abi/values.h"

namespace quoril::host {

class DbfTable;

class RecordExpressions {
 public:
  // REQUIRES: table is open and outlives this object.
  explicit RecordExpressions(const DbfTable& table);
  ~RecordExpressions();
  RecordExpressions(const RecordExpressions&) = delete;
  RecordExpressions& operator=(const RecordExpressions&) = delete;

  // Compiles text; returns its number for Evaluate, or -1 when this view
  // cannot serve it (or it does not compile: the work area then says why).
  int32_t Compile(const std::string& text);
  // The record the next evaluations read: RecordSize() bytes, deleted flag
  // first, valid until the next SetRecord.
  void SetRecord(const uint8_t* pRecord, uint32_t recNo, uint32_t recCount);
  // Evaluates program number n. True with *pOut filled (a text result stays
  // valid until the next Evaluate); false with *pError saying what failed,
  // in the words the work area's evaluation uses.
  bool Evaluate(int32_t n, ValueItem* pOut, std::string* pError);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quoril::host
