// The memo of checked pages (see ntxfile/page_memo.h): direct-mapped by
// page offset, so that a lookup is one comparison. Each order has its own,
// taken from the host's memory at the first page it remembers.
#include "ntxfile/page_memo.h"

#include "abi/host_services.h"
#include "base/ntx_info.h"

namespace {

// Enough for the leaves that one walk of a long run of equal keys visits.
constexpr uint32_t kMemoSlots = 8192;

uint32_t SlotOf(uint32_t ulPage) { return (ulPage / kPageSize) % kMemoSlots; }

}  // namespace

bool PageCheckedBefore(const NtxInfo& order, const CheckedPage& page) {
  return order.pCheckedPages != nullptr && page.pFrame != nullptr &&
         order.pCheckedPages[SlotOf(page.ulPage)] == page;
}

void RememberCheckedPage(NtxInfo* order, const CheckedPage& page) {
  if (order->pCheckedPages == nullptr) {
    // Zero-filled: every slot empty. Without the memory every read is checked.
    order->pCheckedPages = static_cast<CheckedPage*>(RtAlloc(kMemoSlots * sizeof(CheckedPage)));
    if (order->pCheckedPages == nullptr) return;
  }
  order->pCheckedPages[SlotOf(page.ulPage)] = page;
}

void ForgetCheckedPage(NtxInfo* order, uint32_t ulPage) {
  if (order->pCheckedPages != nullptr) order->pCheckedPages[SlotOf(ulPage)] = CheckedPage{};
}

void ForgetCheckedPages(NtxInfo* order) {
  if (order->pCheckedPages == nullptr) return;
  for (uint32_t i = 0; i < kMemoSlots; ++i) order->pCheckedPages[i] = CheckedPage{};
}

void DropPageMemo(NtxInfo* order) {
  RtFree(order->pCheckedPages);
  order->pCheckedPages = nullptr;
}
