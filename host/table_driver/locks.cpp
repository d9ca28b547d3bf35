// Record and file locks of a shared table, as the work area offers them.
//
//   Lock (79)     asks once (the table tries GetLockTries times): a lock that
//                 another process holds is an answer (fResult 0), not an
//                 error; other failures are raised.
//   RawLock (78)  takes or releases a lock; a lock held elsewhere is raised
//                 as a retryable error, so the error method's policy decides
//                 how long to wait.
//   Unlock (80)   releases one record lock, or every lock for record 0.
// Locks taken are kept until released (no lock releases the others). A
// release first commits a hot buffer through the area's GoCold: the table
// would otherwise write it itself, past the index driver. Exclusive tables
// hold every lock implicitly; all calls succeed.
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

bool HeldElsewhere(const DbfTable& table) { return table.LastError().uiGenCode == kGenLock; }

uint32_t RecordToLock(const WorkArea* area, uint32_t ulRecNo) { return ulRecNo != 0 ? ulRecNo : area->ulRecNo; }

}  // namespace

Status Lock(WorkArea* area, LockRequest* pRequest) {
  if (Status st = RequireOpen(area, "Lock"); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  uint32_t rc = 0;
  switch (pRequest->uiMethod) {
    case kLockRecord: rc = table.LockRecord(RecordToLock(area, pRequest->ulRecNo)); break;
    case kLockFile: rc = table.LockFile(); break;
    default:
      // kLockAppend included: Append takes the append lock itself, for just
      // as long as it needs it; the table offers no lock to hold beyond that.
      return RaiseError(area, kGenArgument, kTdSubBadArgument, "Lock",
                        "lock method " + std::to_string(pRequest->uiMethod) + " is not supported");
  }
  pRequest->fResult = rc == 0 ? 1 : 0;
  if (rc == 0 || HeldElsewhere(table)) return 0;
  return RaiseTableError(area);
}

Status Unlock(WorkArea* area, uint32_t ulRecNo) {
  if (Status st = RequireOpen(area, "Unlock"); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  if (ulRecNo == 0) return TableCall(area, [&] { return table.UnlockAll(); });
  return TableCall(area, [&] { return table.UnlockRecord(ulRecNo); });
}

Status RawLock(WorkArea* area, uint32_t uiAction, uint32_t ulRecNo) {
  if (Status st = RequireOpen(area, "RawLock"); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  const uint32_t recNo = RecordToLock(area, ulRecNo);
  switch (uiAction) {
    case kRawLockRecord: return TableCall(area, [&] { return table.LockRecord(recNo); });
    case kRawLockFile: return TableCall(area, [&] { return table.LockFile(); });
    case kRawUnlockRecord:
    case kRawUnlockFile:
    case kRawUnlockAll: break;
    default:
      return RaiseError(area, kGenArgument, kTdSubBadArgument, "RawLock",
                        "lock action " + std::to_string(uiAction) + " is not known");
  }
  if (Status st = CommitHot(area); st != 0) return st;
  if (uiAction == kRawUnlockRecord) return TableCall(area, [&] { return table.UnlockRecord(recNo); });
  if (uiAction == kRawUnlockFile) return TableCall(area, [&] { return table.UnlockFile(); });
  return TableCall(area, [&] { return table.UnlockAll(); });
}

}  // namespace quoril::table
