// The tree state of an order (NtxTreeState, base/ntx_info.h) and its one
// writer. The tree as this process last saw it changes in several places:
// the open and the lock policy read the header prefix, the tree changes
// (tree/) and the builds (create/) move the root, the free list and the
// file's end and make the tree hot, the publish of a change (keys/, and a
// rebuild's in create/) and the flush (orders/) write the header prefix and
// cool it. All of them change it through these functions, which lie below
// every one of them.
//
// Each function sets the fields it names and nothing else.
#pragma once

#include <cstdint>

struct NtxInfo;
class EntryRanks;

// The header prefix as read from the file: change counter, root, free list.
void DtxTakeHeaderPrefix(NtxInfo* order, uint32_t usChangeCount, uint32_t ulRoot, uint32_t ulFreeList);
// The header change counter as this process last wrote or saw it.
void DtxSetChangeCount(NtxInfo* order, uint32_t usChangeCount);
void DtxSetRoot(NtxInfo* order, uint32_t ulRoot);
// The first free page; 0 = none.
void DtxSetFreeList(NtxInfo* order, uint32_t ulFreeList);
// The offset of the next appended page.
void DtxSetFileEnd(NtxInfo* order, uint32_t ulFileEnd);
// 1 from the first tree change until the header prefix is written, then 0.
void DtxSetHot(NtxInfo* order, uint32_t fHot);
// 1 when a tree read met a damaged page, 0 once the damage is raised.
void DtxSetTreeDamaged(NtxInfo* order, uint32_t fTreeDamaged);
// 1 while the open's go top drops damage for the next move to raise.
void DtxSetDeferDamage(NtxInfo* order, uint32_t fDeferDamage);
// 1 while an exclusive file is grown past its tree by fresh pages.
void DtxSetGrownAhead(NtxInfo* order, uint32_t fGrownAhead);
// The ranks of equal keys (tree/entry_ranks.h, their maker), or null.
void DtxSetEntryRanks(NtxInfo* order, EntryRanks* pEntryRanks);
