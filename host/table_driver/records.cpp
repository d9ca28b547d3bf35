// The record buffer's life: GoHot before a change, GoCold to commit it,
// Append, Delete and Recall, whole-record access, and the record number and
// count queries.
//
// The change protocol: a method that changes the buffer first calls the
// area's GoHot when fHotBuffer is clear (the index driver remembers the old
// keys there), then changes the buffer; the next GoCold through the area's
// table (a move, a flush, a close or an explicit call) commits it. fHotBuffer
// is set only by GoHot and Append and cleared by a successful GoCold, or
// when a failed write made the table abandon the change (SyncAbandonedChange).
//
// The area's fHotBuffer says whether there is a change to commit, and GoCold
// writes only a change the area announces. A driver above that cannot take
// a change (the index driver, when a lock or a key of one of its indexes
// cannot be had) clears fHotBuffer and calls GoCold: the table's change is
// then dropped, never written, so that no later move or close writes a
// record without its index entries.
#include <cstring>

#include "host/dbf/format.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

Status GoHot(WorkArea* area) {
  if (Status st = RequireOpen(area, "GoHot"); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  if (Status st = TableCall(area, [&] { return table.MarkHot(); }); st != 0) return st;
  area->fHotBuffer = 1;
  return 0;
}

void SyncAbandonedChange(WorkArea* area) {
  const DbfTable& table = StateOf(area)->table;
  if (!area->fHotBuffer || !table.IsOpen() || table.IsHot()) return;
  area->fHotBuffer = 0;
  area->fNewRecord = 0;
  PublishPosition(area);
}

Status GoCold(WorkArea* area) {
  DbfTable& table = StateOf(area)->table;
  if (!area->fHotBuffer) {
    if (!table.IsHot()) return 0;
    const Status dropped = TableCall(area, [&] { return table.DropChange(); });
    PublishPosition(area);
    return dropped;
  }
  if (Status st = TableCall(area, [&] { return table.Commit(); }); st != 0) {
    SyncAbandonedChange(area);
    return st;
  }
  area->fHotBuffer = 0;
  area->fNewRecord = 0;
  area->ulRecCount = table.RecordCount();
  return 0;
}

Status Append(WorkArea* area, uint32_t fReleaseLocks) {
  if (Status st = RequireOpen(area, "Append"); st != 0) return st;
  if (Status st = CallMethod<kSlotGoCold>(area->pMethods, area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  if (fReleaseLocks) {
    for (uint32_t recNo : table.LockedRecords()) {
      if (Status st = TableCall(area, [&] { return table.UnlockRecord(recNo); }); st != 0) return st;
    }
  }
  if (Status st = TableCall(area, [&] { return table.Append(); }); st != 0) return st;
  PublishPosition(area);
  // Hot and new: the next GoCold (the index driver's too) adds the record's keys.
  area->fNewRecord = 1;
  area->fHotBuffer = 1;
  return 0;
}

Status DeleteRec(WorkArea* area) {
  if (Status st = RequireOpen(area, "Delete"); st != 0) return st;
  if (Status st = EnsureHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  return TableCall(area, [&] { return table.Delete(); });
}

Status Recall(WorkArea* area) {
  if (Status st = RequireOpen(area, "Recall"); st != 0) return st;
  if (Status st = EnsureHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  return TableCall(area, [&] { return table.Recall(); });
}

Status Deleted(WorkArea* area, uint32_t* pOut) {
  const DbfTable& table = StateOf(area)->table;
  *pOut = table.IsOpen() && table.IsDeleted() ? 1 : 0;
  return 0;
}

Status RecCount(WorkArea* area, uint32_t* pOut) {
  DbfTable& table = StateOf(area)->table;
  if (!table.IsOpen()) {
    *pOut = 0;
    return 0;
  }
  // Shared: records appended by other processes count too.
  if (Status st = TableCall(area, [&] { return table.RefreshRecordCount(); }); st != 0) return st;
  area->ulRecCount = table.RecordCount();
  if (!area->fPositioned) area->ulRecNo = area->ulRecCount + 1;
  *pOut = area->ulRecCount;
  return 0;
}

Status RecNo(WorkArea* area, uint32_t* pOut) {
  *pOut = area->ulRecNo;
  return 0;
}

Status LoadRecord(WorkArea* area, uintptr_t) {
  // Every move leaves the current record in the buffer already.
  return RequireOpen(area, "LoadRecord");
}

Status GetRec(WorkArea* area, uint8_t** ppRecord) {
  if (Status st = RequireOpen(area, "GetRec"); st != 0) return st;
  *ppRecord = StateOf(area)->table.RecordBuffer();
  return 0;
}

Status PutRec(WorkArea* area, const uint8_t* pRecord) {
  if (Status st = RequireOpen(area, "PutRec"); st != 0) return st;
  if (pRecord[0] != kDbfLiveFlag && pRecord[0] != kDbfDeletedFlag) {
    return RaiseError(area, kGenDataType, kTdSubValueType, "PutRec",
                      "the record's first byte (" + std::to_string(pRecord[0]) +
                          ") is neither the live nor the deleted flag");
  }
  if (Status st = EnsureHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  // The table must know of the change even if an override's GoHot did not tell it.
  if (Status st = TableCall(area, [&] { return table.MarkHot(); }); st != 0) return st;
  std::memmove(table.RecordBuffer(), pRecord, table.RecordSize());
  return 0;
}

}  // namespace quoril::table
