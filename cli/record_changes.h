// The record changes that several commands make, each complete before it
// returns: the values are checked by the caller first (field_values.h), so
// that a refused value changes nothing. On a shared table each change holds
// the record lock (an appended record: the lock Append takes) for its
// duration and releases it afterwards. Callers: append, update, delete,
// recall, import.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "api/quoril.h"
#include "cli/where.h"

namespace cli {

struct FieldValue {
  int field;            // 0-based field index
  quoril::Value value;  // checked against the field already
};

// Appends a record with values (and the deleted mark), commits it and
// returns its record number.
uint32_t AppendRecord(quoril::Table& table, const std::vector<FieldValue>& values, bool deleted);

// One change to records chosen beforehand: whether the current record needs
// it (a record deleted already needs no delete), and the change itself.
struct RecordChange {
  std::function<bool(quoril::Table&)> needed;
  std::function<void(quoril::Table&)> apply;
};

// Makes change on each record of recNos that needs it and commits it;
// with dryRun it only counts them. On a shared table each record is locked
// first (which reads it afresh) and, when recheck is given, changed only if
// the condition still holds, since another process may have changed it
// after it was chosen. Returns how many records were (or would be) changed.
// Throws CommandError (kExitFailure) when another process holds a record's
// lock past the lock timeout; the message says how many records were
// changed before it. REQUIRES: every record number exists.
uint64_t ChangeRecords(quoril::Table& table, const std::vector<uint32_t>& recNos,
                       const Condition* recheck, const RecordChange& change, bool dryRun);

}  // namespace cli
