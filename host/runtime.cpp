// Creation and destruction of work areas and their slots (see host/runtime.h).
//
// Per slot the runtime keeps the slot's method table and whether the index
// driver was registered on it; a slot is free when it has no area. The
// runtime reaches the driver only through RDDINIT and the slot's method
// table (abi/exports.h), as a host that loads the driver as a library does.
#include "host/runtime.h"

#include <array>
#include <cstring>
#include <memory>

#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "host/error_policy.h"
#include "host/table_driver/methods.h"

namespace quoril::host {

namespace {

struct SlotEntry {
  WorkArea* area = nullptr;                     // null when the slot is free
  bool withDriver = false;                      // the driver was registered for this area
  std::array<MethodPtr, kMethodCount> methods{};  // the slot's table
};

std::array<SlotEntry, kSlotCount>& Slots() {
  static std::array<SlotEntry, kSlotCount> slots;
  return slots;
}

int32_t FreeSlot() {
  for (uint32_t s = 0; s < kSlotCount; ++s) {
    if (Slots()[s].area == nullptr) return static_cast<int32_t>(s);
  }
  return -1;
}

// Undoes the registration of a slot whose area could not be allocated and
// records "out of memory" for the application. Returns the failure status.
Status RefuseForMemory(SlotEntry* entry, bool withDriver) {
  if (withDriver) {
    uint32_t unloadable = 0;
    (void)CallMethod<kSlotExit>(entry->methods.data(), &unloadable);  // the registration undone; nothing unloads
  }
  entry->methods.fill(nullptr);
  ErrorInfo info{};
  info.uiGenCode = kGenLimit;
  info.uiSubCode = kTdSubNoMemory;
  info.uiOsCode = kOsNoMemory;
  SetErrorDetail("out of memory");
  // No area: the runtime's own error. Recorded for the application; a retry
  // cannot help without the memory.
  (void)HostErrorMethod(nullptr, &info, 0);
  return -1;
}

}  // namespace

WorkArea* NewWorkArea(const MethodPtr* parentMethods, bool withDriver, Status* pStatus) {
  int32_t slot = FreeSlot();
  if (slot < 0) {
    *pStatus = -1;
    return nullptr;
  }
  SlotEntry& entry = Slots()[static_cast<uint32_t>(slot)];
  std::memcpy(entry.methods.data(), parentMethods, kMethodCount * sizeof(MethodPtr));
  if (entry.methods[kSlotError] == nullptr) {
    entry.methods[kSlotError] = AsMethod<kSlotError>(HostErrorMethod);
  }
  uint32_t size = sizeof(WorkArea);
  if (withDriver) {
    DriverDescription desc{};
    *pStatus = RDDINIT(kHostLevel, entry.methods.data(), &size, static_cast<uint32_t>(slot), &desc);
    if (*pStatus != 0) return nullptr;
  }
  auto* area = static_cast<WorkArea*>(RtAlloc(size));
  if (area == nullptr) {
    *pStatus = RefuseForMemory(&entry, withDriver);
    return nullptr;
  }
  area->uiSlot = static_cast<uint32_t>(slot);
  area->pMethods = entry.methods.data();
  area->uiAreaSize = size;
  entry.area = area;
  entry.withDriver = withDriver;
  *pStatus = CallMethod<kSlotNew>(area->pMethods, area);
  if (*pStatus != 0) {
    (void)ReleaseWorkArea(area);  // the failed New is the failure to report
    return nullptr;
  }
  return area;
}

HostStatus ReleaseWorkArea(WorkArea* area) {
  SlotEntry& entry = Slots()[area->uiSlot];
  Status status = 0;
  if (entry.methods[kSlotRelease] != nullptr) {
    status = CallMethod<kSlotRelease>(area->pMethods, area);
  }
  if (entry.withDriver) {
    uint32_t unloadable = 0;
    (void)CallMethod<kSlotExit>(entry.methods.data(), &unloadable);  // whether it can unload: nothing here unloads it
  }
  RtFree(area);
  entry.area = nullptr;
  entry.withDriver = false;
  entry.methods.fill(nullptr);
  return status;
}

uint32_t LiveAreaCount() {
  uint32_t n = 0;
  for (const SlotEntry& e : Slots()) n += e.area != nullptr ? 1 : 0;
  return n;
}

}  // namespace quoril::host
