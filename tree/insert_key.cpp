// Key insertion with page splits (contract in tree/insert_key.h).
//
// A full page of n keys plus the pending key make n + 1 keys e_0..e_n with
// left children d_0..d_n and the rightmost child c. With h = the order's
// half page, e_h moves up; the page keeps e_0..e_(h-1) (rightmost child
// d_h) and a new page takes e_(h+1)..e_n (rightmost child c). Files we
// create have n = 2h, so both halves get h keys; a file whose maximum keys
// is odd gives the new page the one key more.
#include <cstring>

#include "base/driver.h"
#include "base/status.h"
#include "abi/host_services.h"
#include "ntxfile/cursor_state.h"
#include "tree/entry_ranks.h"
#include "tree/insert_key.h"
#include "tree/pages.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"
#include "ntxfile/tree_state.h"

namespace {

constexpr uint32_t kMaxEntries = kPageSize / 2;  // more than any page's maximum keys + 1

void WriteEntry(uint8_t* page, uint32_t k, uint32_t ulRecNo, const uint8_t* pKey, uint32_t uiKeyLen) {
  SetRecNo(page, k, ulRecNo);
  std::memcpy(KeyBytes(page, k), pKey, uiKeyLen);
}

void NewRoot(NtxInfo* order, const ReservedPage& page, const PendingEntry& p) {
  FormatFreshPage(page.pPage, order->uiMaxKeys, order->uiItemSize);
  SetChild(page.pPage, 0, order->ulRoot);
  WriteEntry(page.pPage, 0, p.ulRecNo, p.abKey, order->uiKeyLen);
  SetChild(page.pPage, 1, p.ulChild);
  SetKeyCount(page.pPage, 1);
  DtxSetRoot(order, page.ulOffset);
}

}  // namespace

void DtxInsertIntoRoom(NtxInfo* order, uint8_t* page, uint32_t i, uint32_t n, const PendingEntry& p) {
  uint32_t freeSlot = EntryOffset(page, n + 1);
  for (uint32_t j = n + 1; j > i; --j) SetEntryOffset(page, j, EntryOffset(page, j - 1));
  SetEntryOffset(page, i, freeSlot);
  SetChild(page, i, Child(page, i + 1));
  SetChild(page, i + 1, p.ulChild);
  WriteEntry(page, i, p.ulRecNo, p.abKey, order->uiKeyLen);
  SetKeyCount(page, n + 1);
}

namespace {

// The combined sequence of a full page and the pending key: for each key
// its entry slot and its left child.
struct Combined {
  uint16_t aSlot[kMaxEntries];
  uint32_t aChild[kMaxEntries];
  uint32_t ulRightChild;  // c, the rightmost child
  uint16_t usRightSlot;   // the slot of the rightmost-child entry
};

// Rearranges a full page (n keys, pending key at i) so that its table lists
// e_0..e_(h-1), e_(h+1)..e_n and the rightmost-child entry, with e_h taken
// out (its record and key saved in *pUp) and its slot reused for the
// pending key. REQUIRES: 1 <= h < n. Returns d_(h+1), the left child that the new page's first
// key must get.
uint32_t ArrangeFullPage(NtxInfo* order, uint8_t* page, uint32_t i, uint32_t n, uint32_t h,
                         const PendingEntry& p, PendingEntry* pUp) {
  Combined seq{};
  for (uint32_t j = 0, k = 0; j <= n; ++j) {
    if (j == i) {
      seq.aChild[j] = Child(page, i);  // the pending key takes the child of the key it precedes
      seq.aSlot[j] = 0;                // given below
    } else {
      seq.aSlot[j] = static_cast<uint16_t>(EntryOffset(page, k));
      seq.aChild[j] = (k == i) ? p.ulChild : Child(page, k);
      ++k;
    }
  }
  seq.usRightSlot = static_cast<uint16_t>(EntryOffset(page, n));
  seq.ulRightChild = (i == n) ? p.ulChild : Child(page, n);

  if (i == h) {
    *pUp = p;
  } else {
    const uint8_t* upEntry = page + seq.aSlot[h];
    pUp->ulRecNo = GetU32Le(upEntry + kEntryRecNo);
    std::memcpy(pUp->abKey, upEntry + kEntryKey, order->uiKeyLen);
    seq.aSlot[i] = seq.aSlot[h];  // e_h's slot now holds the pending key
  }
  // Table: e_0..e_(h-1), e_(h+1)..e_n, then the rightmost-child entry.
  uint32_t pos = 0;
  for (uint32_t j = 0; j <= n; ++j) {
    if (j != h) SetEntryOffset(page, pos++, seq.aSlot[j]);
  }
  SetEntryOffset(page, pos, seq.usRightSlot);
  if (i != h) WriteEntry(page, i < h ? i : i - 1, p.ulRecNo, p.abKey, order->uiKeyLen);
  // Children: each key its own left child; position h (e_(h+1)) carries d_h
  // for now, as the rightmost child of the page that keeps the lower half.
  for (uint32_t j = 0; j <= n; ++j) {
    if (j < h) SetChild(page, j, seq.aChild[j]);
    if (j > h) SetChild(page, j - 1, seq.aChild[j]);
  }
  SetChild(page, h, seq.aChild[h]);
  SetChild(page, n, seq.ulRightChild);
  return seq.aChild[h + 1];  // h < n
}

// Splits the full page at the top of the path into it and the reserved
// page; the pending entry *pEntry becomes the key that moves up, with the
// new page as its child.
void Split(NtxInfo* order, uint8_t* page, uint32_t i, uint32_t n, const ReservedPage& newPage,
           PendingEntry* pEntry) {
  uint32_t h = order->uiHalfKeys;
  if (h < 1 || h >= n) h = n / 2;  // a geometry that cannot split at its half page
  uint8_t* right = newPage.pPage;
  PendingEntry up{};
  uint32_t firstChild = ArrangeFullPage(order, page, i, n, h, *pEntry, &up);
  SetKeyCount(page, h);
  std::memcpy(right, page, kPageSize);
  uint32_t m = n - h;  // keys of the new page
  for (uint32_t k = 0; k <= m; ++k) {
    uint32_t a = EntryOffset(right, k);
    SetEntryOffset(right, k, EntryOffset(right, h + k));
    SetEntryOffset(right, h + k, a);
  }
  SetKeyCount(right, m);
  SetChild(right, 0, firstChild);
  up.ulChild = newPage.ulOffset;
  *pEntry = up;
}

// What an insertion needs: the page of every level it changes (held), and
// the pages it takes, one per full page and one for a new root.
struct InsertPlan {
  uint8_t* apLevel[kMaxDepth + 1];  // held page of levels uiDepth down to the last one changed
  PageReservation reservation;
};

// Holds the path's pages from the top level up to the first with room
// (into apLevel) and counts the new pages: one per full page, one for a new
// root. False when a page cannot be had.
bool HoldPath(NtxInfo* order, HeldPages* pHeld, uint8_t** apLevel, uint32_t* pNeeded) {
  uint32_t needed = 0;
  uint32_t d = order->uiDepth;
  for (; d >= 1; --d) {
    uint8_t* page = pHeld->TreePage(order->aPath[d].ulPage);
    if (page == nullptr) return false;
    apLevel[d] = page;
    if (KeyCount(page) < order->uiMaxKeys) break;
    ++needed;
  }
  if (d == 0) ++needed;  // every page full up to the root (or no root level): a new root
  *pNeeded = needed;
  return true;
}

// Holds the path's pages and reserves the new pages. False when a page
// cannot be had.
bool PlanInsertion(NtxInfo* order, HeldPages* pHeld, InsertPlan* pPlan) {
  uint32_t needed = 0;
  if (!HoldPath(order, pHeld, pPlan->apLevel, &needed)) return false;
  return DtxReservePages(order, needed, pHeld, &pPlan->reservation);
}

}  // namespace

bool DtxPagesForInsertion(NtxInfo* order, HeldPages* pHeld, uint32_t* pNeeded) {
  uint8_t* apLevel[kMaxDepth + 1];
  return HoldPath(order, pHeld, apLevel, pNeeded);
}

DtxStatus DtxRaiseTreeWrite(WorkArea* area, NtxInfo* order, const char* szOperation) {
  if (order->fTreeDamaged) return DtxRaiseDamagedTree(area, order);
  DtxClearPath(order);
  PageClearError(0);
  ErrorInfo error{};
  error.uiGenCode = kGenWrite;
  error.uiSubCode = kSubInsertWrite;
  error.symOperation = RtSymbol(szOperation);
  error.szFileName = RtSymbolName(order->symFullPath);
  Status status = DtxRaise(area, error, 0);
  return status != 0 ? status : -1;
}

DtxStatus DtxRaiseGeometry(WorkArea* area, NtxInfo* order) {
  ErrorInfo error{};
  error.uiGenCode = kGenUnsupported;
  error.uiSubCode = kSubGeometryCannotSplit;
  error.szFileName = RtSymbolName(order->symFullPath);
  Status status = DtxRaise(area, error, 0);
  return status != 0 ? status : -1;
}

namespace {

// An insertion into a page with room changes that one page and takes none:
// it is read checked for a change and changed at once, with no page held.
// True when the page at the top of the path has room and took the entry;
// false, with nothing changed, when it is full or cannot be had (then
// *pfUnusable is set).
bool InsertIntoTopWithRoom(NtxInfo* order, const PendingEntry& entry, bool* pfUnusable) {
  const PageLevel& level = order->aPath[order->uiDepth];
  uint8_t* page = ReadTreePageForChange(*order, level.ulPage);
  *pfUnusable = page == nullptr;
  if (page == nullptr) return false;
  const uint32_t n = KeyCount(page);
  if (n >= order->uiMaxKeys) return false;
  DtxSetHot(order, 1);
  DtxRankInserted(*order, entry.ulRecNo);
  PageMarkDirty(order->hFile, level.ulPage);
  DtxInsertIntoRoom(order, page, level.usIndex > n ? n : level.usIndex, n, entry);
  return true;
}

}  // namespace

DtxStatus DtxInsertKey(WorkArea* area, NtxInfo* order, const PendingEntry& entry) {
  if (order->uiDepth > 0) {
    bool unusable = false;
    if (InsertIntoTopWithRoom(order, entry, &unusable)) return 0;
    if (unusable) return DtxRaiseTreeWrite(area, order, "__AddKey");
  }
  PendingEntry pending = entry;  // the key to insert, then the separator of each split on its way up
  HeldPages held(*order);
  InsertPlan plan{};
  if (!PlanInsertion(order, &held, &plan)) return DtxRaiseTreeWrite(area, order, "__AddKey");
  // From here on nothing can fail: every page is held.
  DtxCommitReservation(order, plan.reservation);
  DtxSetHot(order, 1);
  DtxRankInserted(*order, entry.ulRecNo);
  for (;;) {
    if (order->uiDepth == 0) {
      NewRoot(order, DtxTakeReserved(order, &plan.reservation), pending);
      return 0;
    }
    const PageLevel& level = order->aPath[order->uiDepth];
    uint8_t* page = plan.apLevel[order->uiDepth];
    PageMarkDirty(order->hFile, level.ulPage);
    uint32_t n = KeyCount(page);
    uint32_t i = level.usIndex > n ? n : level.usIndex;
    if (n < order->uiMaxKeys) {
      DtxInsertIntoRoom(order, page, i, n, pending);
      return 0;
    }
    Split(order, page, i, n, DtxTakeReserved(order, &plan.reservation), &pending);
    DtxPopLevel(order);
  }
}
