// The thin overrides of the frame: they only frame the parent's work.
// They do not check their arguments and return the parent's status unchanged.
#pragma once

#include "abi/methods.h"

extern "C" {
Status DtxNew(WorkArea* area);
Status DtxOpen(WorkArea* area, OpenInfo* pInfo);
Status DtxClose(WorkArea* area);
Status DtxRelease(WorkArea* area);
Status DtxStructSize(WorkArea* area, uint32_t* puiSize);
Status DtxSysName(WorkArea* area, char* szBuffer);
Status DtxInfo(WorkArea* area, uint32_t uiCode, void* pResult);
Status DtxOrdDestroy(WorkArea* area, OrderInfo* pInfo);
}

// Information codes answered by DtxInfo itself.
constexpr uint32_t kInfoInterface = 102;  // result: the interface level and 1
constexpr uint32_t kInfoMemoExt = 37;     // with no area: the default memo extension
