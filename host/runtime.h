// Work areas as the runtime creates and destroys them: a free slot, the
// slot's method table (the parent table driver's methods, the runtime's
// error method, and the index driver's overrides laid over them when the
// driver is registered on the slot), and a zero-filled area of the size that
// registration returned.
//
// Life cycle of one area: NewWorkArea (register, allocate, New) -> the
// area's methods (Open or Create, ..., Close) -> ReleaseWorkArea (Release,
// free, the driver's Exit). The runtime is used from one thread at a time.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "host/status.h"

struct WorkArea;

namespace quoril::host {

// A new area in a free slot. parentMethods are kMethodCount entries (null =
// not provided). Returns null and stores the failing status when no slot is
// free or New fails.
WorkArea* NewWorkArea(const MethodPtr* parentMethods, bool withDriver, Status* pStatus);

// Releases the area (its table must be closed already) and frees its slot.
// Returns the Release status.
HostStatus ReleaseWorkArea(WorkArea* area);

// The number of areas alive (for tests).
uint32_t LiveAreaCount();

}  // namespace quoril::host
