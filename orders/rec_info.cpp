// The record-information and evaluation overrides (contract in
// orders/order_info.h): the position of the current record in key order,
// and the key string conversion of every evaluation made through the area.
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "navigate/key_position.h"
#include "orders/order_info.h"

extern "C" Status DTX_API DtxRecInfo(WorkArea* area, HostValue* pRecord, uint32_t uiCode, HostValue* pResult) {
  const uint32_t focus = AreaOrderList(area)->uiFocus;
  if (uiCode != kRecInfoKeyPosition || focus == 0) {
    return CallMethod<kSlotRecInfo>(SuperTable(area), area, pRecord, uiCode, pResult);
  }
  uint32_t value = 0;  // the current record, whatever record is designated
  if (Status status = DtxKeyNumber(area, focus, &value); status != 0) return status;
  *pResult = HostValue{value, kTypeInteger};
  return 0;
}

extern "C" Status DTX_API DtxEvalBlock(WorkArea* area, const HostValue* pValue) {
  if (Status status = CallMethod<kSlotEvalBlock>(SuperTable(area), area, pValue); status != 0) return status;
  ValueItem& result = area->valResult;
  if (!area->fNoSeekConvert && RtSeekConvSetting(1, 0, 0) && result.uiType == kTypeString &&
      result.value.uData != 0) {
    char* text = reinterpret_cast<char*>(result.value.uData);
    RtStringConvert(text, text, result.uiLen);
  }
  return 0;
}
