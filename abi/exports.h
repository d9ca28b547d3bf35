// Every function the index driver exports: the one interface through which a
// host (our runtime, or another program that loads the driver as a library)
// reaches it. Nothing else of the driver is visible to the host; the driver
// in turn reaches the host only through abi/host_services.h.
//
// A host learns the driver's names with RDDINIT below kHostLevel, then
// registers it once per work-area slot with RDDINIT at kHostLevel or above;
// from then on it calls the driver's methods through the slot's method table
// (abi/methods.h). The overrides listed here are the entries that
// registration lays over the slot's table; they are exported as well, so
// that a host may also bind them by name. The index lock functions work on a
// LockInfo of any index file, with or without a work area.
//
// All functions have C linkage, the calling convention DTX_API
// (abi/methods.h) and never throw. The host calls them from one thread at a
// time.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"

constexpr uint32_t kHostLevel = 996;  // oldest host interface the driver registers with

// What the driver tells a host about itself (16 words; words not named stay untouched).
struct DriverDescription {
  const char* szName;     // word 0: "QUORIL"
  uint32_t uiVersion;     // word 1: 1115
  uint32_t uiKind;        // word 2: 21
  uint32_t aWords3[2];    // words 3-4
  uint32_t uiFlags;       // word 5: 1
  uint32_t aWords6[4];    // words 6-9
  const char* szLibrary;  // word 10: "QUORIL.RDD"
  uint32_t aWords11[5];   // words 11-15
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DriverDescription) == 64);
#endif

extern "C" {

// ---- entry points ----
// Below kHostLevel: describes the driver in *pDesc and returns -1. Otherwise
// registers the driver for uiSlot (0 to kSlotCount - 1; another slot number
// is refused with -1): copies the parent's methods out of pTable, lays the
// overrides over pTable and adds the order list's size to *puiAreaSize.
Status DTX_API RDDINIT(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
               DriverDescription* pDesc);
// The same entry under its second name.
Status DTX_API DtxInit(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
               DriverDescription* pDesc);
// Returns 1.
int32_t DTX_API WEP(int32_t iUnused);
// The library entry function: 1 for the attach and detach reasons 0 to 3, else 0.
int32_t DTX_API DtxLibMain(void* hModule, uint32_t uiReason, void* pReserved);

// ---- overrides, by method slot ----
// 3: the last visible record in key order, or the last record
// inside the bottom scope.
Status DTX_API DtxGoBottom(WorkArea* area);
// 4: the cold step, then the parent's GoTo; the path of the
// controlling order no longer matches the record.
Status DTX_API DtxGoto(WorkArea* area, uint32_t ulRecord);
// 6: the first visible record in key order, or the top of the
// top scope. Returns the move's status (a lock or unlock failure first).
Status DTX_API DtxGoTop(WorkArea* area);
// 7: seeks the value in the controlling order (see
// navigate/seek.h). Without a controlling order raises 36/1120.
Status DTX_API DtxSeek(WorkArea* area, SeekInfo* pInfo);
// 10: iCount keys forward (negative: backward) in key order,
// keeping to the scopes; 0 goes to the parent. Hidden records are passed
// only within scopes; elsewhere the host passes them (its Skip calls
// SkipHidden after each raw step).
Status DTX_API DtxSkipRaw(WorkArea* area, int32_t iCount);
// 20: the parent's Flush, then every changed exclusive order's header prefix
// and pages are written, and every order's file committed. Returns the
// parent's status.
Status DTX_API DtxFlush(WorkArea* area);
// 24: commits the pending change of the current record, all or nothing as
// far as the files allow: first every shared order's write lock, every new
// key and the room each index file needs; then the parent's GoCold, which
// writes the record; then each order's tree change. A failure before the
// record is written refuses the whole change (nothing written; the hot and
// new flags are cleared and the parent's GoCold drops the change) and
// returns its status. A failure after the record is written leaves the
// record written, the other orders changed, and the orders that miss the
// change named in their own raised errors; RtOrderUpdateFailed tells the
// host once, and -1 is returned. (A record that stays hot after a failed
// order update, as a driver may do that updates the orders before the
// record, would leave the table and the indexes of other processes
// disagreeing about a change that no one can finish: this driver takes
// every lock and checks every key first instead.)
Status DTX_API DtxGoCold(WorkArea* area);
// 25: the parent's GoHot, then every order learns the key of the record as
// it is before the change.
Status DTX_API DtxGoHot(WorkArea* area);
// 30: code 4 with a controlling order answers the current
// record's key number (whatever record is designated); everything else is
// the parent's.
Status DTX_API DtxRecInfo(WorkArea* area, HostValue* pRecord, uint32_t uiCode, HostValue* pResult);
// 34: closes all orders, then returns the parent's Close.
Status DTX_API DtxClose(WorkArea* area);
// 35: the parent's Create; under setting 44 the new table's version byte
// gets bit value 4.
Status DTX_API DtxCreate(WorkArea* area, OpenInfo* pInfo);
// 36: answers the interface level (code 102) and, without an area, the
// default memo extension (code 37); the parent answers the rest.
Status DTX_API DtxInfo(WorkArea* area, uint32_t uiCode, void* pResult);
// 37: makes the area's order list addressable, then the parent's New.
Status DTX_API DtxNew(WorkArea* area);
// 38: the parent's Open.
Status DTX_API DtxOpen(WorkArea* area, OpenInfo* pInfo);
// 39: the parent's Release, then the slot's copy of the parent's methods is
// dropped (slot 0's lives until the last DtxExit).
Status DTX_API DtxRelease(WorkArea* area);
// 40: the parent's size plus the order list's.
Status DTX_API DtxStructSize(WorkArea* area, uint32_t* puiSize);
// 41: writes "QUORIL" with its terminating zero.
Status DTX_API DtxSysName(WorkArea* area, char* szBuffer);
// 43: the parent's Pack, then every open order rebuilt (DtxOrderListRebuild).
Status DTX_API DtxPack(WorkArea* area);
// 45: the parent's Sort with no controlling order; the focus is kept and
// its order's position dropped.
Status DTX_API DtxSort(WorkArea* area, SortRequest* pRequest);
// 48: the parent's Zap, then every open order rebuilt (DtxOrderListRebuild).
Status DTX_API DtxZap(WorkArea* area);
// 54: resolves the area's pending relation by seeking the
// relation's value in the controlling order; a parent at its end, or a
// value that cannot be evaluated, sends this area to its end position.
Status DTX_API DtxForceRel(WorkArea* area);
// 59: opens the index file szFileName (the bag name in info word 0 gives the
// default extension; ".NTX" without one) as the area's next order. Returns 0
// with the area on its first record in key order, or the raised error's
// status with the order list unchanged and the file closed again.
Status DTX_API DtxOrderListAdd(WorkArea* area, OrderInfo* pInfo, const char* szFileName);
// 60: runs the cold step, then closes every order (last to first). Returns 0
// when there was nothing to close or all were closed; otherwise the cold
// step's failing status, with nothing closed.
Status DTX_API DtxOrderListDelete(WorkArea* area, OrderInfo* pInfo);
// 61: reports the controlling order's name in pInfo's words 5-6 (0 when the
// table's own order controls the area) and, unless word 2 is 0 (a query),
// moves the focus to the order that words 1-2 designate: a number (0 = the
// table's own order) or a name (the last opened of that name). The pending
// change of the current record reaches every order first; the area is not
// moved. Raises 36/1152 when no order is open or the name is not found,
// 36/1150 for a position above the count or another kind of designation;
// otherwise returns the cold step's status (-1 when an order could not be
// updated; the focus changes all the same).
Status DTX_API DtxOrderListFocus(WorkArea* area, OrderInfo* pInfo);
// 62: runs the cold step, then truncates every open order's file to its
// header and fills it again (first to last; orders of a shared table under
// their write lock), the flush, and the move to the first key. Returns the
// first failing status, leaving the later orders untouched.
Status DTX_API DtxOrderListRebuild(WorkArea* area);
// 64: creates the index file abFileName and fills it with a key for each
// record the order admits (the sorted build, or an insertion build for
// unique, conditional, descending and scoped orders). Without a scoped
// condition the orders open before are closed and the new order is the only
// one; with one they stay, after the new order. Returns 0 with the new order
// controlling and the area on its first key, or the raised error's status
// (a key or FOR text over 255 characters, a name of a file an open order
// uses, and a 17th order are refused before anything changes).
Status DTX_API DtxOrderCreate(WorkArea* area, OrderCreateInfo* pInfo);
// 65: the parent's OrdDestroy.
Status DTX_API DtxOrdDestroy(WorkArea* area, OrderInfo* pInfo);
// 66: answers code about the order that pInfo's words 1-2
// designate, in its words 5-6. Returns 0 (also when the designation does not
// resolve: the result is then untouched), -1 for the failures of codes 1, 2
// and 7, the status of a failing evaluation, key number or key count, or
// the parent's status for the codes it answers.
Status DTX_API DtxOrderInfo(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo);
// 77: the parent's evaluation, then a string result passes
// through the key string conversion while the area and the host allow it.
Status DTX_API DtxEvalBlock(WorkArea* area, const HostValue* pValue);
// 88: the parent's header read, then the check of the table's version byte.
Status DTX_API DtxReadDBHeader(WorkArea* area);
// 89: marks the version byte for an area whose keys skip the string
// conversion, clears header bytes 14 to 27, then the parent's header write.
Status DTX_API DtxWriteDBHeader(WorkArea* area);
// 91: matches one registration; stores 1 in *pfUnloadable when it was the
// last (every copy of the parents' methods is then freed). Returns 0.
Status DTX_API DtxExit(uint32_t* pfUnloadable);

// ---- exported, not in the method table ----
// The parent's AddField; without setting 44 an F field's host type code 3
// becomes 0 first.
Status DTX_API DtxAddField(WorkArea* area, FieldDefinition* pField);
// The sorted build's output callback for SortOutput, in the convention of
// the sort's callbacks (abi/sort.h): places one sorted record (key bytes,
// then the u32 record number) into the tree being written. Always 0.
int32_t DTX_API DtxPlaceKey(WorkArea* area, const uint8_t* pRecord);

// ---- the many-readers index lock (nonzero = success) ----
// Reserves a reader slot (stored in ulSlot); 1 on success. 0 (ulSlot 0) on
// an OS error other than "held by another process", or when every slot is
// held by other processes: after one attempt on each slot, the last
// candidate is tried ulTries more times.
uint32_t DTX_API IndexLockInit(LockInfo* pInfo);
uint32_t DTX_API IndexReadLock(LockInfo* pInfo);
uint32_t DTX_API IndexReadUnlock(LockInfo* pInfo);
uint32_t DTX_API IndexWriteLock(LockInfo* pInfo);
uint32_t DTX_API IndexWriteUnlock(LockInfo* pInfo);
uint32_t DTX_API IndexLockExit(LockInfo* pInfo);
// Failed attempts since the last IndexLockInit: read locks for kind 1, write locks otherwise.
uint32_t DTX_API GetHPLockTries(uint32_t uiKind);
// The reader byte offset of ulSlot for kind 3, else the gate offset.
uint32_t DTX_API IndLockOffset(const LockInfo* pInfo, uint32_t uiKind);

// ---- holding an order's lock for the application ----
// Takes (or nests) the read or write lock of open order uiOrder (1-based) of
// the area, as the driver's own operations take it, and keeps it until the
// matching DtxOrderUnlock; other processes that share the file wait
// meanwhile. Returns 0, -1 for an order number that is not open, or the
// status of the raised lock error (a lock that cannot be had is retried
// while the area's error method answers 1).
Status DTX_API DtxOrderLock(WorkArea* area, uint32_t uiOrder, uint32_t fWrite);
Status DTX_API DtxOrderUnlock(WorkArea* area, uint32_t uiOrder, uint32_t fWrite);

}  // extern "C"
