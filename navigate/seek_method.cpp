// The Seek override (abi/exports.h): the seek of a value in the
// controlling order, with the scopes applied before the tree is searched. A
// value below the top scope stands a soft seek on the scope's first record;
// any other value outside the scopes ends at the end position, not found.
#include <cstdint>

#include "abi/exports.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "navigate/move_frame.h"
#include "navigate/scope.h"
#include "navigate/seek.h"
#include "navigate/seek_scope.h"
#include "ntxfile/cursor_state.h"

namespace {

// A seek whose value lies outside the scopes: the end position, not found.
DtxStatus SeekOutsideScopes(WorkArea* area, NtxInfo* order) {
  DtxClearPath(order);
  Status status = ParentGoTo(area, 0);
  area->fFound = 0;
  return status;
}

}  // namespace

extern "C" Status DTX_API DtxSeek(WorkArea* area, SeekInfo* pInfo) {
  NtxInfo* order = ControllingOrder(area);
  if (order == nullptr) {
    ErrorInfo error{};
    error.uiGenCode = kGenNoOrder;
    error.uiSubCode = kSubNoControllingOrder;
    return DtxRaise(area, error, 0);
  }
  uint8_t key[kKeyBufferSize] = {};
  if (BuildSeekKey(area, *order, pInfo->pValue, key) != 0) return DtxRaiseSeekValue(area);
  if (BeforeTopScope(*order, key)) {
    if (!pInfo->fSoft) return SeekOutsideScopes(area, order);
    // A soft seek below the scope stands on its top; the value itself is
    // not there, whatever the top scope's own seek found.
    Status status = DtxSeekScope(area, order, kScopeTop);
    area->fFound = 0;
    return status;
  }
  if (AfterBottomScope(*order, key)) return SeekOutsideScopes(area, order);
  return DtxSeekOrder(area, order, pInfo);
}
