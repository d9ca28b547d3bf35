// Whole-table operations of a work area: Flush, Pack, Zap, Sort, and the
// header image (ReadDBHeader, WriteDBHeader).
//
// The area's abTableHeader is a copy of the table's first 32 header bytes
// (CopyHeader). An override may change the copy (the index driver marks the
// version byte); WriteHeaderIfChanged, run by Flush and Close, writes such a
// change through the area's WriteDBHeader. Each operation commits a hot
// record first through the area's GoCold, so that the index driver sees the
// change before the table is rewritten.
#include <cstring>
#include <string>
#include <vector>

#include "host/dbf/format.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

// The header bytes that DbfTable::WriteHeader takes from an image: the
// version byte and those after the record size (the date, count and sizes
// are the table's; layout in host/dbf/format.h).
constexpr uint32_t kHeaderImageFrom = kHdrRecordSize + 2;
static_assert(kTableHeaderSize == kDbfPrefixSize, "the area's image is the header's fixed part");

bool HeaderImageChanged(const WorkArea* area, const uint8_t* tableHeader) {
  if (area->abTableHeader[kHdrVersion] != tableHeader[kHdrVersion]) return true;
  return std::memcmp(area->abTableHeader + kHeaderImageFrom, tableHeader + kHeaderImageFrom,
                     kTableHeaderSize - kHeaderImageFrom) != 0;
}

// Pack and Zap: commit, rewrite, then stand on the first visible record.
template <class Fn>
HostStatus Rewrite(WorkArea* area, const char* op, Fn&& rewrite) {
  if (Status st = RequireOpen(area, op); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  const Status st = TableCall(area, rewrite);
  CopyHeader(area);
  PublishPosition(area);
  if (st != 0) return st;
  return CallMethod<kSlotGoTop>(area->pMethods, area);
}

HostStatus CheckSortRequest(WorkArea* area, const SortRequest* pRequest) {
  if (pRequest == nullptr || pRequest->szTarget == nullptr || pRequest->uiKeyCount == 0 ||
      pRequest->aFields == nullptr) {
    return RaiseError(area, kGenArgument, kTdSubBadArgument, "Sort", "a sort needs a target and at least one key");
  }
  for (uint32_t k = 0; k < pRequest->uiKeyCount; ++k) {
    if (Status st = RequireField(area, pRequest->aFields[k], "Sort"); st != 0) return st;
  }
  return 0;
}

}  // namespace

void CopyHeader(WorkArea* area) {
  const DbfTable& table = StateOf(area)->table;
  std::memcpy(area->abTableHeader, table.HeaderBytes(), kTableHeaderSize);
  area->ulRecCount = table.RecordCount();
  if (!area->fPositioned) area->ulRecNo = area->ulRecCount + 1;
}

HostStatus WriteHeaderIfChanged(WorkArea* area) {
  const DbfTable& table = StateOf(area)->table;
  if (!table.IsOpen() || table.IsReadOnly()) return 0;
  if (!HeaderImageChanged(area, table.HeaderBytes())) return 0;
  return CallMethod<kSlotWriteDBHeader>(area->pMethods, area);
}

Status ReadDBHeader(WorkArea* area) {
  if (Status st = RequireOpen(area, "ReadDBHeader"); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  if (Status st = TableCall(area, [&] { return table.RefreshRecordCount(); }); st != 0) return st;
  CopyHeader(area);
  return 0;
}

Status WriteDBHeader(WorkArea* area) {
  if (Status st = RequireOpen(area, "WriteDBHeader"); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  if (Status st = TableCall(area, [&] { return table.WriteHeader(area->abTableHeader); }); st != 0) {
    return st;
  }
  CopyHeader(area);
  return 0;
}

Status Flush(WorkArea* area) {
  if (Status st = RequireOpen(area, "Flush"); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  if (Status st = WriteHeaderIfChanged(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  if (Status st = TableCall(area, [&] { return table.Flush(); }); st != 0) return st;
  CopyHeader(area);
  return 0;
}

Status Pack(WorkArea* area) {
  DbfTable& table = StateOf(area)->table;
  return Rewrite(area, "Pack", [&] { return table.Pack(); });
}

Status Zap(WorkArea* area) {
  DbfTable& table = StateOf(area)->table;
  return Rewrite(area, "Zap", [&] { return table.Zap(); });
}

Status Sort(WorkArea* area, SortRequest* pRequest) {
  if (Status st = CheckSortRequest(area, pRequest); st != 0) return st;
  if (Status st = CommitHot(area); st != 0) return st;
  std::vector<DbfSortKey> keys(pRequest->uiKeyCount);
  for (uint32_t k = 0; k < pRequest->uiKeyCount; ++k) {
    const uint32_t flags = pRequest->aFlags != nullptr ? pRequest->aFlags[k] : 0;
    keys[k].uiField = pRequest->aFields[k] - 1;
    keys[k].fDescending = (flags & kSortDescending) != 0;
    keys[k].fCaseInsensitive = (flags & kSortCaseInsensitive) != 0;
  }
  DbfTable& table = StateOf(area)->table;
  const std::string target = pRequest->szTarget;
  return TableCall(area, [&] { return table.Sort(target, keys); });
}

}  // namespace quoril::table
