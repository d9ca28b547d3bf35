// The parent table driver's method table (methods.h): every slot the driver
// provides, filled once, in one place, each method run in the guard of
// method_guard.h. Slot 76 stays null for the runtime's
// error method; slots not listed stay null ("not provided").
#include <array>

#include "host/table_driver/internal.h"
#include "host/table_driver/method_guard.h"

namespace {

using namespace quoril::table;

std::array<MethodPtr, kMethodCount> BuildTable() {
  std::array<MethodPtr, kMethodCount> t{};
  // position
  t[kSlotBof] = GuardedMethod<kSlotBof, Bof>();
  t[kSlotEof] = GuardedMethod<kSlotEof, Eof>();
  t[kSlotFound] = GuardedMethod<kSlotFound, Found>();
  t[kSlotGoBottom] = GuardedMethod<kSlotGoBottom, GoBottom>();
  t[kSlotGoTo] = GuardedMethod<kSlotGoTo, GoTo>();
  t[kSlotGoTop] = GuardedMethod<kSlotGoTop, GoTop>();
  t[kSlotSeek] = GuardedMethod<kSlotSeek, Seek>();
  t[kSlotSkip] = GuardedMethod<kSlotSkip, Skip>();
  t[kSlotSkipHidden] = GuardedMethod<kSlotSkipHidden, SkipHidden>();
  t[kSlotSkipRaw] = GuardedMethod<kSlotSkipRaw, SkipRaw>();
  // fields and records
  t[kSlotAddField] = GuardedMethod<kSlotAddField, AddField>();
  t[kSlotAppend] = GuardedMethod<kSlotAppend, Append>();
  t[kSlotCreateFields] = GuardedMethod<kSlotCreateFields, CreateFields>();
  t[kSlotDeleteRec] = GuardedMethod<kSlotDeleteRec, DeleteRec>();
  t[kSlotLoadRecord] = GuardedMethod<kSlotLoadRecord, LoadRecord>();
  t[kSlotDeleted] = GuardedMethod<kSlotDeleted, Deleted>();
  t[kSlotFieldCount] = GuardedMethod<kSlotFieldCount, FieldCount>();
  t[kSlotFieldInfo] = GuardedMethod<kSlotFieldInfo, FieldInfo>();
  t[kSlotFieldName] = GuardedMethod<kSlotFieldName, FieldName>();
  t[kSlotFlush] = GuardedMethod<kSlotFlush, Flush>();
  t[kSlotGetRec] = GuardedMethod<kSlotGetRec, GetRec>();
  t[kSlotGetValue] = GuardedMethod<kSlotGetValue, GetValue>();
  t[kSlotGoCold] = GuardedMethod<kSlotGoCold, GoCold>();
  t[kSlotGoHot] = GuardedMethod<kSlotGoHot, GoHot>();
  t[kSlotPutRec] = GuardedMethod<kSlotPutRec, PutRec>();
  t[kSlotPutValue] = GuardedMethod<kSlotPutValue, PutValue>();
  t[kSlotRecall] = GuardedMethod<kSlotRecall, Recall>();
  t[kSlotRecCount] = GuardedMethod<kSlotRecCount, RecCount>();
  t[kSlotRecInfo] = GuardedMethod<kSlotRecInfo, RecInfo>();
  t[kSlotRecNo] = GuardedMethod<kSlotRecNo, RecNo>();
  // the table
  t[kSlotClose] = GuardedMethod<kSlotClose, Close>();
  t[kSlotCreate] = GuardedMethod<kSlotCreate, Create>();
  t[kSlotInfo] = GuardedMethod<kSlotInfo, Info>();
  t[kSlotNew] = GuardedMethod<kSlotNew, New>();
  t[kSlotOpen] = GuardedMethod<kSlotOpen, Open>();
  t[kSlotRelease] = GuardedMethod<kSlotRelease, Release>();
  t[kSlotStructSize] = GuardedMethod<kSlotStructSize, StructSize>();
  t[kSlotSysName] = GuardedMethod<kSlotSysName, SysName>();
  t[kSlotPack] = GuardedMethod<kSlotPack, Pack>();
  t[kSlotSort] = GuardedMethod<kSlotSort, Sort>();
  t[kSlotZap] = GuardedMethod<kSlotZap, Zap>();
  t[kSlotReadDBHeader] = GuardedMethod<kSlotReadDBHeader, ReadDBHeader>();
  t[kSlotWriteDBHeader] = GuardedMethod<kSlotWriteDBHeader, WriteDBHeader>();
  // relations
  t[kSlotClearRel] = GuardedMethod<kSlotClearRel, ClearRel>();
  t[kSlotForceRel] = GuardedMethod<kSlotForceRel, ForceRel>();
  t[kSlotRelEval] = GuardedMethod<kSlotRelEval, RelEval>();
  t[kSlotSetRel] = GuardedMethod<kSlotSetRel, SetRel>();
  // orders: answered as a table without indexes
  t[kSlotOrderListAdd] = GuardedMethod<kSlotOrderListAdd, OrderListAdd>();
  t[kSlotOrderCreate] = GuardedMethod<kSlotOrderCreate, OrderCreate>();
  t[kSlotOrdDestroy] = GuardedMethod<kSlotOrdDestroy, OrdDestroy>();
  t[kSlotOrderInfo] = GuardedMethod<kSlotOrderInfo, OrderInfoQuery>();
  // filters and expressions
  t[kSlotClearFilter] = GuardedMethod<kSlotClearFilter, ClearFilter>();
  t[kSlotFilterText] = GuardedMethod<kSlotFilterText, FilterText>();
  t[kSlotSetFilter] = GuardedMethod<kSlotSetFilter, SetFilter>();
  t[kSlotCompile] = GuardedMethod<kSlotCompile, Compile>();
  t[kSlotEvalBlock] = GuardedMethod<kSlotEvalBlock, EvalBlock>();
  // locks
  t[kSlotRawLock] = GuardedMethod<kSlotRawLock, RawLock>();
  t[kSlotLock] = GuardedMethod<kSlotLock, Lock>();
  t[kSlotUnlock] = GuardedMethod<kSlotUnlock, Unlock>();
  return t;
}

}  // namespace

namespace quoril::table {

const MethodPtr* TableDriverMethods() {
  // Built on the first call and kept in static storage, so the returned pointer outlives the call;
  // initialization runs once even if threads race to it.
  static const std::array<MethodPtr, kMethodCount> table = BuildTable();
  return table.data();
}

}  // namespace quoril::table
