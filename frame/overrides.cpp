// The frame's thin overrides: new, open, close, release, structure size,
// system name, information and order destruction.
#include "frame/overrides.h"

#include "base/driver.h"
#include "abi/host_services.h"
#include "frame/registration.h"
#include "base/slot_state.h"
#include "orders/order_list_ops.h"

namespace {
const char kSysName[] = "QUORIL";
const char kMemoExtension[] = ".DBT";
constexpr uint32_t kCloseAllWord = 1;
}  // namespace

// The area's order list needs no set-up: its address follows from the area
// and the slot's offset (AreaOrderList), and the host hands out areas
// zero-filled, so the list starts empty.
extern "C" Status DtxNew(WorkArea* area) {
  Status status = CallMethod<kSlotNew>(SuperTable(area), area);
  if (status == 0) area->fAreaReady = 1;
  return status;
}

extern "C" Status DtxOpen(WorkArea* area, OpenInfo* pInfo) {
  return CallMethod<kSlotOpen>(SuperTable(area), area, pInfo);
}

extern "C" Status DtxClose(WorkArea* area) {
  OrderInfo info{};
  info.uiWord7 = kCloseAllWord;
  Status status = DtxOrderListDelete(area, &info);
  if (AreaOrderList(area)->uiCount != 0) {
    // The pending change could not reach every order (that was reported).
    // The table is closing all the same: take the orders apart so that
    // their files are written back and closed, and nothing is leaked.
    Status closed = DtxCloseAllOrders(area);
    if (status == 0) status = closed;
  }
  Status parent = CallMethod<kSlotClose>(SuperTable(area), area);
  return status != 0 ? status : parent;
}

extern "C" Status DtxRelease(WorkArea* area) {
  Status status = CallMethod<kSlotRelease>(SuperTable(area), area);
  // Slot 0's copy lives until the last exit.
  if (area->uiSlot != 0) {
    RtFree(SlotState().aSuperTables[area->uiSlot]);
    SlotState().aSuperTables[area->uiSlot] = nullptr;
  }
  return status;
}

extern "C" Status DtxStructSize(WorkArea* area, uint32_t* puiSize) {
  uint32_t size = 0;
  Status status = CallMethod<kSlotStructSize>(SuperTable(area), area, &size);
  if (status == 0) *puiSize = size + sizeof(OrderList);
  return status;
}

extern "C" Status DtxSysName(WorkArea*, char* szBuffer) {
  RtStrCopy(szBuffer, kSysName);
  return 0;
}

extern "C" Status DtxInfo(WorkArea* area, uint32_t uiCode, void* pResult) {
  if (uiCode == kInfoInterface) {
    auto* words = static_cast<uint32_t*>(pResult);
    words[0] = kHostLevel;
    words[1] = 1;
    return 0;
  }
  if (area == nullptr) {
    if (uiCode != kInfoMemoExt) return -1;  // no area, no slot: nobody else can answer
    RtStrCopy(static_cast<char*>(pResult), kMemoExtension);
    return 0;
  }
  return CallMethod<kSlotInfo>(SuperTable(area), area, uiCode, pResult);
}

extern "C" Status DtxOrdDestroy(WorkArea* area, OrderInfo* pInfo) {
  return CallMethod<kSlotOrdDestroy>(SuperTable(area), area, pInfo);
}
