// The filter of a work area (SetFilter, ClearFilter, FilterText) and the
// visibility test that SkipHidden applies to each record.
//
// A record is hidden when it is marked deleted while the host hides deleted
// records (RtHideSetting), or when the filter's condition gives false. A
// condition that gives anything but a logical value is an error, raised in
// the area. The condition is evaluated into a value of its own, so the
// area's valResult (which a seek may still be using) is left alone.
#include <cstring>
#include <string>

#include "abi/host_services.h"
#include "host/table_driver/internal.h"

namespace quoril::table {

Status SetFilter(WorkArea* area, FilterInfo* pInfo) {
  if (Status st = RequireOpen(area, "SetFilter"); st != 0) return st;
  if (pInfo == nullptr || !IsCodeType(pInfo->valBlock.uiType) || pInfo->valBlock.uData == 0) {
    return RaiseError(area, kGenDataType, kTdSubNotCode, "SetFilter", "the filter is not a compiled expression");
  }
  if (Status st = ClearFilter(area); st != 0) return st;
  FilterState& filter = StateOf(area)->filter;
  filter.valBlock = pInfo->valBlock;
  RtItemHold(&filter.valBlock, 1, 1);
  filter.text = pInfo->szText != nullptr ? pInfo->szText : "";
  filter.fActive = true;
  area->pFilter = reinterpret_cast<uintptr_t>(&filter);
  return 0;
}

Status ClearFilter(WorkArea* area) {
  FilterState& filter = StateOf(area)->filter;
  if (filter.fActive) RtItemRelease(&filter.valBlock);
  filter = FilterState{};
  area->pFilter = 0;
  return 0;
}

Status FilterText(WorkArea* area, char* szBuffer) {
  const std::string& text = StateOf(area)->filter.text;
  if (text.size() >= kFilterTextBufferSize) {
    return RaiseError(area, kGenArgument, kTdSubBadArgument, "FilterText",
                      "the filter text is longer than " + std::to_string(kFilterTextBufferSize - 1) + " bytes");
  }
  std::memcpy(szBuffer, text.c_str(), text.size() + 1);
  return 0;
}

HostStatus IsHidden(WorkArea* area, bool* pHidden) {
  *pHidden = false;
  if (!area->fPositioned) return 0;
  TableArea* state = StateOf(area);
  if (RtHideSetting() && state->table.IsDeleted()) {
    *pHidden = true;
    return 0;
  }
  if (!state->filter.fActive) return 0;
  ValueItem value{};
  if (Status st = EvaluateCode(area, *state->view, state->filter.valBlock, state->auxScratch, &value, "filter");
      st != 0) {
    return st;
  }
  if (value.uiType != kTypeLogical) {
    return RaiseError(area, kGenDataType, kTdSubNotLogical, "filter",
                      "the filter \"" + state->filter.text + "\" gives " + TypeWords(value.uiType) +
                          ", not a logical value");
  }
  *pHidden = value.value.uData == 0;
  return 0;
}

}  // namespace quoril::table
