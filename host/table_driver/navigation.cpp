// Moving a work area through its table in record-number order: GoTo, GoTop,
// GoBottom, SkipRaw, Skip, SkipHidden, and the flags they leave.
//
// Every move first commits a hot record buffer through the area's GoCold
// and afterwards publishes the table's position into the area
// (PublishPosition), so that the area always mirrors the table, even after
// a failed move. GoTop, GoBottom and Skip are built on the area's own
// SkipRaw, SkipHidden and GoTop, so that they follow the controlling index
// when the index driver is registered on the slot.
//
// A move clears the area's own pending relation and marks its children
// pending (relations.cpp).
//
// fTop and fBottom are set by GoTop and GoBottom and cleared by Skip.
//
// Flags after a move: on a record fPositioned 1, fEof 0; at the end position
// fPositioned 0, fEof 1, ulRecNo = RecCount + 1. fBof is set by a step back
// past the first record (the area then stands on the first visible record)
// and, with fEof, whenever a go-top or go-bottom finds no visible record.
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

HostStatus AreaSkipRaw(WorkArea* area, int32_t n) {
  return CallMethod<kSlotSkipRaw>(area->pMethods, area, n);
}

HostStatus AreaSkipHidden(WorkArea* area, int32_t dir) {
  return CallMethod<kSlotSkipHidden>(area->pMethods, area, dir);
}

// A step back went before the first record (the table stands on record 1
// with its Bof flag, or the index driver sent the area to the end
// position): go to the first visible record as the area's GoTop finds it,
// and set fBof.
HostStatus ToFirstVisible(WorkArea* area) {
  const Status st = CallMethod<kSlotGoTop>(area->pMethods, area);
  area->fBof = 1;
  return st;
}

bool WentBeforeFirst(const WorkArea* area) { return area->fBof != 0 || area->fPositioned == 0; }

// One visible step forward; stops at the end position.
HostStatus StepForward(WorkArea* area) {
  if (Status st = AreaSkipRaw(area, 1); st != 0) return st;
  if (!area->fPositioned) return 0;
  return AreaSkipHidden(area, 1);
}

// One visible step back; before the first record: ToFirstVisible.
HostStatus StepBack(WorkArea* area) {
  if (Status st = AreaSkipRaw(area, -1); st != 0) return st;
  if (WentBeforeFirst(area)) return ToFirstVisible(area);
  return AreaSkipHidden(area, -1);
}

}  // namespace

void PublishPosition(WorkArea* area) {
  DbfTable& table = StateOf(area)->table;
  const bool fAtEnd = table.AtEnd();
  area->ulRecCount = table.RecordCount();
  area->ulRecNo = fAtEnd ? table.RecordCount() + 1 : table.RecNo();
  area->fPositioned = fAtEnd ? 0 : 1;
  area->fEof = fAtEnd ? 1 : 0;
  area->fBof = table.Bof() ? 1 : 0;
  area->pRecordBuffer = table.RecordBuffer();
  // A move of the area itself supersedes a relation still pending on it.
  area->lpPendingRel = nullptr;
  MarkChildrenPending(area);
}

HostStatus CommitHot(WorkArea* area) {
  if (!area->fHotBuffer) return 0;
  return CallMethod<kSlotGoCold>(area->pMethods, area);
}

Status GoTo(WorkArea* area, uint32_t recNo) {
  if (Status st = RequireOpen(area, "GoTo"); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  const Status st = TableCall(area, [&] { return table.GoTo(recNo); });
  PublishPosition(area);
  return st;
}

Status GoTop(WorkArea* area) {
  if (Status st = GoTo(area, 1); st != 0) return st;
  if (Status st = AreaSkipHidden(area, 1); st != 0) return st;
  if (!area->fPositioned) area->fBof = 1;
  area->fTop = 1;
  area->fBottom = 0;
  return 0;
}

Status GoBottom(WorkArea* area) {
  if (Status st = RequireOpen(area, "GoBottom"); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  // The table's GoBottom re-reads the count and the last record of a shared table.
  const Status moved = TableCall(area, [&] { return table.GoBottom(); });
  PublishPosition(area);
  if (moved != 0) return moved;
  if (Status st = AreaSkipHidden(area, -1); st != 0) return st;
  if (!area->fPositioned) area->fBof = 1;
  area->fBottom = 1;
  area->fTop = 0;
  return 0;
}

Status SkipRaw(WorkArea* area, int32_t n) {
  if (Status st = RequireOpen(area, "SkipRaw"); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  const Status st = TableCall(area, [&] { return table.Skip(n); });
  PublishPosition(area);
  return st;
}

Status Skip(WorkArea* area, int32_t n) {
  if (Status st = RequireOpen(area, "Skip"); st != 0) return st;
  if (n == 0) return AreaSkipRaw(area, 0);  // re-reads the current record
  area->fTop = area->fBottom = 0;
  const int64_t steps = n > 0 ? int64_t{n} : -int64_t{n};
  for (int64_t i = 0; i < steps; ++i) {
    if (n > 0) {
      if (Status st = StepForward(area); st != 0) return st;
      if (!area->fPositioned) return 0;
    } else {
      if (Status st = StepBack(area); st != 0) return st;
      if (area->fBof) return 0;
    }
  }
  return 0;
}

// A pass over hidden records meets each record at most once on its way to
// an end, in record order and in any sound index's order (an index holds a
// record once); a pass that meets more records than the table holds goes
// round a damaged index (a tree whose pages share children) and would never
// end. The count is read anew at each step: a sharing program may append.
Status SkipHidden(WorkArea* area, int32_t dir) {
  if (Status st = RequireOpen(area, "SkipHidden"); st != 0) return st;
  for (uint64_t met = 0;; ++met) {
    bool fHidden = false;
    if (Status st = IsHidden(area, &fHidden); st != 0) return st;
    if (!fHidden) return 0;
    if (met > StateOf(area)->table.RecordCount()) {
      return RaiseError(area, kGenCorruption, kTdSubEndlessSkip, "SkipHidden",
                        "a pass over hidden records met more records than the table holds: the controlling "
                        "index is damaged (check it, then rebuild it)");
    }
    if (dir >= 0) {
      if (Status st = AreaSkipRaw(area, 1); st != 0) return st;
    } else {
      if (Status st = AreaSkipRaw(area, -1); st != 0) return st;
      if (WentBeforeFirst(area)) return ToFirstVisible(area);
    }
  }
}

Status Bof(WorkArea* area, uint32_t* pOut) {
  *pOut = area->fBof;
  return 0;
}

Status Eof(WorkArea* area, uint32_t* pOut) {
  *pOut = area->fEof;
  return 0;
}

Status Found(WorkArea* area, uint32_t* pOut) {
  *pOut = area->fFound;
  return 0;
}

}  // namespace quoril::table
