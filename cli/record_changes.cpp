// Appending and updating records (record_changes.h).
#include "cli/record_changes.h"

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

uint32_t AppendRecord(quoril::Table& table, const std::vector<FieldValue>& values, bool deleted) {
  table.Append();
  for (const FieldValue& v : values) table.Put(v.field, v.value);
  if (deleted) table.Delete();
  table.Commit();
  const uint32_t recNo = table.RecNo();
  if (table.Shared()) table.UnlockRecord(recNo);
  return recNo;
}

void UpdateRecord(quoril::Table& table, uint32_t recNo, const std::vector<FieldValue>& values) {
  table.GoTo(recNo);
  // One lock for all the fields, so that no other process sees half of the change.
  if (table.Shared() && !table.LockRecord(recNo)) {
    ThrowFailure(fmt::format("record {} of {} is locked by another process", recNo, table.Path()));
  }
  for (const FieldValue& v : values) table.Put(v.field, v.value);
  table.Commit();
  if (table.Shared()) table.UnlockRecord(recNo);
}

}  // namespace cli
