// The calling convention of the runtime's own methods in the 32-bit Windows
// build. Every entry of a slot's method table is called with DTX_API
// (abi/methods.h), so the parent table driver's methods and the runtime's
// error method must have it too. Their declarations in
// host/table_driver/internal.h and host/error_policy.h do not name it; this
// header, which the Windows build puts before every source of the runtime,
// declares them first with it, and the compiler keeps the convention of the
// first declaration for the later ones and the definitions. A method missing
// here cannot enter a table: its signature no longer matches its slot's, and
// the build fails.
#pragma once

#include <cstdint>

#include "abi/methods.h"

extern "C" Status DTX_API HostErrorMethod(WorkArea* area, ErrorInfo* pError, uint32_t uiArg);

namespace quoril::table {

Status DTX_API Bof(WorkArea* area, uint32_t* pOut);
Status DTX_API Eof(WorkArea* area, uint32_t* pOut);
Status DTX_API Found(WorkArea* area, uint32_t* pOut);
Status DTX_API GoBottom(WorkArea* area);
Status DTX_API GoTo(WorkArea* area, uint32_t recNo);
Status DTX_API GoTop(WorkArea* area);
Status DTX_API Seek(WorkArea* area, SeekInfo* pSeek);
Status DTX_API Skip(WorkArea* area, int32_t n);
Status DTX_API SkipHidden(WorkArea* area, int32_t dir);
Status DTX_API SkipRaw(WorkArea* area, int32_t n);
Status DTX_API AddField(WorkArea* area, FieldDefinition* pField);
Status DTX_API Append(WorkArea* area, uint32_t fReleaseLocks);
Status DTX_API CreateFields(WorkArea* area, const FieldDefinition* aFields, uint32_t uiCount);
Status DTX_API DeleteRec(WorkArea* area);
Status DTX_API LoadRecord(WorkArea* area, uintptr_t uScratch);
Status DTX_API Deleted(WorkArea* area, uint32_t* pOut);
Status DTX_API FieldCount(WorkArea* area, uint32_t* pOut);
Status DTX_API FieldInfo(WorkArea* area, uint32_t uiField, uint32_t uiCode, HostValue* pOut);
Status DTX_API FieldName(WorkArea* area, uint32_t uiField, char* szBuffer);
Status DTX_API Flush(WorkArea* area);
Status DTX_API GetRec(WorkArea* area, uint8_t** ppRecord);
Status DTX_API GetValue(WorkArea* area, uint32_t uiField, ValueItem* pItem);
Status DTX_API GoCold(WorkArea* area);
Status DTX_API GoHot(WorkArea* area);
Status DTX_API PutRec(WorkArea* area, const uint8_t* pRecord);
Status DTX_API PutValue(WorkArea* area, uint32_t uiField, const ValueItem* pItem);
Status DTX_API Recall(WorkArea* area);
Status DTX_API RecCount(WorkArea* area, uint32_t* pOut);
Status DTX_API RecInfo(WorkArea* area, HostValue* pRecId, uint32_t uiCode, HostValue* pResult);
Status DTX_API RecNo(WorkArea* area, uint32_t* pOut);
Status DTX_API Close(WorkArea* area);
Status DTX_API Create(WorkArea* area, OpenInfo* pInfo);
Status DTX_API Info(WorkArea* area, uint32_t uiCode, void* pResult);
Status DTX_API New(WorkArea* area);
Status DTX_API Open(WorkArea* area, OpenInfo* pInfo);
Status DTX_API Release(WorkArea* area);
Status DTX_API StructSize(WorkArea* area, uint32_t* pSize);
Status DTX_API SysName(WorkArea* area, char* szBuffer);
Status DTX_API Pack(WorkArea* area);
Status DTX_API Sort(WorkArea* area, SortRequest* pRequest);
Status DTX_API Zap(WorkArea* area);
Status DTX_API ReadDBHeader(WorkArea* area);
Status DTX_API WriteDBHeader(WorkArea* area);
Status DTX_API ClearRel(WorkArea* area);
Status DTX_API ForceRel(WorkArea* area);
Status DTX_API RelEval(WorkArea* area, RelationInfo* pRel);
Status DTX_API SetRel(WorkArea* area, RelationInfo* pInfo);
Status DTX_API OrderListAdd(WorkArea* area, OrderInfo* pInfo, const char* szFile);
Status DTX_API OrderCreate(WorkArea* area, OrderCreateInfo* pInfo);
Status DTX_API OrdDestroy(WorkArea* area, OrderInfo* pInfo);
Status DTX_API OrderInfoQuery(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo);
Status DTX_API ClearFilter(WorkArea* area);
Status DTX_API FilterText(WorkArea* area, char* szBuffer);
Status DTX_API SetFilter(WorkArea* area, FilterInfo* pInfo);
Status DTX_API Compile(WorkArea* area, const char* szText);
Status DTX_API EvalBlock(WorkArea* area, const HostValue* pValue);
Status DTX_API RawLock(WorkArea* area, uint32_t uiAction, uint32_t ulRecNo);
Status DTX_API Lock(WorkArea* area, LockRequest* pRequest);
Status DTX_API Unlock(WorkArea* area, uint32_t ulRecNo);

}  // namespace quoril::table
