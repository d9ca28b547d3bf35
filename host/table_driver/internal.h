// The parent table driver's methods and the helpers its files share. Only
// the files of host/table_driver include this header; everybody else uses
// the method table (methods.h).
//
// Each method has the signature of its slot (abi/methods.h); each helper's
// contract is stated here, once, and it is defined in the file named above
// its group.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "host/errors.h"
#include "host/expr/expr.h"
#include "host/table_driver/methods.h"
#include "host/table_driver/table_area.h"

namespace quoril::table {

// Answer of an error method that asks for the failing operation again.
constexpr Status kAnswerRetry = 1;

// ---- raise.cpp ----

// Raises err through the area's error method (slot 76) with severity 2 and
// the detail attached, and returns the method's answer. Lock errors (general
// 40 and 41) are marked retryable. The file name text stays valid in the
// area state until the next raise.
[[nodiscard]] Status RaiseHostError(WorkArea* area, const HostError& err);
// Raises the table's LastError().
[[nodiscard]] Status RaiseTableError(WorkArea* area);
// Raises an error of the driver itself; op names the failing method.
[[nodiscard]] Status RaiseError(WorkArea* area, uint32_t uiGen, uint32_t uiSub, std::string_view op,
                                std::string detail);
// 0 when the area has an open table, else raises kTdSubNoTable.
[[nodiscard]] Status RequireOpen(WorkArea* area, std::string_view op);
// 0 when 1 <= uiField <= the area's field count, else raises kTdSubBadField.
[[nodiscard]] Status RequireField(WorkArea* area, uint32_t uiField, std::string_view op);

// Runs fn (a call of the area's DbfTable returning its status) and raises
// its failure; while the error method answers retry, runs fn again.
// Returns 0 or the error method's final answer.
template <class Fn>
[[nodiscard]] Status TableCall(WorkArea* area, Fn&& fn) {
  for (;;) {
    if (fn() == 0) return 0;
    const Status answer = RaiseTableError(area);
    if (answer != kAnswerRetry) return answer;
  }
}

// ---- navigation.cpp ----
Status GoTo(WorkArea* area, uint32_t recNo);
Status GoTop(WorkArea* area);
Status GoBottom(WorkArea* area);
Status SkipRaw(WorkArea* area, int32_t n);
Status Skip(WorkArea* area, int32_t n);
Status SkipHidden(WorkArea* area, int32_t dir);
Status Bof(WorkArea* area, uint32_t* pOut);
Status Eof(WorkArea* area, uint32_t* pOut);
Status Found(WorkArea* area, uint32_t* pOut);
// Copies the table's position into the area (ulRecNo, ulRecCount,
// fPositioned, fBof, fEof, pRecordBuffer), clears the area's own pending
// relation and marks its children pending. Call after every move of the
// table, failed ones included.
void PublishPosition(WorkArea* area);
// When the record buffer is hot, commits it through the area's GoCold.
[[nodiscard]] Status CommitHot(WorkArea* area);

// ---- records.cpp ----
Status Append(WorkArea* area, uint32_t fReleaseLocks);
Status GoHot(WorkArea* area);
Status GoCold(WorkArea* area);
Status DeleteRec(WorkArea* area);
Status Recall(WorkArea* area);
Status Deleted(WorkArea* area, uint32_t* pOut);
Status RecCount(WorkArea* area, uint32_t* pOut);
Status RecNo(WorkArea* area, uint32_t* pOut);
Status LoadRecord(WorkArea* area, uintptr_t uScratch);
Status GetRec(WorkArea* area, uint8_t** ppRecord);
Status PutRec(WorkArea* area, const uint8_t* pRecord);
// Makes the record buffer hot through the area's GoHot unless it is already.
[[nodiscard]] Status EnsureHot(WorkArea* area);
// After a failed change: when the table abandoned it (a write failed: the
// record is as the file holds it, an appended record is gone), clears the
// area's hot and new flags and publishes the table's position, so that no
// later GoCold writes or indexes what the table dropped.
void SyncAbandonedChange(WorkArea* area);

// ---- values.cpp ----
Status GetValue(WorkArea* area, uint32_t uiField, ValueItem* pItem);
Status PutValue(WorkArea* area, uint32_t uiField, const ValueItem* pItem);
Status FieldCount(WorkArea* area, uint32_t* pOut);
Status FieldInfo(WorkArea* area, uint32_t uiField, uint32_t uiCode, HostValue* pOut);
Status FieldName(WorkArea* area, uint32_t uiField, char* szBuffer);

// ---- lifecycle.cpp ----
Status New(WorkArea* area);
Status Release(WorkArea* area);
Status StructSize(WorkArea* area, uint32_t* pSize);
Status SysName(WorkArea* area, char* szBuffer);
Status Open(WorkArea* area, OpenInfo* pInfo);
Status Create(WorkArea* area, OpenInfo* pInfo);
Status AddField(WorkArea* area, FieldDefinition* pField);
Status CreateFields(WorkArea* area, const FieldDefinition* aFields, uint32_t uiCount);
Status Close(WorkArea* area);

// ---- table_ops.cpp ----
Status Flush(WorkArea* area);
Status Pack(WorkArea* area);
Status Zap(WorkArea* area);
Status Sort(WorkArea* area, SortRequest* pRequest);
Status ReadDBHeader(WorkArea* area);
Status WriteDBHeader(WorkArea* area);
// Writes the area's header image through the area's WriteDBHeader when it
// differs from the table's header in the bytes WriteHeader takes from it.
[[nodiscard]] Status WriteHeaderIfChanged(WorkArea* area);
// Copies the table's header bytes and record count into the area.
void CopyHeader(WorkArea* area);

// ---- info.cpp ----
Status Info(WorkArea* area, uint32_t uiCode, void* pResult);
Status RecInfo(WorkArea* area, HostValue* pRecId, uint32_t uiCode, HostValue* pResult);
Status OrderInfoQuery(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo);
Status OrdDestroy(WorkArea* area, OrderInfo* pInfo);
Status Seek(WorkArea* area, SeekInfo* pSeek);
Status OrderListAdd(WorkArea* area, OrderInfo* pInfo, const char* szFile);
Status OrderCreate(WorkArea* area, OrderCreateInfo* pInfo);

// ---- locks.cpp ----
Status RawLock(WorkArea* area, uint32_t uiAction, uint32_t ulRecNo);
Status Lock(WorkArea* area, LockRequest* pRequest);
Status Unlock(WorkArea* area, uint32_t ulRecNo);

// ---- expressions.cpp ----
Status Compile(WorkArea* area, const char* szText);
Status EvalBlock(WorkArea* area, const HostValue* pValue);
// Evaluates code against view's area into *pOut (strings in scratch, valid
// until its next use). While it runs, the view's area counts as being
// evaluated (SyncArea leaves it where it is). A failure is raised in
// raiseIn (kGenDataType) and its answer returned; a failure that a nested
// method already raised returns that method's answer without raising again.
[[nodiscard]] Status EvaluateCode(WorkArea* raiseIn, const AreaView& view,
                                  const HostValue& code, expr::Scratch& scratch, ValueItem* pOut,
                                  std::string_view op);
// *pOut := item, with a string's text copied into *pStorage (zero-terminated,
// writable, valid until *pStorage changes).
void CopyValue(const ValueItem& item, std::string* pStorage, ValueItem* pOut);
// Drops the area's reference on valCompiled and clears it.
void ReleaseCompiled(WorkArea* area);
// Called by the views during an evaluation: a failure to report (raised
// after the evaluation), or a failure a nested method already raised.
void NoteEvalFault(const HostError& err);
void NoteEvalRaised(Status answer);

// ---- filters.cpp ----
Status SetFilter(WorkArea* area, FilterInfo* pInfo);
Status ClearFilter(WorkArea* area);
Status FilterText(WorkArea* area, char* szBuffer);
// *pHidden := the current record is deleted while the host hides deleted
// records, or fails the filter. The end position is not hidden.
[[nodiscard]] Status IsHidden(WorkArea* area, bool* pHidden);

// ---- relations.cpp ----
Status SetRel(WorkArea* area, RelationInfo* pInfo);
Status ClearRel(WorkArea* area);
Status ForceRel(WorkArea* area);
Status RelEval(WorkArea* area, RelationInfo* pRel);
// Sets lpPendingRel of every child of the area to its relation.
void MarkChildrenPending(WorkArea* area);
// Brings the area in line with its parents: resolves the pending relations
// of its ancestors first, then its own, through each area's ForceRel. An
// area whose expression is being evaluated is left where it is.
[[nodiscard]] Status SyncArea(WorkArea* area);
// Removes every relation of which the area is the parent or the child.
void DetachRelations(WorkArea* area);

}  // namespace quoril::table
