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
