// The cold step shared by the order-list methods, the moves and GoCold.
#include "keys/cold_step.h"

#include "base/driver.h"
#include "abi/host_services.h"
#include "keys/update_order.h"

Status DtxColdStep(WorkArea* area) {
  OrderList* list = AreaOrderList(area);
  if (area->fHotBuffer) {
    for (uint32_t n = 1; n <= list->uiCount; ++n) {
      if (DtxUpdateOrder(area, AreaOrder(area, n), area->ulRecNo, area->fNewRecord) != 0) {
        RtOrderUpdateFailed(1, 1, 8);
        return -1;
      }
    }
  }
  return CallMethod<kSlotGoCold>(SuperTable(area), area);
}
