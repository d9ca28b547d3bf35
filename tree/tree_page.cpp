// Checked page reads for the tree code (see tree/tree_page.h).
#include "tree/tree_page.h"

#include "abi/host_services.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"

namespace {

template <class Page>
Page* Checked(const NtxInfo& order, Page* page) {
  if (PageError()) return nullptr;
  if (!PageFitsGeometry(page, order.uiMaxKeys, order.uiItemSize, nullptr)) return nullptr;
  return page;
}

}  // namespace

bool IsTreePageOffset(uint32_t ulPage) { return ulPage != 0 && ulPage % kPageSize == 0; }

const uint8_t* ReadTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  return Checked(order, static_cast<const uint8_t*>(PageRead(order.hFile, ulPage, kPageSize)));
}

uint8_t* WriteTreePage(const NtxInfo& order, uint32_t ulPage) {
  if (!IsTreePageOffset(ulPage)) return nullptr;
  return Checked(order, PageWrite(order.hFile, ulPage, kPageSize));
}
