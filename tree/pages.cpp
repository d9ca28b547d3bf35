// Taking pages for an order's tree and giving them back: the free list
// first, then the end of the file. The free-list link of a page is the
// child field of the entry its offset word 0 points at (ntxfile/page.h).
#include "abi/host_services.h"
#include "tree/tree_change.h"
#include "tree/tree_page.h"
#include "ntxfile/page.h"

namespace {

// The end of the file is a new page only when it is a page offset: never
// the header (the end wraps to 0 past the last page offset) and never an
// offset inside a page (a file whose length is not a whole number of pages).
uint8_t* NewPageAtEnd(NtxInfo* order, uint32_t* pulOffset) {
  if (!IsTreePageOffset(order->ulFileEnd)) return nullptr;
  *pulOffset = order->ulFileEnd;
  uint8_t* page = PageNew(order->hFile, order->ulFileEnd, kPageSize);
  if (PageError()) return nullptr;
  order->ulFileEnd += kPageSize;
  return page;
}

}  // namespace

uint8_t* DtxTakePage(NtxInfo* order, uint32_t* pulOffset) {
  if (order->ulFreeList != 0) {
    uint32_t offset = order->ulFreeList;
    uint8_t* page = IsTreePageOffset(offset) ? PageWrite(order->hFile, offset, kPageSize) : nullptr;
    bool linkReadable = page != nullptr && !PageError() &&
                        EntryFitsPage(EntryOffset(page, 0), order->uiMaxKeys, order->uiItemSize);
    if (linkReadable) {
      order->ulFreeList = FreeLink(page);
      *pulOffset = offset;
      return page;
    }
    // A free page that cannot be had (or whose link cannot be read) is
    // never written into: the rest of the list is given up and the file
    // grows instead, so the tree never points at a page that was not written.
    PageClearError(0);
    order->ulFreeList = 0;
  }
  return NewPageAtEnd(order, pulOffset);
}

void DtxFreePage(NtxInfo* order, uint8_t* page, uint32_t ulOffset) {
  SetFreeLink(page, order->ulFreeList);
  PageMarkDirty(order->hFile, ulOffset);
  order->ulFreeList = ulOffset;
}
