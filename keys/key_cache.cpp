// The key cache of an order (contract in keys/key_cache.h).
#include "keys/key_cache.h"

#include "abi/host_services.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/build_key.h"

Status DtxKnowKey(WorkArea* area, NtxInfo* order, uint32_t ulRecord) {
  if (ulRecord == order->lKnownRec && !order->fShared) return 0;
  order->lKnownRec = 0;
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr) == 0 &&
      DtxBuildKey(&area->valResult, order->uiKeyLen, order->uiKeyDec, order->abKnownKey) == 0) {
    order->lKnownRec = ulRecord;
    return 0;
  }
  ErrorInfo& error = PendingError();
  error.uiGenCode = kGenDataType;
  error.uiSubCode = kSubKeyFailed;
  error.uiOsCode = RtOsError();
  error.uiRetryFlags = 1;
  return DtxRaise(area, 1);
}
