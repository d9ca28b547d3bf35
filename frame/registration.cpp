// Registration of the driver with the host, per work-area slot, and the
// driver-wide slot arrays.
//
// Per slot s:
//   aSuperTables[s]  the driver's copy of the slot's parent methods, or null
//   aOrderListOffsets[s]  the offset of the order list inside every work
//                         area of the slot, from RDDINIT on
// Invariant: uiInitCount counts registrations not matched by DtxExit; when it
// falls to 0 every copy is freed.
#include "frame/registration.h"

#include "base/driver.h"
#include "abi/host_services.h"
#include "base/slot_state.h"
#include "frame/method_table.h"

namespace {

const char kDriverName[] = "QUORIL";
const char kLibraryName[] = "QUORIL.RDD";
constexpr uint32_t kDescVersion = 1115;
constexpr uint32_t kDescKind = 21;

void Describe(DriverDescription* pDesc) {
  pDesc->szName = kDriverName;
  pDesc->uiVersion = kDescVersion;
  pDesc->uiKind = kDescKind;
  pDesc->uiFlags = 1;
  pDesc->szLibrary = kLibraryName;
}

void FreeAllSuperTables() {
  for (uint32_t s = 0; s < kSlotCount; ++s) {
    RtFree(SlotState().aSuperTables[s]);
    SlotState().aSuperTables[s] = nullptr;
  }
}

}  // namespace

extern "C" Status RDDINIT(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize,
                          uint32_t uiSlot, DriverDescription* pDesc) {
  if (uiLevel < kHostLevel) {
    Describe(pDesc);
    return -1;
  }
  if (uiSlot >= kSlotCount) return -1;  // no entry in the slot arrays: nothing registered
  // The copy first: without its memory nothing is registered.
  auto* copy = static_cast<MethodPtr*>(RtAlloc(kMethodCount * sizeof(MethodPtr)));
  if (copy == nullptr) return -1;
  if (++SlotState().uiInitCount == 1) {
    for (uint32_t s = 0; s < kSlotCount; ++s) SlotState().aSuperTables[s] = nullptr;
  }
  RtMemCopy(copy, pTable, kMethodCount * sizeof(MethodPtr));
  // A slot registered again without a release in between (slot 0 keeps its
  // copy at release) gets the new copy; the old one would be lost.
  RtFree(SlotState().aSuperTables[uiSlot]);
  SlotState().aSuperTables[uiSlot] = copy;
  RtInstallMethods(pTable, pTable, DriverMethods(), kMethodCount);
  SlotState().aOrderListOffsets[uiSlot] = *puiAreaSize;
  *puiAreaSize += sizeof(OrderList);
  return 0;
}

extern "C" Status DtxInit(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize,
                          uint32_t uiSlot, DriverDescription* pDesc) {
  return RDDINIT(uiLevel, pTable, puiAreaSize, uiSlot, pDesc);
}

extern "C" Status DtxExit(uint32_t* pfUnloadable) {
  // An unmatched exit leaves the count at 0 instead of wrapping around.
  uint32_t& count = SlotState().uiInitCount;
  if (count > 0) --count;
  if (count == 0) {
    FreeAllSuperTables();
    *pfUnloadable = 1;
  } else {
    *pfUnloadable = 0;
  }
  return 0;
}

extern "C" int32_t WEP(int32_t) { return 1; }

extern "C" int32_t DtxLibMain(void*, uint32_t uiReason, void*) { return uiReason <= 3 ? 1 : 0; }

uint32_t DtxInitCount() { return SlotState().uiInitCount; }
