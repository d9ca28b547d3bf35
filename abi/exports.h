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
// All functions have C linkage and never throw. The host calls them from
// one thread at a time.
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
Status RDDINIT(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
               DriverDescription* pDesc);
// The same entry under its second name.
Status DtxInit(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
               DriverDescription* pDesc);
// Returns 1.
int32_t WEP(int32_t iUnused);
// The library entry function: 1 for the attach and detach reasons 0 to 3, else 0.
int32_t DtxLibMain(void* hModule, uint32_t uiReason, void* pReserved);

// ---- overrides, by method slot ----
// 20: the parent's Flush, then every changed exclusive order's header prefix
// and pages are written, and every order's file committed. Returns the
// parent's status.
Status DtxFlush(WorkArea* area);
// 24: every order is brought up to date for the changed record, then the
// parent writes it. -1 (and the record stays hot) when an order could not
// be updated.
Status DtxGoCold(WorkArea* area);
// 25: the parent's GoHot, then every order learns the key of the record as
// it is before the change.
Status DtxGoHot(WorkArea* area);
// 34: closes all orders, then returns the parent's Close.
Status DtxClose(WorkArea* area);
// 35: the parent's Create; under setting 44 the new table's version byte
// gets bit value 4.
Status DtxCreate(WorkArea* area, OpenInfo* pInfo);
// 36: answers the interface level (code 102) and, without an area, the
// default memo extension (code 37); the parent answers the rest.
Status DtxInfo(WorkArea* area, uint32_t uiCode, void* pResult);
// 37: makes the area's order list addressable, then the parent's New.
Status DtxNew(WorkArea* area);
// 38: the parent's Open.
Status DtxOpen(WorkArea* area, OpenInfo* pInfo);
// 39: the parent's Release, then the slot's copy of the parent's methods is
// dropped (slot 0's lives until the last DtxExit).
Status DtxRelease(WorkArea* area);
// 40: the parent's size plus the order list's.
Status DtxStructSize(WorkArea* area, uint32_t* puiSize);
// 41: writes "QUORIL" with its terminating zero.
Status DtxSysName(WorkArea* area, char* szBuffer);
// 43: the parent's Pack, then every open order rebuilt (DtxOrderListRebuild).
Status DtxPack(WorkArea* area);
// 45: the parent's Sort with no controlling order; the focus is kept and
// its order's position dropped.
Status DtxSort(WorkArea* area, SortRequest* pRequest);
// 48: the parent's Zap, then every open order rebuilt (DtxOrderListRebuild).
Status DtxZap(WorkArea* area);
// 59: opens the index file szFileName (the bag name in info word 0 gives the
// default extension; ".NTX" without one) as the area's next order. Returns 0
// with the area on its first record in key order, or the raised error's
// status with the order list unchanged and the file closed again.
Status DtxOrderListAdd(WorkArea* area, OrderInfo* pInfo, const char* szFileName);
// 60: runs the cold step, then closes every order (last to first). Returns 0
// when there was nothing to close or all were closed; otherwise the cold
// step's failing status, with nothing closed.
Status DtxOrderListDelete(WorkArea* area, OrderInfo* pInfo);
// 62: runs the cold step, then truncates every open order's file to its
// header and fills it again (first to last; orders of a shared table under
// their write lock), the flush, and the move to the first key. Returns the
// first failing status, leaving the later orders untouched.
Status DtxOrderListRebuild(WorkArea* area);
// 64: creates the index file abFileName and fills it with a key for each
// record the order admits (the sorted build, or an insertion build for
// unique, conditional, descending and scoped orders). Without a scoped
// condition the orders open before are closed and the new order is the only
// one; with one they stay, after the new order. Returns 0 with the new order
// controlling and the area on its first key, or the raised error's status
// (a key or FOR text over 255 characters, a name of a file an open order
// uses, and a 17th order are refused before anything changes).
Status DtxOrderCreate(WorkArea* area, OrderCreateInfo* pInfo);
// 65: the parent's OrdDestroy.
Status DtxOrdDestroy(WorkArea* area, OrderInfo* pInfo);
// 66: the order-information queries the driver answers (code 44: the number
// of open orders, or whether a designation names one); the parent answers
// the rest.
Status DtxOrderInfo(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo);
// 88: the parent's header read, then the check of the table's version byte.
Status DtxReadDBHeader(WorkArea* area);
// 89: marks the version byte for an area whose keys skip the string
// conversion, clears header bytes 14 to 27, then the parent's header write.
Status DtxWriteDBHeader(WorkArea* area);
// 91: matches one registration; stores 1 in *pfUnloadable when it was the
// last (every copy of the parents' methods is then freed). Returns 0.
Status DtxExit(uint32_t* pfUnloadable);

// ---- exported, not in the method table ----
// The parent's AddField; without setting 44 an F field's host type code 3
// becomes 0 first.
Status DtxAddField(WorkArea* area, FieldDefinition* pField);
// The sorted build's output callback for SortOutput (abi/sort.h): places one
// sorted record (key bytes, then the u32 record number) into the tree being
// written. Always 0.
int32_t DtxPlaceKey(WorkArea* area, const uint8_t* pRecord);

// ---- the many-readers index lock (nonzero = success) ----
// Reserves a reader slot (stored in ulSlot); 1 on success. 0 (ulSlot 0) on
// an OS error other than "held by another process", or when every slot is
// held by other processes: after one attempt on each slot, the last
// candidate is tried ulTries more times.
uint32_t IndexLockInit(LockInfo* pInfo);
uint32_t IndexReadLock(LockInfo* pInfo);
uint32_t IndexReadUnlock(LockInfo* pInfo);
uint32_t IndexWriteLock(LockInfo* pInfo);
uint32_t IndexWriteUnlock(LockInfo* pInfo);
uint32_t IndexLockExit(LockInfo* pInfo);
// Failed attempts since the last IndexLockInit: read locks for kind 1, write locks otherwise.
uint32_t GetHPLockTries(uint32_t uiKind);
// The reader byte offset of ulSlot for kind 3, else the gate offset.
uint32_t IndLockOffset(const LockInfo* pInfo, uint32_t uiKind);

// ---- holding an order's lock for the application ----
// Takes (or nests) the read or write lock of open order uiOrder (1-based) of
// the area, as the driver's own operations take it, and keeps it until the
// matching DtxOrderUnlock; other processes that share the file wait
// meanwhile. Returns 0, -1 for an order number that is not open, or the
// status of the raised lock error (a lock that cannot be had is retried
// while the area's error method answers 1).
Status DtxOrderLock(WorkArea* area, uint32_t uiOrder, uint32_t fWrite);
Status DtxOrderUnlock(WorkArea* area, uint32_t uiOrder, uint32_t fWrite);

}  // extern "C"
