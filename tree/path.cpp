// The path operation that reads a page: taking an entry as the known key
// (see tree/path.h).
#include "tree/path.h"

#include <cstring>

#include "ntxfile/cursor_state.h"
#include "ntxfile/page.h"
#include "tree/tree_page.h"

uint32_t TakeKnown(NtxInfo* order, const uint8_t* page, uint32_t k) {
  uint32_t r = RecNo(page, k);
  if (r == 0) DtxNoteDamagedTree(*order);  // no entry names record 0: it would read as no key
  if (r != order->lKnownRec) {
    DtxSetKnown(order, r, KeyBytes(page, k), order->uiKeyLen);
  }
  return r;
}
