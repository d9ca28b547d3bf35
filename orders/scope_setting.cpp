// Setting and clearing an order's scopes (contract in orders/order_info.h).
//
// The order owns one hold on each scope value (taken at open for the empty
// value, released at close): setting a scope gives back the old value's
// hold before taking the new one. A string is copied into a string value
// of the host's, so the scope never depends on the caller's storage.
#include <cstring>

#include "abi/host_services.h"
#include "base/ntx_info.h"
#include "keys/build_key.h"
#include "navigate/scope.h"
#include "orders/order_info_codes.h"
#include "navigate/seek_scope.h"
#include "orders/scope_setting.h"

namespace {

struct ScopeFields {
  uint32_t* pfSet;
  uint8_t* abKey;
  HostValue* pValue;
  uint32_t* puiLen;
};

ScopeFields FieldsOf(NtxInfo* order, bool fTop) {
  if (fTop) return {&order->fTopScope, order->abTopScope, &order->valTopScope, &order->uiTopScopeLen};
  return {&order->fBottomScope, order->abBottomScope, &order->valBottomScope, &order->uiBottomScopeLen};
}

HostValue OwnedCopy(const HostValue& value) {
  HostValue copy = value;
  if (IsStringType(value.uiType)) {
    const char* szText = reinterpret_cast<const char*>(value.uData);
    copy.uData = RtStringValue(szText != nullptr ? szText : "");
    copy.uiType = kTypeString;
  }
  RtItemHold(&copy, 1, 1);
  return copy;
}

}  // namespace

void DtxSetScope(NtxInfo* order, uint32_t uiWhich, const HostValue& value) {
  ScopeFields f = FieldsOf(order, uiWhich == kOrdTopScope);
  const HostValue copy = OwnedCopy(value);
  RtItemRelease(f.pValue);
  *f.pValue = copy;
  ValueItem item = ItemOfHostValue(copy);
  item.uiLen = order->uiKeyLen;
  item.uiDec = order->uiKeyDec;
  // A value without key encoding leaves the old key bytes.
  (void)DtxBuildKey(&item, order->uiKeyLen, order->uiKeyDec, f.abKey);
  const uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(f.abKey), kKeyBufferSize));
  *f.puiLen = len < order->uiKeyLen ? len : order->uiKeyLen;
  *f.pfSet = 1;
}

void DtxClearScope(NtxInfo* order, uint32_t uiWhich) {
  ScopeFields f = FieldsOf(order, uiWhich == kOrdClearTopScope);
  RtItemRelease(f.pValue);
  *f.pValue = HostValue{0, kTypeNone};
  *f.pfSet = 0;
}
