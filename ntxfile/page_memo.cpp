// The marks of checked pages in the cache's frames (see
// ntxfile/page_memo.h).
#include "ntxfile/page_memo.h"

#include "abi/host_services.h"
#include "base/ntx_info.h"

namespace {

// The mark of a page checked for a geometry: never 0, since an entry is at
// least one key byte and its 8 bytes of child and record long.
uint32_t MarkOf(const CheckedPage& page) { return (page.uiMaxKeys << 16) | (page.uiItemSize & 0xFFFFu); }

}  // namespace

bool PageCheckedBefore(const NtxInfo&, const CheckedPage& page) {
  const uint32_t* mark = PageMarkOf(page.hFile, page.ulPage);
  return mark != nullptr && *mark == MarkOf(page);
}

void RememberCheckedPage(NtxInfo*, const CheckedPage& page) {
  if (uint32_t* mark = PageMarkOf(page.hFile, page.ulPage)) *mark = MarkOf(page);
}

void ForgetCheckedPage(NtxInfo* order, uint32_t ulPage) {
  if (uint32_t* mark = PageMarkOf(order->hFile, ulPage)) *mark = 0;
}
