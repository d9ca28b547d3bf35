// Key position: the 1-based number of the current record's key in an
// order, and the number of keys in an order, both counted within the
// order's scopes.
//
// Without hidden records the position is counted a leaf at a time
// backward from the key (DtxCountBack); under a scope, and for a count,
// the keys between the two ends are counted with the tree's structure
// (navigate/range_count.h), so that the cost grows with the number of
// keys counted, not with where they stand. When the host may hide records
// (its hiding setting or a filter) only the host can tell which are
// visible, so the visible records inside the scopes are walked from the
// first one; numbers and counts then count visible records.
//
// Both leave the work area on its record (the key number of a hidden
// record moves it to the next visible one, whose number it answers) with
// the flags it had, and leave the counted order without a path unless the
// walk ended on the area's record.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// The key number, in the order at 1-based position uiOrder, of the record
// *pulValue (0: the current record; callers pass 0). Stores the number in
// *pulValue: 0 when the area is at its end position, the record lies
// outside the scopes or no visible record is found. Returns the status of
// the lock, the unlock or the final positioning.
// REQUIRES: 1 <= uiOrder <= the area's number of orders.
DtxStatus DtxKeyNumber(WorkArea* area, uint32_t uiOrder, uint32_t* pulValue);

// The 1-based position of the order's path key counted from the first key
// of the top scope, or 0 when the path is empty or its key lies outside the
// scopes. Consumes the path; takes no lock and does not move the area.
uint32_t DtxScopedPosition(WorkArea* area, NtxInfo* order);

// The number of keys of the order at position uiOrder inside its scopes
// (of visible records when the host may hide records), stored in *pulCount.
// REQUIRES: 1 <= uiOrder <= the area's number of orders.
DtxStatus DtxKeyCount(WorkArea* area, uint32_t uiOrder, uint32_t* pulCount);
