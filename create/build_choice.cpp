// What every build shares: the choice of build, the empty root, the order
// condition of an area and the raising of build errors (contracts in
// create/create.h).
#include "abi/host_services.h"
#include "base/status.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "create/create.h"
#include "ntxfile/page.h"

const OrderCondInfo& AreaCondition(const WorkArea* area) {
  static const OrderCondInfo none{};
  return area->pCondInfo != nullptr ? *area->pCondInfo : none;
}

DtxStatus DtxRaiseOs(WorkArea* area, uint32_t uiGenCode, uint32_t uiSubCode, const char* szFileName) {
  ErrorInfo error{};
  error.szFileName = szFileName;
  error.uiGenCode = uiGenCode;
  error.uiSubCode = uiSubCode;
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
  order->ulRoot = order->ulFileEnd;
  order->ulFileEnd += kPageSize;
  order->uiDepth = 0;
  uint8_t* page = PageNew(order->hFile, order->ulRoot, kPageSize);
  if (PageError()) {
    PageClearError(0);
    return DtxRaiseBuild(area, order, kGenWrite, kSubBuildWrite);
  }
  FormatFreshPage(page, order->uiMaxKeys, order->uiItemSize);
  return 0;
}

bool DtxNeedsInsertionBuild(const NtxInfo& order, const OrderCondInfo& cond) {
  return order.fUnique || order.fConditional || order.fDescend || cond.fScoped;
}

DtxStatus DtxFillTree(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond) {
  if (!DtxNeedsInsertionBuild(*order, cond)) return DtxBuildSorted(area, order);
  if (Status status = DtxAppendEmptyRoot(area, order); status != 0) return status;
  return cond.fActive ? DtxBuildScoped(area, order, cond) : DtxBuildPlain(area, order);
}
