// Queries about the table and the current record (Info, RecInfo), and the
// order slots as a table without indexes answers them: OrderInfo, OrdDestroy,
// Seek, OrderListAdd and OrderCreate raise kGenNoOrder (naming the method,
// and for OrderInfo the code), never an empty success. The index driver
// serves these slots when it is registered and hands OrderInfo codes that it
// does not answer, and OrdDestroy, to this driver, so they fail the same way.
#include <cstring>
#include <string>

#include "abi/host_services.h"
#include "host/items.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

// Arrays rather than pointers, so that sizeof counts the closing zero: Info copies 5 bytes for
// ".DBF".
const char kTableExt[] = ".DBF";
const char kMemoExt[] = ".DBT";

// n must include the closing zero. The size of pResult is not known here, so the caller of Info
// has to provide room for the text.
void PutText(void* pResult, const char* szText, size_t n) { std::memcpy(pResult, szText, n); }

// Writes four bytes; the copy makes no demand on the alignment of pResult.
void PutNumber(void* pResult, uint32_t value) { std::memcpy(pResult, &value, sizeof value); }

bool IsKnownRecInfo(uint32_t uiCode) { return uiCode >= kRecInfoDeleted && uiCode <= kRecInfoUpdated; }

// The record id must designate the current record (see methods.h).
HostStatus CheckRecId(WorkArea* area, const HostValue* pRecId) {
  if (pRecId == nullptr || pRecId->uiType == kTypeNone) return 0;
  if (IsNumberType(pRecId->uiType)) {
    const double id = DoubleOfValue(*pRecId);
    if (id == 0 || id == static_cast<double>(area->ulRecNo)) return 0;
  }
  return RaiseError(area, kGenArgument, kTdSubBadArgument, "RecInfo",
                    "record information is answered for the current record (" +
                        std::to_string(area->ulRecNo) + ") only");
}

HostStatus NoIndexDriver(WorkArea* area, const char* op, const std::string& what = "") {
  return RaiseError(area, kGenNoOrder, kTdSubNoOrder, op,
                    what + (what.empty() ? "" : ": ") + "no index driver answers it");
}

}  // namespace

Status Info(WorkArea* area, uint32_t uiCode, void* pResult) {
  // This first pass serves the extensions without an open table and turns unknown codes away
  // before RequireOpen can raise an error for them.
  switch (uiCode) {
    case kTableInfoMemoExt: PutText(pResult, kMemoExt, sizeof kMemoExt); return 0;
    case kTableInfoTableExt: PutText(pResult, kTableExt, sizeof kTableExt); return 0;
    case kTableInfoHeaderSize:
    case kTableInfoRecordSize:
    case kTableInfoShared:
    case kTableInfoFullPath: break;
    default: return kStatusUnknownCode;
  }
  if (Status st = RequireOpen(area, "Info"); st != 0) return st;
  const DbfTable& table = StateOf(area)->table;
  switch (uiCode) {
    case kTableInfoHeaderSize: PutNumber(pResult, table.HeaderSize()); return 0;
    case kTableInfoRecordSize: PutNumber(pResult, table.RecordSize()); return 0;
    case kTableInfoShared: PutNumber(pResult, table.IsShared() ? 1 : 0); return 0;
    // Only kTableInfoFullPath gets here, since the first switch returned for every other code.
    default: {
      const std::string& path = table.Path();
      // The limit counts the closing zero: a path of kMaxPathText - 1 bytes still fits, one byte
      // more is an error and nothing is written.
      if (path.size() >= kMaxPathText) {
        return RaiseError(area, kGenArgument, kTdSubBadArgument, "Info",
                          "the table path is longer than " + std::to_string(kMaxPathText - 1) + " bytes");
      }
      PutText(pResult, path.c_str(), path.size() + 1);
      return 0;
    }
  }
}

Status RecInfo(WorkArea* area, HostValue* pRecId, uint32_t uiCode, HostValue* pResult) {
  // An unknown code is answered without raising, even when the area has no open table.
  if (!IsKnownRecInfo(uiCode)) return kStatusUnknownCode;
  if (Status st = RequireOpen(area, "RecInfo"); st != 0) return st;
  if (Status st = CheckRecId(area, pRecId); st != 0) return st;
  const DbfTable& table = StateOf(area)->table;
  switch (uiCode) {
    case kRecInfoDeleted: *pResult = HostValue{table.IsDeleted() ? 1u : 0u, kTypeLogical}; break;
    case kRecInfoLocked: *pResult = HostValue{table.IsRecordLocked(area->ulRecNo) ? 1u : 0u, kTypeLogical}; break;
    case kRecInfoRecSize: *pResult = HostValue{table.RecordSize(), kTypeInteger}; break;
    case kRecInfoPosition: *pResult = HostValue{area->ulRecNo, kTypeInteger}; break;
    // The updated flag: true while the record buffer is hot, that is, not yet committed through
    // GoCold.
    default: *pResult = HostValue{area->fHotBuffer ? 1u : 0u, kTypeLogical}; break;
  }
  return 0;
}

Status OrderInfoQuery(WorkArea* area, uint32_t uiCode, OrderInfo*) {
  return NoIndexDriver(area, "OrderInfo", "order information code " + std::to_string(uiCode));
}

Status OrdDestroy(WorkArea* area, OrderInfo*) { return NoIndexDriver(area, "OrdDestroy", "removing an order"); }

Status Seek(WorkArea* area, SeekInfo*) { return NoIndexDriver(area, "Seek"); }

Status OrderListAdd(WorkArea* area, OrderInfo*, const char*) { return NoIndexDriver(area, "OrderListAdd"); }

Status OrderCreate(WorkArea* area, OrderCreateInfo*) { return NoIndexDriver(area, "OrderCreate"); }

}  // namespace quoril::table
