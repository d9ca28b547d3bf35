// The choice between the builds (see create/build_choice.h).
#include "create/build_choice.h"

#include "base/ntx_info.h"
#include "create/build_common.h"
#include "create/insertion_build.h"
#include "create/sorted_build.h"

bool DtxNeedsInsertionBuild(const NtxInfo& order, const OrderCondInfo& cond) {
  // The sorted build writes every record's key, so an order that may leave records out has to go
  // through key insertion.
  return order.fUnique || order.fConditional || order.fDescend || cond.fScoped;
}

DtxStatus DtxFillTree(WorkArea* area, NtxInfo* order, const OrderCondInfo& cond) {
  if (!DtxNeedsInsertionBuild(*order, cond)) return DtxBuildSorted(area, order);
  // Only the insertion builds need a root to start from; the sorted build takes the file with just
  // its header.
  if (Status status = DtxAppendEmptyRoot(area, order); status != 0) return status;
  return cond.fActive ? DtxBuildScoped(area, order, cond) : DtxBuildPlain(area, order);
}
