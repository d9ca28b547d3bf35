// The ranks of equal keys (contract and invariant in tree/entry_ranks.h).
#include "tree/entry_ranks.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/ntx_info.h"
#include "tree/tree_page.h"
#include "ntxfile/tree_state.h"

namespace {

// Record numbers the map may hold beyond the entries the file's pages can
// hold: room for the records an order lacks (a FOR condition) and for the
// appends that follow.
constexpr uint64_t kRecordsPerEntrySlot = 4;
constexpr uint64_t kSpareRecords = 1u << 16;

}  // namespace

bool EntryRanks::Next(uint32_t ulRecord, uint32_t ulLimit) {
  if (ulRecord == 0 || ulRecord > ulLimit || ulLastRank_ == UINT32_MAX) return false;
  if (ulRecord >= ranks_.size()) {
    try {
      // Appends come in record order: grow by half again, so that they cost
      // no more than a copy now and then.
      const size_t wanted = std::max<size_t>(ulRecord + size_t{1}, ranks_.size() + ranks_.size() / 2);
      ranks_.resize(std::min<size_t>(wanted, ulLimit + size_t{1}), 0);
    } catch (const std::exception&) {  // no memory, or more than a vector can hold
      return false;
    }
  }
  ulLastRecord_ = ulRecord;
  ulEarlierRank_ = ranks_[ulRecord];
  ranks_[ulRecord] = ++ulLastRank_;
  return true;
}

EntryRanks* DtxCurrentRanks(NtxInfo& order) {
  if (order.pEntryRanks != nullptr && order.pEntryRanks->usChangeCount != order.usChangeCount) DtxDropRanks(order);
  return order.pEntryRanks;
}

void DtxStartRanks(NtxInfo& order) {
  if (order.pEntryRanks != nullptr || order.fUnique) return;
  DtxSetEntryRanks(&order, new (std::nothrow) EntryRanks);
  if (order.pEntryRanks != nullptr) order.pEntryRanks->usChangeCount = order.usChangeCount;
}

uint32_t DtxRankLimit(const NtxInfo& order) {
  const uint64_t slots = uint64_t{DtxPagesOfFile(order)} * (order.uiMaxKeys + 1u);
  return static_cast<uint32_t>(std::min<uint64_t>(slots * kRecordsPerEntrySlot + kSpareRecords, UINT32_MAX - 1u));
}

void DtxRankInserted(NtxInfo& order, uint32_t ulRecord) {
  EntryRanks* ranks = DtxCurrentRanks(order);
  if (ranks != nullptr && !ranks->Next(ulRecord, DtxRankLimit(order))) DtxDropRanks(order);
}

void DtxRanksPublished(NtxInfo& order, uint32_t usNewCount) {
  EntryRanks* ranks = DtxCurrentRanks(order);
  if (ranks != nullptr) ranks->usChangeCount = usNewCount;
}

void DtxDropRanks(NtxInfo& order) {
  delete order.pEntryRanks;
  DtxSetEntryRanks(&order, nullptr);
}
