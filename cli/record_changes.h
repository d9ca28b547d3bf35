// The record changes that several commands make, each complete before it
// returns: the values are checked by the caller first (field_values.h), so
// that a refused value changes nothing. On a shared table each change holds
// the record lock (an appended record: the lock Append takes) for its
// duration and releases it afterwards. Callers: append, update, import.
#pragma once

#include <cstdint>
#include <vector>

#include "api/quoril.h"

namespace cli {

struct FieldValue {
  int field;            // 0-based field index
  quoril::Value value;  // checked against the field already
};

// Appends a record with values (and the deleted mark), commits it and
// returns its record number.
uint32_t AppendRecord(quoril::Table& table, const std::vector<FieldValue>& values, bool deleted);

// Writes values into record recNo and commits it. Throws CommandError
// (kExitFailure) when another process holds the record's lock past the
// lock timeout. REQUIRES: 1 <= recNo <= RecCount().
void UpdateRecord(quoril::Table& table, uint32_t recNo, const std::vector<FieldValue>& values);

}  // namespace cli
