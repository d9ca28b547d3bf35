// The one way the driver raises an error: the failing code fills a
// description of its own and hands it to DtxRaise, which sends a copy to
// the work area's error method. No description outlives the call that
// raises it.
#include "base/raise.h"

#include "abi/host_services.h"
#include "base/status.h"

namespace {
constexpr uint32_t kSeverityError = 2;
}

DtxStatus DtxRaise(WorkArea* area, const ErrorInfo& error, uint32_t uiArg) {
  ErrorInfo copy = error;
  copy.uiSeverity = kSeverityError;
  return CallMethod<kSlotError>(area->pMethods, area, &copy, uiArg);
}

DtxStatus DtxRaiseOutOfMemory(WorkArea* area) {
  ErrorInfo error{};
  error.uiGenCode = kGenLimit;
  error.uiSubCode = kSubOutOfMemory;
  error.uiOsCode = kOsNoMemory;
  const Status status = DtxRaise(area, error, 0);
  return status == 0 || status == 1 ? -1 : status;
}
