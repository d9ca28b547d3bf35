// DtxReadDBHeader: the driver accepts only tables whose version byte has
// both low bits set (0x03, 0x83, 0x07, ...) and none of 0x78.
#include "base/driver.h"
#include "abi/host_services.h"
#include "orders/open_order.h"

namespace {
constexpr uint8_t kVersionRequired = 0x03;
constexpr uint8_t kVersionForbidden = 0x78;
}  // namespace

extern "C" Status DtxReadDBHeader(WorkArea* area) {
  Status status = CallMethod<kSlotReadDBHeader>(SuperTable(area), area);
  uint8_t version = TableVersion(area);
  if ((version & kVersionRequired) == kVersionRequired && (version & kVersionForbidden) == 0) {
    return status;
  }
  ErrorInfo error{};
  error.uiGenCode = kGenCorruption;
  error.uiSubCode = kSubTableHeader;
  error.uiOsCode = RtOsError();
  error.szFileName = RtSymbolName(area->symTableName);
  return DtxRaise(area, error, 0);
}
