// The GoHot and GoCold overrides: every order remembers the key of a record
// before it changes, and is brought up to date before the record is written.
#include "base/driver.h"
#include "keys/cold_step.h"
#include "keys/update_order.h"
#include "keys/key_cache.h"

extern "C" Status DtxGoHot(WorkArea* area) {
  Status status = CallMethod<kSlotGoHot>(SuperTable(area), area);
  if (status != 0) return status;
  OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    // A key that cannot be computed was raised; the other orders go on.
    (void)DtxKnowKey(area, AreaOrder(area, n), area->ulRecNo);
  }
  return 0;
}

extern "C" Status DtxGoCold(WorkArea* area) { return DtxColdStep(area); }
