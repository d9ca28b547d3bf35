// DtxOrderInfo and the order designation rules (see orders/order_info.h).
// Queries the driver does not answer go to the parent's OrderInfo unchanged.
#include "orders/order_info.h"

#include "abi/host_services.h"
#include "abi/records.h"
#include "base/driver.h"
#include "base/ntx_info.h"

namespace {

// The designated order number as an answer word (tag integer).
void AnswerInteger(OrderInfo* pInfo, uint32_t uiValue) {
  pInfo->valResult.uData = uiValue;
  pInfo->valResult.uiType = kTypeInteger;
}

// Code 44: without a designation the number of open orders, else whether
// the designation names an open order.
Status AnswerCount(WorkArea* area, OrderInfo* pInfo) {
  const OrderList* list = AreaOrderList(area);
  if (pInfo->valOrder.uiType == kTypeNone) {
    AnswerInteger(pInfo, list->uiCount & 0xFFFF);
    return 0;
  }
  uint32_t k = DtxOrderNumber(area, pInfo->valOrder.uData, pInfo->valOrder.uiType);
  AnswerInteger(pInfo, k >= 1 && k <= list->uiCount ? 1 : 0);
  return 0;
}

}  // namespace

uint32_t DtxOrderByName(WorkArea* area, HostSymbol sym) {
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = list->uiCount; n >= 1; --n) {
    if (AreaOrder(area, n)->symOrderName == sym) return n;
  }
  return 0;
}

uint32_t DtxOrderNumber(WorkArea* area, uintptr_t uData, uint32_t uiType) {
  const OrderList* list = AreaOrderList(area);
  if (list->uiCount == 0) return 0;
  if (uiType == kTypeInteger) return static_cast<uint32_t>(uData);
  if (uiType == kTypeDouble || uiType == kTypeNumeric) {
    const auto* pNumber = reinterpret_cast<const double*>(uData);
    return pNumber != nullptr && *pNumber >= 0 ? static_cast<uint32_t>(*pNumber) : 0;
  }
  if (IsStringType(uiType)) {
    const char* szName = reinterpret_cast<const char*>(uData);
    return DtxOrderByName(area, RtSymbol(szName != nullptr ? szName : ""));
  }
  return list->uiFocus;
}

extern "C" Status DtxOrderInfo(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo) {
  if (uiCode == kOrderInfoCount) return AnswerCount(area, pInfo);
  return CallMethod<kSlotOrderInfo>(SuperTable(area), area, uiCode, pInfo);
}
