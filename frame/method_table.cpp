// The one place where the driver's overrides are entered into its method
// table, by slot.
#include "frame/method_table.h"

#include "abi/exports.h"

namespace {

struct OwnTable {
  // The empty initializer makes each entry null, so a slot not assigned below counts as not
  // provided.
  MethodPtr aMethods[kMethodCount] = {};

  OwnTable() {
    aMethods[kSlotClose] = AsMethod<kSlotClose>(DtxClose);
    aMethods[kSlotCreate] = AsMethod<kSlotCreate>(DtxCreate);
    aMethods[kSlotFlush] = AsMethod<kSlotFlush>(DtxFlush);
    aMethods[kSlotGoCold] = AsMethod<kSlotGoCold>(DtxGoCold);
    aMethods[kSlotGoHot] = AsMethod<kSlotGoHot>(DtxGoHot);
    aMethods[kSlotInfo] = AsMethod<kSlotInfo>(DtxInfo);
    aMethods[kSlotNew] = AsMethod<kSlotNew>(DtxNew);
    aMethods[kSlotOpen] = AsMethod<kSlotOpen>(DtxOpen);
    aMethods[kSlotRelease] = AsMethod<kSlotRelease>(DtxRelease);
    aMethods[kSlotStructSize] = AsMethod<kSlotStructSize>(DtxStructSize);
    aMethods[kSlotSysName] = AsMethod<kSlotSysName>(DtxSysName);
    aMethods[kSlotOrderListAdd] = AsMethod<kSlotOrderListAdd>(DtxOrderListAdd);
    aMethods[kSlotOrderListDelete] = AsMethod<kSlotOrderListDelete>(DtxOrderListDelete);
    aMethods[kSlotOrderListFocus] = AsMethod<kSlotOrderListFocus>(DtxOrderListFocus);
    aMethods[kSlotOrderListRebuild] = AsMethod<kSlotOrderListRebuild>(DtxOrderListRebuild);
    aMethods[kSlotOrderCreate] = AsMethod<kSlotOrderCreate>(DtxOrderCreate);
    aMethods[kSlotPack] = AsMethod<kSlotPack>(DtxPack);
    aMethods[kSlotSort] = AsMethod<kSlotSort>(DtxSort);
    aMethods[kSlotZap] = AsMethod<kSlotZap>(DtxZap);
    aMethods[kSlotOrdDestroy] = AsMethod<kSlotOrdDestroy>(DtxOrdDestroy);
    aMethods[kSlotOrderInfo] = AsMethod<kSlotOrderInfo>(DtxOrderInfo);
    aMethods[kSlotReadDBHeader] = AsMethod<kSlotReadDBHeader>(DtxReadDBHeader);
    aMethods[kSlotWriteDBHeader] = AsMethod<kSlotWriteDBHeader>(DtxWriteDBHeader);
    aMethods[kSlotExit] = AsMethod<kSlotExit>(DtxExit);
    aMethods[kSlotGoBottom] = AsMethod<kSlotGoBottom>(DtxGoBottom);
    aMethods[kSlotGoTo] = AsMethod<kSlotGoTo>(DtxGoto);
    aMethods[kSlotGoTop] = AsMethod<kSlotGoTop>(DtxGoTop);
    aMethods[kSlotSeek] = AsMethod<kSlotSeek>(DtxSeek);
    aMethods[kSlotSkipRaw] = AsMethod<kSlotSkipRaw>(DtxSkipRaw);
    aMethods[kSlotRecInfo] = AsMethod<kSlotRecInfo>(DtxRecInfo);
    aMethods[kSlotForceRel] = AsMethod<kSlotForceRel>(DtxForceRel);
    aMethods[kSlotEvalBlock] = AsMethod<kSlotEvalBlock>(DtxEvalBlock);
  }
};

}  // namespace

const MethodPtr* DriverMethods() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  static const OwnTable table;
  return table.aMethods;
}
