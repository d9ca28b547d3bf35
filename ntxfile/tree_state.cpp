// The one writer of an order's tree state (see ntxfile/tree_state.h).
#include "ntxfile/tree_state.h"

#include "base/ntx_info.h"

// These setters store values in the order without checking them or touching the file. Taking a
// prefix replaces counter, root and free list together, but leaves the file end, hot flag and
// cached ranks as they were.
void DtxTakeHeaderPrefix(NtxInfo* order, uint32_t usChangeCount, uint32_t ulRoot, uint32_t ulFreeList) {
  order->usChangeCount = usChangeCount;
  order->ulRoot = ulRoot;
  order->ulFreeList = ulFreeList;
}

void DtxSetChangeCount(NtxInfo* order, uint32_t usChangeCount) { order->usChangeCount = usChangeCount; }

void DtxSetRoot(NtxInfo* order, uint32_t ulRoot) { order->ulRoot = ulRoot; }

void DtxSetFreeList(NtxInfo* order, uint32_t ulFreeList) { order->ulFreeList = ulFreeList; }

void DtxSetFileEnd(NtxInfo* order, uint32_t ulFileEnd) { order->ulFileEnd = ulFileEnd; }

// Clearing the flag writes nothing, so the header prefix must already have been dealt with.
void DtxSetHot(NtxInfo* order, uint32_t fHot) { order->fHot = fHot; }

void DtxSetTreeDamaged(NtxInfo* order, uint32_t fTreeDamaged) { order->fTreeDamaged = fTreeDamaged; }

void DtxSetDeferDamage(NtxInfo* order, uint32_t fDeferDamage) { order->fDeferDamage = fDeferDamage; }

void DtxSetGrownAhead(NtxInfo* order, uint32_t fGrownAhead) { order->fGrownAhead = fGrownAhead; }

// The previous ranks are not freed here, only the pointer to them is overwritten.
void DtxSetEntryRanks(NtxInfo* order, EntryRanks* pEntryRanks) { order->pEntryRanks = pEntryRanks; }
