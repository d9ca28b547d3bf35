// The work-area methods that move in the key order of the controlling
// order: go top, go bottom, go to a record, skip, seek, and the relation
// that seeks a child area. Each finds the record in the index and ends with
// the parent's GoTo, so that the work area and the index never disagree;
// without a controlling order each hands the call to the parent.
//
// The controlling order's path is the cursor a skip continues from: top,
// bottom, skip and seek leave it on the key of the record they reach;
// DtxGoto clears it, and the next skip finds the record again by its key.
#pragma once

#include <cstdint>

#include "abi/methods.h"

extern "C" {
// Method slot 6: the first visible record in key order, or the top of the
// top scope. Returns the move's status (a lock or unlock failure first).
Status DtxGoTop(WorkArea* area);
// Method slot 3: the last visible record in key order, or the last record
// inside the bottom scope.
Status DtxGoBottom(WorkArea* area);
// Method slot 4: the cold step, then the parent's GoTo; the path of the
// controlling order no longer matches the record.
Status DtxGoto(WorkArea* area, uint32_t ulRecord);
// Method slot 10: iCount keys forward (negative: backward) in key order,
// keeping to the scopes; 0 goes to the parent. Hidden records are passed
// only within scopes; elsewhere the host passes them (its Skip calls
// SkipHidden after each raw step).
Status DtxSkipRaw(WorkArea* area, int32_t iCount);
// Method slot 7: seeks the value in the controlling order (see
// navigate/seek.h). Without a controlling order raises 36/1120.
Status DtxSeek(WorkArea* area, SeekInfo* pInfo);
// Method slot 54: resolves the area's pending relation by seeking the
// relation's value in the controlling order; a parent at its end, or a
// value that cannot be evaluated, sends this area to its end position.
Status DtxForceRel(WorkArea* area);
}
