// The bottom-up tree writer of the sorted build (contract and plan in
// create/tree_writer.h; page layout in ntxfile/page.h).
//
// Each level keeps one page image that is reused for every page of the
// level: a closed page is written and the next page of the level is filled
// over it, entry slot by entry slot, so a page's unused slots keep what the
// level's previous page left there.
#include "create/tree_writer.h"
#include "base/status.h"

#include <algorithm>
#include <cstring>

#include "abi/coding.h"
#include "abi/exports.h"
#include "abi/host_services.h"
#include "base/ntx_info.h"
#include "create/build_common.h"
#include "ntxfile/page.h"
#include "ntxfile/tree_state.h"

namespace {

constexpr uint8_t kEntryFill = ' ';               // the entry image between two entries
constexpr uint32_t kLastPageNumber = 0x3FFFFF;    // the page at offset 0xFFFFFC00
constexpr uint32_t kRecNoBytes = 4;

// One level of the tree being written; level 0 holds the leaves.
struct BuildLevel {
  uint32_t ulSpan;        // (maximum keys + 1) ^ level: 1 for leaves
  uint32_t ulBaseSize;    // keys per subtree at this level before the remainder is spread
  uint32_t ulCurSize;     // keys in the subtree now being filled (base or base + 1)
  uint16_t usLargerLeft;  // subtrees still to come that get base + 1 keys
  uint16_t usQuota;       // keys the page now being filled must hold
  uint16_t usPosition;    // keys placed in that page so far
  uint8_t abPage[kPageSize];  // the page being filled
};

// Completed pages waiting to go out in one write.
struct WriteBehind {
  uint8_t* pBuffer;      // uiPages pages, or null: every page goes out on its own
  uint32_t uiPages;      // capacity in pages; 0 = no buffer
  uint32_t ulFirstPage;  // page number of the buffer's first page
  uint32_t uiUsed;       // bytes held
};

// The one sorted build of the process (see the header).
struct BuildState {
  NtxInfo* order;         // the order being built; null when no tree is open
  uint32_t uiKeyLen;      // its key length
  uint32_t uiItemSize;    // its entry size
  uint8_t* pEntry;        // the entry image passed upward: child, record, key
  BuildLevel* aLevels;    // uiLevels levels
  uint32_t uiLevels;
  uint32_t ulNextPage;    // number of the next page written (offset = number * 1024)
  WriteBehind behind;
  uint32_t ulPlanned;     // keys the plan holds
  uint32_t ulPlaced;      // keys placed so far
  bool fWriteFailed;      // a write was short: nothing more is written
  Status writeStatus;     // the answer to the raised write error
};

// The sort's callback (DtxPlaceKey, exported) is handed nothing but the
// work area, and an area's driver extension has a fixed layout: the one
// build of the process is found here.
BuildState state;

// Writes uiBytes at page ulPage; on failure raises 24/1200 once.
bool WriteAt(WorkArea* area, uint32_t ulPage, const uint8_t* pBytes, uint32_t uiBytes) {
  const uint64_t offset = uint64_t{ulPage} * kPageSize;
  const bool fits = ulPage <= kLastPageNumber - (uiBytes / kPageSize - 1);
  if (fits && RtSeek(state.order->hFile, static_cast<int64_t>(offset), kSeekStart) >= 0 &&
      RtWrite(state.order->hFile, pBytes, uiBytes) == uiBytes) {
    return true;
  }
  state.fWriteFailed = true;
  state.writeStatus = DtxRaiseBuild(area, state.order, kGenWrite, kSubBuildWrite);
  return false;
}

// Hands one completed page (number ulNextPage) to the file or the buffer.
bool WritePage(WorkArea* area, const uint8_t* page) {
  WriteBehind& b = state.behind;
  if (b.uiPages == 0) return WriteAt(area, state.ulNextPage, page, kPageSize);
  std::memcpy(b.pBuffer + b.uiUsed, page, kPageSize);
  b.uiUsed += kPageSize;
  if (b.uiUsed < b.uiPages * kPageSize) return true;
  if (!WriteAt(area, b.ulFirstPage, b.pBuffer, b.uiUsed)) return false;
  b.ulFirstPage += b.uiPages;
  b.uiUsed = 0;
  return true;
}

// Plans levels k down to 0 for the first of `parts` subtrees sharing K keys.
void DtxPlanLevels(uint32_t k, uint32_t K, uint32_t parts) {
  for (;;) {
    BuildLevel& level = state.aLevels[k];
    level.usPosition = 0;
    level.ulBaseSize = K / parts;
    const uint32_t r = K - parts * level.ulBaseSize;
    level.ulCurSize = level.ulBaseSize;
    level.usLargerLeft = static_cast<uint16_t>(r);
    if (r != 0) {
      level.usLargerLeft = static_cast<uint16_t>(r - 1);
      level.ulCurSize = level.ulBaseSize + 1;
    }
    level.usQuota = static_cast<uint16_t>(level.ulCurSize / level.ulSpan);
    if (k == 0) return;
    K = level.ulCurSize - level.usQuota;
    parts = level.usQuota + 1u;
    --k;
  }
}

// The level below a level that took an entry starts its next subtree.
void StartNextSubtree(uint32_t j) {
  BuildLevel& level = state.aLevels[j];
  level.usPosition = 0;
  if (level.usLargerLeft != 0) {
    --level.usLargerLeft;
  } else if (level.ulCurSize != level.ulBaseSize) {
    level.ulCurSize = level.ulBaseSize;
    level.usQuota = static_cast<uint16_t>(level.ulBaseSize / level.ulSpan);
  }
  if (j > 0) DtxPlanLevels(j - 1, level.ulCurSize - level.usQuota, level.usQuota + 1u);
}

// Places the entry image: closes the complete levels from the leaves up
// (each closed page's offset travels up in the entry's child word), then
// stores the entry in the first level with room. Returns 1 when it was
// stored, 0 when it closed every level (the end) or a write failed.
uint32_t DtxPlaceEntry(WorkArea* area, uint8_t* entry) {
  uint32_t k = 0;
  while (k < state.uiLevels && state.aLevels[k].usPosition >= state.aLevels[k].usQuota) {
    BuildLevel& level = state.aLevels[k];
    SetKeyCount(level.abPage, level.usPosition);
    SetChild(level.abPage, level.usPosition, GetU32Le(entry + kEntryChild));
    PutU32Le(entry + kEntryChild, state.ulNextPage * kPageSize);
    if (!WritePage(area, level.abPage)) return 0;
    ++state.ulNextPage;
    ++k;
  }
  if (k == state.uiLevels) return 0;
  BuildLevel& level = state.aLevels[k];
  std::memcpy(EntryAt(level.abPage, level.usPosition), entry, state.uiItemSize);
  std::memset(entry, kEntryFill, state.uiItemSize);
  ++level.usPosition;
  if (k > 0) StartNextSubtree(k - 1);
  return 1;
}

// The write-behind buffer's pages for a merge of uiRunCount runs: what the
// merge leaves of the output budget, none when that is a page or less.
uint32_t WriteBehindPages(uint32_t uiRunCount) {
  const uint32_t q = kOutputBudgetPages / (uiRunCount + 2);
  if (q <= 1) return 0;
  return std::clamp(2 * q, kMinWriteBehindPages, kOutputBudgetPages);
}

}  // namespace

uint32_t DtxTreeLevels(uint32_t ulKeys, uint32_t uiMaxKeys) {
  const uint64_t fanout = uint64_t{uiMaxKeys} + 1;
  uint64_t span = 1;
  uint32_t levels = 1;
  while (span * fanout <= ulKeys) {
    span *= fanout;
    if (++levels > kMaxBuildLevels) return kMaxBuildLevels + 1;
  }
  return levels;
}

DtxStatus DtxOpenTree(NtxInfo* order, uint32_t ulKeys, uint32_t uiRunCount, uint32_t* puiOutputShare) {
  DtxDropTree();
  state.order = order;
  state.uiKeyLen = order->uiKeyLen;
  state.uiItemSize = order->uiItemSize;
  state.uiLevels = DtxTreeLevels(ulKeys, order->uiMaxKeys);
  state.aLevels = static_cast<BuildLevel*>(RtAlloc(state.uiLevels * sizeof(BuildLevel)));
  state.pEntry = static_cast<uint8_t*>(RtAlloc(state.uiItemSize));
  state.behind.uiPages = WriteBehindPages(uiRunCount);
  if (state.behind.uiPages != 0) {
    state.behind.pBuffer = static_cast<uint8_t*>(RtAlloc(state.behind.uiPages * kPageSize));
  }
  if (state.aLevels == nullptr || state.pEntry == nullptr ||
      (state.behind.uiPages != 0 && state.behind.pBuffer == nullptr)) {
    DtxDropTree();
    return -1;
  }
  uint32_t span = 1;
  for (uint32_t k = 0; k < state.uiLevels; ++k) {
    state.aLevels[k].ulSpan = span;
    FormatFreshPage(state.aLevels[k].abPage, order->uiMaxKeys, order->uiItemSize);
    span *= order->uiMaxKeys + 1;  // wraps only past the top level, where it is unused
  }
  BuildLevel& top = state.aLevels[state.uiLevels - 1];
  top.ulBaseSize = top.ulCurSize = ulKeys;
  top.usQuota = static_cast<uint16_t>(ulKeys / top.ulSpan);
  if (state.uiLevels > 1) DtxPlanLevels(state.uiLevels - 2, ulKeys - top.usQuota, top.usQuota + 1u);
  state.ulNextPage = 1;
  state.behind.ulFirstPage = 1;
  state.ulPlanned = ulKeys;
  *puiOutputShare = kOutputBudgetPages - state.behind.uiPages;
  return 0;
}

extern "C" int32_t DTX_API DtxPlaceKey(WorkArea* area, const uint8_t* pRecord) {
  if (state.order == nullptr || state.fWriteFailed || state.ulPlaced >= state.ulPlanned) return 0;
  // A leaf with room takes the key in place: the entry image is needed only
  // when a page closes.
  BuildLevel& leaf = state.aLevels[0];
  if (leaf.usPosition < leaf.usQuota) {
    uint8_t* slot = EntryAt(leaf.abPage, leaf.usPosition++);
    PutU32Le(slot + kEntryChild, 0);
    std::memcpy(slot + kEntryRecNo, pRecord + state.uiKeyLen, kRecNoBytes);
    std::memcpy(slot + kEntryKey, pRecord, state.uiKeyLen);
    ++state.ulPlaced;
    return 0;
  }
  uint8_t* entry = state.pEntry;
  PutU32Le(entry + kEntryChild, 0);
  std::memcpy(entry + kEntryRecNo, pRecord + state.uiKeyLen, kRecNoBytes);
  std::memcpy(entry + kEntryKey, pRecord, state.uiKeyLen);
  ++state.ulPlaced;
  (void)DtxPlaceEntry(area, entry);  // a failed write is raised and remembered
  return 0;
}

DtxStatus DtxCloseTree(WorkArea* area, NtxInfo* order) {
  // The sort owes every record it took, once: a plan not filled would
  // close as a malformed tree.
  if (!state.fWriteFailed && state.ulPlaced != state.ulPlanned) {
    return DtxRaiseBuild(area, order, kGenSortResources, kSubSortOutput);
  }
  if (!state.fWriteFailed) {
    PutU32Le(state.pEntry + kEntryChild, 0);
    (void)DtxPlaceEntry(area, state.pEntry);  // a failed write is remembered in state and answered below
  }
  WriteBehind& b = state.behind;
  // A failed write is remembered in state and answered below.
  if (!state.fWriteFailed && b.uiUsed != 0) (void)WriteAt(area, b.ulFirstPage, b.pBuffer, b.uiUsed);
  if (state.fWriteFailed) return state.writeStatus;
  DtxSetRoot(order, GetU32Le(state.pEntry + kEntryChild));
  DtxSetFreeList(order, 0);
  return 0;
}

void DtxDropTree() {
  RtFree(state.aLevels);
  RtFree(state.pEntry);
  RtFree(state.behind.pBuffer);
  state = BuildState{};
}

