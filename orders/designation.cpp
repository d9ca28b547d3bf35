// Turning an order designation into an order (contract in orders/order_info.h).
#include <cmath>

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "orders/designation.h"
#include "keys/build_key.h"

namespace {

// A number designation as an order number; one that is no whole number in
// range designates no order (above every count).
uint32_t NumberOf(uintptr_t uData, uint32_t uiType) {
  const double d = uiType == kTypeInteger ? static_cast<double>(static_cast<intptr_t>(uData))
                                          : ItemOfHostValue(HostValue{uData, uiType}).value.dNumber;
  // Written as a negated test so that NaN, which fails every comparison, is refused along with
  // negative and too large values before the cast, which is undefined for them.
  if (!(d >= 0 && d <= static_cast<double>(UINT32_MAX))) return UINT32_MAX;
  // The fraction is dropped: 2.7 gives order 2, and 0.5 gives 0, the controlling order.
  return static_cast<uint32_t>(std::trunc(d));
}

}  // namespace

uint32_t DtxOrderByName(WorkArea* area, HostSymbol sym) {
  const OrderList* list = AreaOrderList(area);
  // Counting down to 1 keeps the unsigned n from wrapping below 0; an empty list skips the loop.
  for (uint32_t n = list->uiCount; n >= 1; --n) {
    if (AreaOrder(area, n)->symOrderName == sym) return n;
  }
  return 0;
}

uint32_t DtxOrderNumber(WorkArea* area, uintptr_t uData, uint32_t uiType) {
  const OrderList* list = AreaOrderList(area);
  if (list->uiCount == 0) return 0;
  if (IsNumberType(uiType)) return NumberOf(uData, uiType);
  if (IsStringType(uiType)) {
    const char* szName = reinterpret_cast<const char*>(uData);
    return DtxOrderByName(area, RtSymbol(szName != nullptr ? szName : ""));
  }
  return list->uiFocus;
}

uint32_t DtxFindOrder(WorkArea* area, uintptr_t uData, uint32_t uiType, NtxInfo** ppOrder, uint32_t* puiNumber) {
  const OrderList* list = AreaOrderList(area);
  uint32_t k = DtxOrderNumber(area, uData, uiType);
  // This also stops the UINT32_MAX of an unusable number, before AreaOrder could index with it;
  // both outputs stay untouched.
  if (k > list->uiCount) return 0;
  if (k == 0) k = list->uiFocus;
  // Still 0 when the focus is on the table's own order.
  if (k == 0) return 0;
  *ppOrder = AreaOrder(area, k);
  if (puiNumber != nullptr) *puiNumber = k;
  return 1;
}
