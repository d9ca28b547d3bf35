// The one writer of an order's geometry (see orders/order_geometry.h).
#include "orders/order_geometry.h"

#include "base/ntx_info.h"

// Stores an order's file, name, key, page and locking fields exactly as given, without checking
// them or deriving one from another. Nothing here takes or releases a host hold, so a caller that
// replaces a held key expression or condition must release the old one first. The setters do not
// depend on each other and can be called in whatever order suits the caller.
void DtxSetOrderFile(NtxInfo* order, int32_t hFile) { order->hFile = hFile; }

void DtxSetOrderPaths(NtxInfo* order, HostSymbol symFullPath, HostSymbol symBagName) {
  order->symFullPath = symFullPath;
  order->symBagName = symBagName;
}

void DtxSetOrderName(NtxInfo* order, HostSymbol symOrderName) { order->symOrderName = symOrderName; }

void DtxSetKeyExpr(NtxInfo* order, const HostValue& valKeyExpr) { order->valKeyExpr = valKeyExpr; }

// This setter writes a field beyond its arguments: fConditional becomes 1 whatever the value
// holds, and nothing here sets it back to 0.
void DtxSetForCond(NtxInfo* order, const HostValue& valForCond) {
  order->valForCond = valForCond;
  order->fConditional = 1;
}

void DtxSetKeyField(NtxInfo* order, int32_t iKeyField) { order->iKeyField = iKeyField; }

void DtxSetKeyShape(NtxInfo* order, uint32_t uiKeyType, uint32_t uiKeyLen, uint32_t uiKeyDec) {
  order->uiKeyType = uiKeyType;
  order->uiKeyLen = uiKeyLen;
  order->uiKeyDec = uiKeyDec;
}

void DtxSetPageShape(NtxInfo* order, uint32_t uiItemSize, uint32_t uiMaxKeys, uint32_t uiHalfKeys) {
  order->uiItemSize = uiItemSize;
  order->uiMaxKeys = uiMaxKeys;
  order->uiHalfKeys = uiHalfKeys;
}

void DtxSetUnique(NtxInfo* order, uint32_t fUnique) { order->fUnique = fUnique; }

void DtxSetDescendCustom(NtxInfo* order, uint32_t fDescend, uint32_t fCustom) {
  order->fDescend = fDescend;
  order->fCustom = fCustom;
}

void DtxSetLockProtocol(NtxInfo* order, uint32_t fMultiReader, uint32_t ulLockOffset) {
  order->fMultiReader = fMultiReader;
  order->ulLockOffset = ulLockOffset;
}

void DtxSetShared(NtxInfo* order, uint32_t fShared) { order->fShared = fShared; }

void DtxSetNoSeekConvert(NtxInfo* order, uint32_t fNoSeekConvert) { order->fNoSeekConvert = fNoSeekConvert; }
