// Keeping orders current when a record changes: the single place where an
// order's tree changes for a record (the GoHot and GoCold overrides of
// abi/exports.h are built on it).
//
// One update runs in four stages, so that a change that spans every open
// order (the cold step, keys/cold_step.h) can take every lock, compute
// every key and make sure every index file can grow as far as its
// insertion needs before the record is written, and change the trees after
// it:
//   1. DtxLockForUpdate    the write lock of a shared order (nothing else)
//   2. DtxComputeNewKey    FOR condition and new key, into abWorkKey;
//      DtxCheckTreeForChange  whether the geometry can take a change, and
//                          the old entry with the pages its removal needs;
//      DtxCheckRoomForKey  the pages of the new key's place, and whether
//                          the file can grow by the pages the insertion of
//                          that key would take
//   3. DtxChangeForRecord  the tree change (all or nothing per tree change)
//   4. DtxPublishUpdate    pages and header prefix written, lock released;
//      or DtxReleaseUnchanged when the update stops before stage 3.
// DtxUpdateOrder runs them all for one order.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/exports.h"
#include "abi/methods.h"

#include "base/ntx_info.h"

// Subcodes raised by the update.
constexpr uint32_t kSubUnderOtherKey = 1201;  // the record's entry is under another key

// What the stages of one order's update carry from one to the next.
struct OrderUpdate {
  uint32_t uiReadLocksGivenUp = 0;  // read locks the application held, given up for the write lock
  bool fWriteLocked = false;        // the write lock is held (shared orders only)
  bool fPass = false;               // the record passes the FOR condition (stage 2)
  // The place of the new key, as the room check found it (stage 2): the
  // insertion of stage 3 starts from it instead of descending again. Valid
  // while nothing changes the tree in between.
  bool fPlaced = false;
  uint32_t uiPlaceDepth = 0;
  PageLevel aPlace[kMaxDepth + 1];
  // The record's old entry, as the search of stage 2 found it (fOldSearched
  // for a record that is not new): stage 3 removes it from there.
  bool fOldSearched = false;
  bool fOldFound = false;
  uint32_t uiOldDepth = 0;
  PageLevel aOld[kMaxDepth + 1];
};

// Stage 1: on a shared order, gives up the read locks the application holds
// and takes the write lock (waiting within the lock timeout). Returns 0 (at
// once for an order that is not shared) or the lock error's status, raised
// once, with the read locks taken back.
DtxStatus DtxLockForUpdate(WorkArea* area, NtxInfo* order, OrderUpdate* pUpdate);

// Stage 2: evaluates the FOR condition and the key expression of the area's
// current record buffer; the new key goes into abWorkKey. Changes no file.
// Returns 0 or the raised status (33/1202).
DtxStatus DtxComputeNewKey(WorkArea* area, NtxInfo* order, OrderUpdate* pUpdate);

// Stage 2, after the new key: true when the change leaves the order as it
// is, so that stages 2 and 3 pass it by without searching its tree or
// checking it for room: an exclusive order, not unique or custom, whose
// known key is ulRecord's (not new) and equals the new key; for a
// conditional order, whose FOR result is also the one kept before the
// change (DtxKnowKey), a record that neither passed nor passes needs no
// equal key. Shared, unique and custom orders, and an order whose known
// key or FOR result is for another record, always take the whole update.
bool DtxKeyUnchanged(const NtxInfo& order, uint32_t ulRecord, uint32_t fNew, const OrderUpdate& update);

// Stage 2, after the new key, for a record that is not new (fNew 0): finds
// the record's old entry under the known key and, when stage 3 will remove
// it, holds (and so checks) every page the removal and its rebalancing
// touch; the entry's place is kept in *pUpdate for stage 3. Nothing for an
// order whose key is unchanged (DtxKeyUnchanged). Refuses a
// change that would touch an order whose geometry cannot be split
// (42/kSubGeometryCannotSplit). Changes no file and leaves the known key as
// it was. Returns 0 or the raised error: the corruption error (32/1153)
// when a page the change needs is damaged.
DtxStatus DtxCheckTreeForChange(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t fNew,
                                OrderUpdate* pUpdate);

// Stage 2, after the new key: when stage 3 will insert it (the record
// passes the FOR condition, and the record is new (fNew) or its key
// differs from the known key), descends to its place and, when the leaf there is
// full, counts the pages the insertion's splits would take beyond what the
// free list gives; when the file must grow, makes sure it can
// (DtxProbeGrowth: a shared file grown by that many pages and cut back at
// once, an exclusive one grown ahead of its tree by fresh pages). An
// insertion into a leaf with room costs the descent and the leaf checked
// for a change. Changes no page of the tree and leaves the known key as it was; the place found is kept in *pUpdate for stage 3.
// Returns 0, or the raised error: the write error (24/1216, "__AddKey", the
// index file named) when the file cannot grow, the corruption error
// (32/1153) when a page of the descent or one the insertion changes or
// takes is damaged. Stage 3 still takes its pages itself: the file may stop
// growing in between.
DtxStatus DtxCheckRoomForKey(WorkArea* area, NtxInfo* order, uint32_t fNew, OrderUpdate* pUpdate);

// Stage 3: brings the tree up to date for ulRecord (fNew: the record has no
// entry yet) with the key of stage 2, inserted at the place the room check
// kept when it kept one (nothing may change the tree in between). A tree
// change that cannot have its pages changes nothing and is raised; an old
// entry missing from an order that must hold it is raised too, and the new
// key goes in all the same. An order whose key is unchanged
// (DtxKeyUnchanged) is not touched. Returns 0 or the first raised status.
DtxStatus DtxChangeForRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord,
                             uint32_t fNew, const OrderUpdate& update);

// Stage 4 of a shared order: writes the changed pages and the header prefix
// with the change counter raised, releases the write lock and takes back
// the read locks given up. When the pages or the prefix cannot be written,
// the failure is raised and the pages not written are dropped (the index
// misses the change, as the error says; the order goes on from what its
// file holds). Returns changeStatus when
// it is not 0, else the first failure of this stage.
DtxStatus DtxPublishUpdate(WorkArea* area, NtxInfo* order, const OrderUpdate& update,
                           Status changeStatus);

// Ends an update that stopped before stage 3: the lock of stage 1 (if any)
// is released and the read locks given up are taken back; no file is
// written. Returns 0 or the first failure (raised).
DtxStatus DtxReleaseUnchanged(WorkArea* area, NtxInfo* order, const OrderUpdate& update);

// Updates order for ulRecord (the area's current record); fNew is the area's
// fNewRecord: the record has no entry yet. On a shared index the whole
// update runs under the order's write lock and is published in the header.
// Returns 0 on success, else the failing status (already raised).
DtxStatus DtxUpdateOrder(WorkArea* area, NtxInfo* order, uint32_t ulRecord,
                         uint32_t fNew);
