// The parent table driver's methods and the helpers its files share. Only
// the files of host/table_driver include this header; everybody else uses
// the method table (methods.h).
//
// Each method has the signature of its slot (abi/methods.h); each helper's
// contract is stated here, once, and it is defined in the file named above
// its group, or here when it is a check that every call of a method passes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "host/errors.h"
#include "host/status.h"
#include "host/expr/expr.h"
#include "host/table_driver/methods.h"
#include "host/table_driver/table_area.h"

namespace quoril::table {

using host::HostStatus;

// Answer of an error method that asks for the failing operation again.
constexpr Status kAnswerRetry = 1;

// ---- raise.cpp ----

// Raises err through the area's error method (slot 76) with severity 2 and
// the detail attached, and returns the method's answer. Lock errors (general
// 40 and 41) are marked retryable. The file name text stays valid in the
// area state until the next raise.
HostStatus RaiseHostError(WorkArea* area, const host::HostError& err);
// Raises the table's LastError().
HostStatus RaiseTableError(WorkArea* area);
// Raises an error of the driver itself; op names the failing method.
HostStatus RaiseError(WorkArea* area, uint32_t uiGen, uint32_t uiSub, std::string_view op,
                                std::string detail);
// Raise kTdSubNoTable and kTdSubBadField: the failures of RequireOpen and
// RequireField, out of the way of every method's success.
HostStatus RaiseNoTable(WorkArea* area, std::string_view op);
HostStatus RaiseBadField(WorkArea* area, uint32_t uiField, std::string_view op);
// 0 when the area has an open table, else raises kTdSubNoTable.
inline HostStatus RequireOpen(WorkArea* area, std::string_view op) {
  return StateOf(area)->table.IsOpen() ? HostStatus{} : RaiseNoTable(area, op);
}
// 0 when 1 <= uiField <= the area's field count, else raises kTdSubBadField.
inline HostStatus RequireField(WorkArea* area, uint32_t uiField, std::string_view op) {
  if (Status st = RequireOpen(area, op); st != 0) return st;
  return uiField >= 1 && uiField <= area->uiFieldCount ? HostStatus{} : RaiseBadField(area, uiField, op);
}

// Runs fn (a call of the area's DbfTable returning its status) and raises
// its failure; while the error method answers retry, runs fn again.
// Returns 0 or the error method's final answer.
template <class Fn>
HostStatus TableCall(WorkArea* area, Fn&& fn) {
  for (;;) {
    if (fn() == 0) return 0;
    const Status answer = RaiseTableError(area);
    if (answer != kAnswerRetry) return answer;
  }
}

// ---- navigation.cpp ----
Status DTX_API GoTo(WorkArea* area, uint32_t recNo);
Status DTX_API GoTop(WorkArea* area);
Status DTX_API GoBottom(WorkArea* area);
Status DTX_API SkipRaw(WorkArea* area, int32_t n);
Status DTX_API Skip(WorkArea* area, int32_t n);
Status DTX_API SkipHidden(WorkArea* area, int32_t dir);
Status DTX_API Bof(WorkArea* area, uint32_t* pOut);
Status DTX_API Eof(WorkArea* area, uint32_t* pOut);
Status DTX_API Found(WorkArea* area, uint32_t* pOut);
// Copies the table's position into the area (ulRecNo, ulRecCount,
// fPositioned, fBof, fEof, pRecordBuffer), clears the area's own pending
// relation and marks its children pending. Call after every move of the
// table, failed ones included.
void PublishPosition(WorkArea* area);
// When the record buffer is hot, commits it through the area's GoCold.
HostStatus CommitHot(WorkArea* area);

// ---- records.cpp ----
Status DTX_API Append(WorkArea* area, uint32_t fReleaseLocks);
Status DTX_API GoHot(WorkArea* area);
Status DTX_API GoCold(WorkArea* area);
Status DTX_API DeleteRec(WorkArea* area);
Status DTX_API Recall(WorkArea* area);
Status DTX_API Deleted(WorkArea* area, uint32_t* pOut);
Status DTX_API RecCount(WorkArea* area, uint32_t* pOut);
Status DTX_API RecNo(WorkArea* area, uint32_t* pOut);
Status DTX_API LoadRecord(WorkArea* area, uintptr_t uScratch);
Status DTX_API GetRec(WorkArea* area, uint8_t** ppRecord);
Status DTX_API PutRec(WorkArea* area, const uint8_t* pRecord);
// Makes the record buffer hot through the area's GoHot unless it is already.
inline HostStatus EnsureHot(WorkArea* area) {
  if (area->fHotBuffer) return 0;
  return CallMethod<kSlotGoHot>(area->pMethods, area);
}
// After a failed change: when the table abandoned it (a write failed: the
// record is as the file holds it, an appended record is gone), clears the
// area's hot and new flags and publishes the table's position, so that no
// later GoCold writes or indexes what the table dropped.
void SyncAbandonedChange(WorkArea* area);

// ---- values.cpp ----
Status DTX_API GetValue(WorkArea* area, uint32_t uiField, ValueItem* pItem);
Status DTX_API PutValue(WorkArea* area, uint32_t uiField, const ValueItem* pItem);
Status DTX_API FieldCount(WorkArea* area, uint32_t* pOut);
Status DTX_API FieldInfo(WorkArea* area, uint32_t uiField, uint32_t uiCode, HostValue* pOut);
Status DTX_API FieldName(WorkArea* area, uint32_t uiField, char* szBuffer);

// ---- lifecycle.cpp ----
Status DTX_API New(WorkArea* area);
Status DTX_API Release(WorkArea* area);
Status DTX_API StructSize(WorkArea* area, uint32_t* pSize);
Status DTX_API SysName(WorkArea* area, char* szBuffer);
Status DTX_API Open(WorkArea* area, OpenInfo* pInfo);
Status DTX_API Create(WorkArea* area, OpenInfo* pInfo);
Status DTX_API AddField(WorkArea* area, FieldDefinition* pField);
Status DTX_API CreateFields(WorkArea* area, const FieldDefinition* aFields, uint32_t uiCount);
Status DTX_API Close(WorkArea* area);

// ---- table_ops.cpp ----
Status DTX_API Flush(WorkArea* area);
Status DTX_API Pack(WorkArea* area);
Status DTX_API Zap(WorkArea* area);
Status DTX_API Sort(WorkArea* area, SortRequest* pRequest);
Status DTX_API ReadDBHeader(WorkArea* area);
Status DTX_API WriteDBHeader(WorkArea* area);
// Writes the area's header image through the area's WriteDBHeader when it
// differs from the table's header in the bytes WriteHeader takes from it.
HostStatus WriteHeaderIfChanged(WorkArea* area);
// Copies the table's header bytes and record count into the area.
void CopyHeader(WorkArea* area);

// ---- info.cpp ----
Status DTX_API Info(WorkArea* area, uint32_t uiCode, void* pResult);
Status DTX_API RecInfo(WorkArea* area, HostValue* pRecId, uint32_t uiCode, HostValue* pResult);
Status DTX_API OrderInfoQuery(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo);
Status DTX_API OrdDestroy(WorkArea* area, OrderInfo* pInfo);
Status DTX_API Seek(WorkArea* area, SeekInfo* pSeek);
Status DTX_API OrderListAdd(WorkArea* area, OrderInfo* pInfo, const char* szFile);
Status DTX_API OrderCreate(WorkArea* area, OrderCreateInfo* pInfo);

// ---- locks.cpp ----
Status DTX_API RawLock(WorkArea* area, uint32_t uiAction, uint32_t ulRecNo);
Status DTX_API Lock(WorkArea* area, LockRequest* pRequest);
Status DTX_API Unlock(WorkArea* area, uint32_t ulRecNo);

// ---- expressions.cpp ----
Status DTX_API Compile(WorkArea* area, const char* szText);
Status DTX_API EvalBlock(WorkArea* area, const HostValue* pValue);
// Evaluates code against view's area into *pOut (strings in scratch, valid
// until its next use). While it runs, the view's area counts as being
// evaluated (SyncArea leaves it where it is). A failure is raised in
// raiseIn (kGenDataType) and its answer returned; a failure that a nested
// method already raised returns that method's answer without raising again.
HostStatus EvaluateCode(WorkArea* raiseIn, const AreaView& view,
                                  const HostValue& code, expr::Scratch& scratch, ValueItem* pOut,
                                  std::string_view op);
// *pOut := item, with a string's text copied into *pStorage (zero-terminated,
// writable, valid until *pStorage changes).
void CopyValue(const ValueItem& item, std::string* pStorage, ValueItem* pOut);
// Drops the area's reference on valCompiled and clears it.
void ReleaseCompiled(WorkArea* area);
// Called by the views during an evaluation: a failure to report (raised
// after the evaluation), or a failure a nested method already raised.
void NoteEvalFault(const host::HostError& err);
void NoteEvalRaised(Status answer);

// ---- filters.cpp ----
Status DTX_API SetFilter(WorkArea* area, FilterInfo* pInfo);
Status DTX_API ClearFilter(WorkArea* area);
Status DTX_API FilterText(WorkArea* area, char* szBuffer);
// *pHidden := the current record is deleted while the host hides deleted
// records, or fails the filter. The end position is not hidden.
HostStatus IsHidden(WorkArea* area, bool* pHidden);

// ---- relations.cpp ----
Status DTX_API SetRel(WorkArea* area, RelationInfo* pInfo);
Status DTX_API ClearRel(WorkArea* area);
Status DTX_API ForceRel(WorkArea* area);
Status DTX_API RelEval(WorkArea* area, RelationInfo* pRel);
// Sets lpPendingRel of every child of the area to its relation.
void MarkChildrenPending(WorkArea* area);
// Brings the area in line with its parents: resolves the pending relations
// of its ancestors first, then its own, through each area's ForceRel. An
// area whose expression is being evaluated is left where it is.
HostStatus SyncArea(WorkArea* area);
// Removes every relation of which the area is the parent or the child.
void DetachRelations(WorkArea* area);

}  // namespace quoril::table
