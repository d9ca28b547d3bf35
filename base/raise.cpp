// The one way the driver raises an error: the pending description is filled
// by the failing code, then sent to the work area's error method.
//
// Invariant: after every raise the pending record is all zeros. Opening and
// creating an index preset the subcode before calling host services that
// fill the other fields; when such an operation succeeds, the preset stays
// until the next raise overwrites it.
#include <cstring>

#include "base/driver.h"

namespace {
constexpr uint32_t kSeverityError = 2;
}

ErrorInfo& PendingError() {
  static ErrorInfo pending;
  return pending;
}

Status DtxRaise(WorkArea* area, uint32_t uiArg) {
  ErrorInfo copy = PendingError();
  std::memset(&PendingError(), 0, sizeof(ErrorInfo));
  copy.uiSeverity = kSeverityError;
  return CallMethod<kSlotError>(area->pMethods, area, &copy, uiArg);
}
