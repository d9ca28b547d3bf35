// What every move in key order does around its tree work: find the
// controlling order, bring the record buffer cold, hold the order's read
// lock on a shared table, position the work area through the parent's GoTo
// and pass the records the host hides.
//
// The driver positions a work area only through ParentGoTo, with a record
// number it found in the index (0 = the end position), so that the parent
// keeps owning the record buffer and the work area never disagrees with it.
//
// The read lock of a move (TakeReadLock, the lock policy of
// ntxfile/order_lock.h) is the order's read lock under the many-readers
// protocol and its write lock (the host's exclusive index lock) otherwise;
// orders of tables opened exclusively are never locked.
//
// The moves themselves (go top, go bottom, go to, skip, seek, the relation
// seek) are the overrides declared in abi/exports.h. The controlling order's
// path is the cursor a skip continues from: top, bottom, skip and seek leave
// it on the key of the record they reach; DtxGoto clears it, and the next
// skip finds the record again by its key.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"
#include "abi/work_area.h"

struct NtxInfo;

// The area's controlling order, or null when the table's own order rules.
NtxInfo* ControllingOrder(const WorkArea* area);

// The cold step through the area's own GoCold: a hot buffer reaches every
// order, then the parent writes the record. A cold buffer has nothing to
// write, so nothing is called. A failure has been reported to the host
// already and does not stop the move, so it returns nothing.
void ColdStep(WorkArea* area);

// The parent's GoTo (0 = the end position).
DtxStatus ParentGoTo(WorkArea* area, uint32_t ulRecord);

// The parent's GoTo with a record number that the order's tree gave: a
// record the table does not hold leaves the area at its end position and
// marks the order's tree damaged (its entry names no record), for the
// move to raise (tree/tree_page.h).
DtxStatus GoToKeyRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord);

// Raises the damage the order's tree met during a move (nothing when it
// met none) and then puts the area at its end position: a damaged page is
// never taken for the end of the order. Returns the first failure of
// status and the raise.
DtxStatus EndOnDamage(WorkArea* area, NtxInfo* order, Status status);

// True when the host may hide records: its hiding setting or a filter.
bool MayHideRecords(const WorkArea* area);

// The area's SkipHidden (+1 or -1) for a move in key order of order: moves
// past the records the filter or the host's hiding setting hides. While it
// runs, scoped skips of the same order leave the hidden records to it
// (IsPassingHidden), so that a long run of hidden records is passed in one
// loop instead of a recursion as deep as the run.
DtxStatus PassHidden(WorkArea* area, NtxInfo* order, int32_t iDirection);
bool IsPassingHidden(const NtxInfo& order);

// The record the area stands on, 0 at the end position.
inline uint32_t RecordOrZero(const WorkArea* area) { return area->fPositioned ? area->ulRecNo : 0; }

// The first nonzero of two statuses (a later failure never hides an earlier one).
inline DtxStatus FirstFailure(Status first, Status second) { return first != 0 ? first : second; }
