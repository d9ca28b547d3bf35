// The parent table driver's method table (methods.h): every slot the driver
// provides, filled once, in one place. Slot 76 stays null for the runtime's
// error method; slots not listed stay null ("not provided").
#include <array>

#include "host/table_driver/internal.h"

namespace {

using namespace quoril::table;

std::array<MethodPtr, kMethodCount> BuildTable() {
  std::array<MethodPtr, kMethodCount> t{};
  // position
  t[kSlotBof] = AsMethod<kSlotBof>(Bof);
  t[kSlotEof] = AsMethod<kSlotEof>(Eof);
  t[kSlotFound] = AsMethod<kSlotFound>(Found);
  t[kSlotGoBottom] = AsMethod<kSlotGoBottom>(GoBottom);
  t[kSlotGoTo] = AsMethod<kSlotGoTo>(GoTo);
  t[kSlotGoTop] = AsMethod<kSlotGoTop>(GoTop);
  t[kSlotSeek] = AsMethod<kSlotSeek>(Seek);
  t[kSlotSkip] = AsMethod<kSlotSkip>(Skip);
  t[kSlotSkipHidden] = AsMethod<kSlotSkipHidden>(SkipHidden);
  t[kSlotSkipRaw] = AsMethod<kSlotSkipRaw>(SkipRaw);
  // fields and records
  t[kSlotAddField] = AsMethod<kSlotAddField>(AddField);
  t[kSlotAppend] = AsMethod<kSlotAppend>(Append);
  t[kSlotCreateFields] = AsMethod<kSlotCreateFields>(CreateFields);
  t[kSlotDeleteRec] = AsMethod<kSlotDeleteRec>(DeleteRec);
  t[kSlotLoadRecord] = AsMethod<kSlotLoadRecord>(LoadRecord);
  t[kSlotDeleted] = AsMethod<kSlotDeleted>(Deleted);
  t[kSlotFieldCount] = AsMethod<kSlotFieldCount>(FieldCount);
  t[kSlotFieldInfo] = AsMethod<kSlotFieldInfo>(FieldInfo);
  t[kSlotFieldName] = AsMethod<kSlotFieldName>(FieldName);
  t[kSlotFlush] = AsMethod<kSlotFlush>(Flush);
  t[kSlotGetRec] = AsMethod<kSlotGetRec>(GetRec);
  t[kSlotGetValue] = AsMethod<kSlotGetValue>(GetValue);
  t[kSlotGoCold] = AsMethod<kSlotGoCold>(GoCold);
  t[kSlotGoHot] = AsMethod<kSlotGoHot>(GoHot);
  t[kSlotPutRec] = AsMethod<kSlotPutRec>(PutRec);
  t[kSlotPutValue] = AsMethod<kSlotPutValue>(PutValue);
  t[kSlotRecall] = AsMethod<kSlotRecall>(Recall);
  t[kSlotRecCount] = AsMethod<kSlotRecCount>(RecCount);
  t[kSlotRecInfo] = AsMethod<kSlotRecInfo>(RecInfo);
  t[kSlotRecNo] = AsMethod<kSlotRecNo>(RecNo);
  // the table
  t[kSlotClose] = AsMethod<kSlotClose>(Close);
  t[kSlotCreate] = AsMethod<kSlotCreate>(Create);
  t[kSlotInfo] = AsMethod<kSlotInfo>(Info);
  t[kSlotNew] = AsMethod<kSlotNew>(New);
  t[kSlotOpen] = AsMethod<kSlotOpen>(Open);
  t[kSlotRelease] = AsMethod<kSlotRelease>(Release);
  t[kSlotStructSize] = AsMethod<kSlotStructSize>(StructSize);
  t[kSlotSysName] = AsMethod<kSlotSysName>(SysName);
  t[kSlotPack] = AsMethod<kSlotPack>(Pack);
  t[kSlotSort] = AsMethod<kSlotSort>(Sort);
  t[kSlotZap] = AsMethod<kSlotZap>(Zap);
  t[kSlotReadDBHeader] = AsMethod<kSlotReadDBHeader>(ReadDBHeader);
  t[kSlotWriteDBHeader] = AsMethod<kSlotWriteDBHeader>(WriteDBHeader);
  // relations
  t[kSlotClearRel] = AsMethod<kSlotClearRel>(ClearRel);
  t[kSlotForceRel] = AsMethod<kSlotForceRel>(ForceRel);
  t[kSlotRelEval] = AsMethod<kSlotRelEval>(RelEval);
  t[kSlotSetRel] = AsMethod<kSlotSetRel>(SetRel);
  // orders: answered as a table without indexes
  t[kSlotOrderListAdd] = AsMethod<kSlotOrderListAdd>(OrderListAdd);
  t[kSlotOrderCreate] = AsMethod<kSlotOrderCreate>(OrderCreate);
  t[kSlotOrdDestroy] = AsMethod<kSlotOrdDestroy>(OrdDestroy);
  t[kSlotOrderInfo] = AsMethod<kSlotOrderInfo>(OrderInfoQuery);
  // filters and expressions
  t[kSlotClearFilter] = AsMethod<kSlotClearFilter>(ClearFilter);
  t[kSlotFilterText] = AsMethod<kSlotFilterText>(FilterText);
  t[kSlotSetFilter] = AsMethod<kSlotSetFilter>(SetFilter);
  t[kSlotCompile] = AsMethod<kSlotCompile>(Compile);
  t[kSlotEvalBlock] = AsMethod<kSlotEvalBlock>(EvalBlock);
  // locks
  t[kSlotRawLock] = AsMethod<kSlotRawLock>(RawLock);
  t[kSlotLock] = AsMethod<kSlotLock>(Lock);
  t[kSlotUnlock] = AsMethod<kSlotUnlock>(Unlock);
  return t;
}

}  // namespace

namespace quoril::table {

const MethodPtr* TableDriverMethods() {
  static const std::array<MethodPtr, kMethodCount> table = BuildTable();
  return table.data();
}

}  // namespace quoril::table
