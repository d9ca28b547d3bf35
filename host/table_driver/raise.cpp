// Raising errors of the parent table driver: the one place that fills an
// ErrorInfo and calls the area's error method. Every method of the driver
// reports a failure through these functions and returns their answer.
#include <string>
#include <utility>

#include "abi/host_services.h"
#include "host/table_driver/internal.h"
#include "host/table_driver/method_guard.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

constexpr uint32_t kSeverityError = 2;

bool IsLockError(uint32_t uiGen) { return uiGen == kGenLock || uiGen == kDbfGenAppendLock; }

}  // namespace

HostStatus RaiseHostError(WorkArea* area, const HostError& err) {
  TableArea* state = StateOf(area);
  state->errorFile = err.fileName;
  ErrorInfo info{};
  info.uiGenCode = err.uiGenCode;
  info.uiSubCode = err.uiSubCode;
  info.uiOsCode = err.uiOsCode;
  info.uiSeverity = kSeverityError;
  info.fCanRetry = IsLockError(err.uiGenCode) ? 1 : 0;
  info.szFileName = state->errorFile.empty() ? nullptr : state->errorFile.c_str();
  info.symOperation = RtSymbol(err.operation.c_str());
  SetErrorDetail(err.detail);
  return CallMethod<kSlotError>(area->pMethods, area, &info, 0u);
}

HostStatus RaiseOutOfMemory(WorkArea* area) noexcept {
  try {
    HostError err;
    err.uiGenCode = kGenLimit;
    err.uiSubCode = kTdSubNoMemory;
    err.uiOsCode = kOsNoMemory;
    err.detail = "out of memory";
    return RaiseHostError(area, err);
  } catch (...) {
    // Raising ran out of memory as well: a failure, without a record.
    return static_cast<Status>(kGenLimit);
  }
}

HostStatus RaiseTableError(WorkArea* area) {
  // A copy: the error method may call back into the table.
  const HostError err = StateOf(area)->table.LastError();
  return RaiseHostError(area, err);
}

HostStatus RaiseError(WorkArea* area, uint32_t uiGen, uint32_t uiSub, std::string_view op,
                  std::string detail) {
  HostError err;
  err.uiGenCode = uiGen;
  err.uiSubCode = uiSub;
  err.operation = op;
  err.detail = std::move(detail);
  const DbfTable& table = StateOf(area)->table;
  if (table.IsOpen()) err.fileName = table.Path();
  return RaiseHostError(area, err);
}

HostStatus RaiseNoTable(WorkArea* area, std::string_view op) {
  return RaiseError(area, kGenArgument, kTdSubNoTable, op, "the work area has no open table");
}

HostStatus RaiseBadField(WorkArea* area, uint32_t uiField, std::string_view op) {
  return RaiseError(area, kGenArgument, kTdSubBadField, op,
                    "field number " + std::to_string(uiField) + " is not between 1 and " +
                        std::to_string(area->uiFieldCount));
}

}  // namespace quoril::table
