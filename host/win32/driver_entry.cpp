// The runtime's way to the loaded driver's entry (host/win32/driver_entry.h).
#include "host/win32/driver_entry.h"

namespace quoril::host {

namespace {

DriverEntry g_entry = nullptr;  // the loaded library's RDDINIT, or null

}  // namespace

void SetDriverEntry(DriverEntry entry) { g_entry = entry; }

extern "C" Status RDDINIT(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
                          DriverDescription* pDesc) {
  if (g_entry == nullptr) return -1;
  return g_entry(uiLevel, pTable, puiAreaSize, uiSlot, pDesc);
}

}  // namespace quoril::host
