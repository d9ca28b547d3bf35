// Raising an error: the failing code fills an ErrorInfo of its own (a local
// value, never shared between calls) and hands it to DtxRaise.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"

// Sends a copy of error (severity 2) to the area's error method with the
// given argument (1 for lock errors, else 0) and returns the error method's
// answer: 1 asks for a retry.
DtxStatus DtxRaise(WorkArea* area, const ErrorInfo& error, uint32_t uiArg);

// The subcode of a block of memory the host refused (general code 31, the
// operating-system code kOsNoMemory), as the host's own table methods raise it.
constexpr uint32_t kSubOutOfMemory = 1315;

// Raises "out of memory" for a block RtAlloc did not give. Always a failure:
// the error method's answer, or -1 where it asked to go on or to retry
// (neither can without the memory). The caller has undone its own changes.
DtxStatus DtxRaiseOutOfMemory(WorkArea* area);
