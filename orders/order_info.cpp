// DtxOrderInfo and the order designation rules (see orders/order_info.h).
// Queries the driver does not answer go to the parent's OrderInfo unchanged.
#include "orders/order_info.h"

#include "abi/host_services.h"
#include "abi/records.h"
#include "base/driver.h"
#include "base/ntx_info.h"

namespace {

// An integer answer in the record's result words.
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

// The order number a numeric designation holds (a boxed number is cut to
// its whole part); 0 when it holds none.
uint32_t NumberOf(uintptr_t uData, uint32_t uiType) {
  if (uiType == kTypeInteger) return static_cast<uint32_t>(uData);
  const auto* pNumber = reinterpret_cast<const double*>(uData);
  constexpr double kAboveAnyNumber = 4294967296.0;
  if (pNumber == nullptr || !(*pNumber >= 1 && *pNumber < kAboveAnyNumber)) return 0;
  return static_cast<uint32_t>(*pNumber);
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
  if (IsNumberType(uiType)) {
    uint32_t k = NumberOf(uData, uiType);
    return k != 0 ? k : list->uiFocus;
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
