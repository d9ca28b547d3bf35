// What every build shares (see create/build_common.h).
#include "create/build_common.h"

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/page.h"
#include "ntxfile/tree_state.h"

const OrderCondInfo& AreaCondition(const WorkArea* area) {
  // The fallback is a single static object, so the returned reference stays valid. A condition of
  // the area's own is returned without a copy and lives only as long as the area keeps it.
  static const OrderCondInfo none{};
  return area->pCondInfo != nullptr ? *area->pCondInfo : none;
}

DtxStatus DtxRaiseOs(WorkArea* area, uint32_t uiGenCode, uint32_t uiSubCode, const char* szFileName) {
  ErrorInfo error{};
  error.szFileName = szFileName;
  error.uiGenCode = uiGenCode;
  error.uiSubCode = uiSubCode;
  // Read at this point, so a caller should raise before making other system calls that could
  // overwrite the failure's code.
  error.uiOsCode = RtOsError();
  error.uiFlags = 0;
  error.fCanRetry = 0;
  error.uiRetryFlags = 1;
  return DtxRaise(area, error, 1);
}

DtxStatus DtxRaiseBuild(WorkArea* area, const NtxInfo* order, uint32_t uiGenCode, uint32_t uiSubCode) {
  Status answer = DtxRaiseOs(area, uiGenCode, uiSubCode, RtSymbolName(order->symFullPath));
  return answer != 0 ? answer : -1;
}

DtxStatus DtxAppendEmptyRoot(WorkArea* area, NtxInfo* order) {
  // The root takes the old file end, so this must come before the end moves on: with ulFileEnd
  // 1024 the root is 1024 and the new end 1024 + kPageSize.
  DtxSetRoot(order, order->ulFileEnd);
  DtxSetFileEnd(order, order->ulFileEnd + kPageSize);
  DtxClearPath(order);
  uint8_t* page = PageNew(order->hFile, order->ulRoot, kPageSize);
  // Failure shows in the cache's error state, so it is tested before the page is touched, and
  // cleared so that later page calls do not meet it again.
  if (PageError()) {
    PageClearError(0);
    return DtxRaiseBuild(area, order, kGenWrite, kSubBuildWrite);
  }
  FormatFreshPage(page, order->uiMaxKeys, order->uiItemSize);
  return 0;
}
