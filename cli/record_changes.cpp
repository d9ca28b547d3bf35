// Appending and changing records (record_changes.h).
#include "cli/record_changes.h"

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

uint32_t AppendRecord(quoril::Table& table, const std::vector<FieldValue>& values, bool deleted) {
  // The values and the deleted mark are set before the single Commit, so the record is committed
  // once, complete. The record number is taken before the unlock, which needs it.
  table.Append();
  for (const FieldValue& v : values) table.Put(v.field, v.value);
  if (deleted) table.Delete();
  table.Commit();
  const uint32_t recNo = table.RecNo();
  if (table.Shared()) table.UnlockRecord(recNo);
  return recNo;
}

uint64_t ChangeRecords(quoril::Table& table, const std::vector<uint32_t>& recNos,
                       const Condition* recheck, const RecordChange& change, bool dryRun) {
  const bool lock = table.Shared() && !dryRun;
  uint64_t changed = 0;
  for (uint32_t recNo : recNos) {
    // The move comes first because the condition, needed and apply all work on the table's current
    // record.
    table.GoTo(recNo);
    // One lock for the whole change, so that no other process sees half of it.
    if (lock && !table.LockRecord(recNo)) {
      ThrowFailure(fmt::format("record {} of {} is locked by another process ({} changed before it)", recNo,
                               table.Path(), Records(changed)));
    }
    // The recheck runs only under a lock; an exclusive table or a dry run goes straight to needed.
    const bool wanted = (!lock || recheck == nullptr || recheck->Holds()) && change.needed(table);
    if (wanted && !dryRun) {
      change.apply(table);
      table.Commit();
    }
    // Released after the commit, and also for a record that turned out to need no change.
    if (lock) table.UnlockRecord(recNo);
    if (wanted) ++changed;
  }
  return changed;
}

}  // namespace cli
