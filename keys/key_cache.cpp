// A record's key and the key cache of an order (contract in keys/key_cache.h).
#include "keys/key_cache.h"
#include "base/status.h"

#include "abi/host_services.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/build_key.h"
#include "ntxfile/cursor_state.h"

int32_t DtxRecordKey(WorkArea* area, const NtxInfo* order, uint8_t* pDest) {
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr) != 0) return -1;
  if (!DtxIsOfKeyType(area->valResult.uiType, order->uiKeyType)) return -1;
  return DtxBuildKey(&area->valResult, order->uiKeyLen, order->uiKeyDec, pDest);
}

namespace {

// Keeps the FOR result of ulRecord's buffer for a conditional order (none
// kept when the condition fails to give a logical value: the change then
// raises it).
void KnowCondition(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  DtxForgetKnownPass(order);
  if (!order->fConditional) return;
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valForCond) != 0) return;
  if (area->valResult.uiType != kTypeLogical) return;
  DtxSetKnownPass(order, ulRecord, area->valResult.value.uData != 0 ? 1 : 0);
}

}  // namespace

DtxStatus DtxKnowKey(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  // Evaluated on every call: a known key kept from a walk of the tree says
  // nothing of the condition.
  KnowCondition(area, order, ulRecord);
  if (ulRecord == order->lKnownRec && !order->fShared) return 0;
  DtxForgetKnown(order);
  if (DtxRecordKey(area, order, DtxKnownKeyToFill(order)) == 0) {
    DtxSetKnownRec(order, ulRecord);
    return 0;
  }
  ErrorInfo error{};
  error.uiGenCode = kGenDataType;
  error.uiSubCode = kSubKeyFailed;
  error.uiOsCode = RtOsError();
  error.uiRetryFlags = 1;
  return DtxRaise(area, error, 1);
}
