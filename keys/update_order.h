// Bringing one order up to date for a changed, appended or filtered record.
#pragma once

#include <cstdint>

#include "frame/methods.h"

struct NtxInfo;

// Updates order for record (the area's current record); fNew is the area's
// fNewRecord. Returns 0 on success, else the failing status.
[[nodiscard]] Status DtxUpdateOrder(WorkArea* area, NtxInfo* order, uint32_t ulRecord,
                                    uint32_t fNew);
