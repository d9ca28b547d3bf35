// The memo of checked pages (see ntxfile/page_memo.h): direct-mapped by
// page offset, so that a lookup is one comparison.
#include "ntxfile/page_memo.h"

#include "abi/host_services.h"

namespace {

// Enough for the leaves that one walk of a long run of equal keys visits.
constexpr uint32_t kMemoSlots = 8192;
CheckedPage aMemo[kMemoSlots];

CheckedPage& SlotOf(uint32_t ulPage) { return aMemo[(ulPage / kPageSize) % kMemoSlots]; }

}  // namespace

bool PageCheckedBefore(const CheckedPage& page) { return page.pFrame != nullptr && SlotOf(page.ulPage) == page; }

void RememberCheckedPage(const CheckedPage& page) { SlotOf(page.ulPage) = page; }

void ForgetCheckedPage(uint32_t ulPage) { SlotOf(ulPage) = CheckedPage{}; }

void ForgetCheckedPages() {
  for (CheckedPage& m : aMemo) m = CheckedPage{};
}
