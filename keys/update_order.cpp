// Index maintenance for a record change. The tree code that removes and
// inserts keys is not part of this build yet: until it is, an open order
// cannot be brought up to date, so the update reports failure (the caller
// tells the host and the record stays hot) instead of leaving a silently
// stale index.
#include "keys/update_order.h"

#include "frame/host_services.h"

Status DtxUpdateOrder(WorkArea*, NtxInfo*, uint32_t, uint32_t) {
  RtAssertFail("index maintenance", "index maintenance is not available in this build", "DTX1", 0);
  return -1;
}
