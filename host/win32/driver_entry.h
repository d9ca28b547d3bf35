// How the runtime reaches the index driver on Windows, where the driver is a
// library of its own (quoril.dll) that the program loads: the program hands
// the library's entry to the runtime, which calls it wherever it registers
// the driver on a slot (host/runtime.cpp calls RDDINIT by name; in this
// build that name forwards to the entry handed over).
#pragma once

#include "abi/exports.h"

namespace quoril::host {

// The type of the driver's entry (RDDINIT of abi/exports.h).
using DriverEntry = Status(DTX_API*)(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize,
                                     uint32_t uiSlot, DriverDescription* pDesc);

// Registration calls entry from now on; null makes it fail with -1 (no
// driver loaded). Called from one thread at a time, before the areas that
// register the driver are made.
void SetDriverEntry(DriverEntry entry);

}  // namespace quoril::host
