// DtxBuildSorted: the bulk build of an order that holds every record (not
// unique, conditional, descending or scoped). The table is read once in
// record order; each record's (key, record number) pair goes to the host's
// external sort (abi/sort.h), which hands them back in key order to the tree
// writer (create/tree_writer.h).
//
// Sort record: the key bytes (key length), then the record number (u32,
// little-endian); key length + 4 bytes. Column 0 is the key, compared as
// text for character keys and as sortable bytes otherwise; column 1 the
// record number, so equal keys come in record order.
//
// A key that is a bare character or numeric field of the table is copied
// straight from the record buffer (numbers made sortable in place) instead
// of evaluating the key expression; the bytes are the same either way. An
// evaluated text goes straight into the sort record, the bytes that
// keys/build_key.h gives it. An evaluated key whose value is not of the
// order's key type is a failed key (keys/key_cache.h).
//
// Every failure is raised (create/build_common.h) and ends the build with the
// sort's temporary files removed; the file then holds what was written.
#include <cstring>

#include "abi/coding.h"
#include "base/status.h"
#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/number_key.h"
#include "abi/sort.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "base/raise.h"
#include "create/build_common.h"
#include "create/sorted_build.h"
#include "create/tree_writer.h"
#include "keys/build_key.h"
#include "keys/key_cache.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/tree_state.h"

namespace {

constexpr uint32_t kRecNoBytes = 4;
constexpr uint32_t kSortColumns = 2;
constexpr uint32_t kSortOptions = 63;

// Where the feed takes a record's key from.
struct KeySource {
  bool fField;         // copied from the record buffer at uiOffset
  uint32_t uiOffset;   // the field's offset in the record
  bool fConvert;       // character field: through the key string conversion
  bool fNumeric;       // numeric field: made sortable
};

KeySource KeySourceOf(const WorkArea* area, const NtxInfo& order) {
  KeySource source{};
  if (order.iKeyField < 0 || static_cast<uint32_t>(order.iKeyField) >= area->uiFieldCount ||
      area->aFieldOffsets == nullptr) {
    return source;
  }
  const FieldDesc& field = area->aFields[order.iKeyField];
  // A field narrower than the key would leave key bytes outside it.
  if ((field.uiType != kTypeString && field.uiType != kTypeDouble) || field.uiLen < order.uiKeyLen) {
    return source;
  }
  source.fField = true;
  source.uiOffset = area->aFieldOffsets[order.iKeyField];
  source.fNumeric = field.uiType == kTypeDouble;
  source.fConvert = !source.fNumeric && !area->fNoSeekConvert && RtSeekConvSetting(1, 0, 0) != 0;
  return source;
}

// The sort's input buffer being filled.
struct Feed {
  SortContext* pContext;
  uint32_t uiCapacity;  // records the buffer holds
  uint32_t uiCount;     // records stored in it
  uint8_t* pNext;       // where the next record goes
  uint32_t ulFed;       // records fed in all
  bool fSortEnded;      // SortEnd was called
};

// Takes the next empty buffer from the sort.
DtxStatus NextBuffer(WorkArea* area, const NtxInfo* order, Feed* feed) {
  if (SortNextBuffer(feed->pContext) != 0) return DtxRaiseBuild(area, order, kGenSortResources, kSubSortBuffer);
  const SortBuffer* buffer = feed->pContext->lpBuffer;
  feed->uiCapacity = buffer->uiCapacity;
  feed->uiCount = 0;
  feed->pNext = buffer->lpRecords;
  return 0;
}

// Hands the filled buffer to the sort.
DtxStatus PutBuffer(WorkArea* area, const NtxInfo* order, Feed* feed) {
  feed->pContext->lpBuffer->uiFilled = feed->uiCount;
  if (SortPutBuffer(feed->pContext) != 0) return DtxRaiseBuild(area, order, kGenSortResources, kSubSortPut);
  return 0;
}

// The key of the current record into the sort record at pRecord.
DtxStatus StoreKey(WorkArea* area, const NtxInfo* order, const KeySource& source, uint8_t* pRecord) {
  const uint32_t keyLen = order->uiKeyLen;
  if (source.fField) {
    if (Status status = CallMethod<kSlotLoadRecord>(area->pMethods, area, reinterpret_cast<uintptr_t>(pRecord));
        status != 0) {
      return status;
    }
    std::memcpy(pRecord, area->pRecordBuffer + source.uiOffset, keyLen);
    if (source.fConvert) {
      RtStringConvert(reinterpret_cast<char*>(pRecord), reinterpret_cast<const char*>(pRecord), keyLen);
    }
    if (source.fNumeric) MakeNumberKey(pRecord, keyLen, order->uiKeyDec);
    return 0;
  }
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr) != 0 ||
      !DtxIsOfKeyType(area->valResult.uiType, order->uiKeyType)) {
    return DtxRaiseBuild(area, order, kGenDataType, kSubKeyFailed);
  }
  if (area->valResult.uiType == kTypeString) {
    // The key of a text: its bytes up to the first zero, then zeros.
    const char* text = ItemText(area->valResult);
    const size_t n = text == nullptr ? 0 : strnlen(text, keyLen);
    if (n != 0) std::memcpy(pRecord, text, n);
    std::memset(pRecord + n, 0, keyLen - n);
    return 0;
  }
  uint8_t key[kKeyBufferSize];
  if (DtxBuildKey(&area->valResult, keyLen, order->uiKeyDec, key) != 0) {
    return DtxRaiseBuild(area, order, kGenDataType, kSubKeyFailed);
  }
  std::memcpy(pRecord, key, keyLen);
  return 0;
}

// The progress block of the order condition, every lEvery records. Its
// result cannot stop this build, which must hold every record, and a
// failing block is the application's own report.
struct Progress {
  const HostValue* pBlock;  // null: none
  int32_t lEvery;
  int32_t lCounter;
};

void ReportProgress(WorkArea* area, Progress* progress) {
  if (progress->pBlock == nullptr) return;
  if (progress->lCounter >= progress->lEvery) {
    // A progress display that fails does not stop the build.
    (void)CallMethod<kSlotEvalBlock>(area->pMethods, area, progress->pBlock);
    progress->lCounter = 1;
  } else {
    ++progress->lCounter;
  }
}

// Reads the table once, feeding at most ulLimit records (the count the
// build started with) to the sort.
DtxStatus FeedRecords(WorkArea* area, const NtxInfo* order, uint32_t ulLimit, Feed* feed) {
  const KeySource source = KeySourceOf(area, *order);
  const OrderCondInfo& cond = AreaCondition(area);
  Progress progress{IsCodeType(cond.valEval.uiType) ? &cond.valEval : nullptr, cond.lEvery, 1};
  const uint32_t recordLen = order->uiKeyLen + kRecNoBytes;
  const MethodPtr* parent = SuperTable(area);
  if (Status status = CallMethod<kSlotGoTo>(parent, area, 1u); status != 0) return status;
  while (area->fPositioned && feed->ulFed < ulLimit) {
    if (feed->uiCount == feed->uiCapacity) {
      if (Status status = PutBuffer(area, order, feed); status != 0) return status;
      if (Status status = NextBuffer(area, order, feed); status != 0) return status;
    }
    if (Status status = StoreKey(area, order, source, feed->pNext); status != 0) return status;
    PutU32Le(feed->pNext + order->uiKeyLen, area->ulRecNo);
    feed->pNext += recordLen;
    ReportProgress(area, &progress);
    ++feed->uiCount;
    ++feed->ulFed;
    if (Status status = CallMethod<kSlotGoTo>(parent, area, area->ulRecNo + 1); status != 0) return status;
  }
  if (feed->uiCount != 0) return PutBuffer(area, order, feed);
  return 0;
}

// The sorted records into the tree writer, then the tree closed.
DtxStatus WriteTree(WorkArea* area, NtxInfo* order, Feed* feed) {
  uint32_t share = 0;
  if (DtxOpenTree(order, feed->ulFed, feed->pContext->uiRunCount, &share) != 0) {
    return DtxRaiseOutOfMemory(area);
  }
  if (SortOutput(feed->pContext, share, DtxPlaceKey, area) != 0) {
    return DtxRaiseBuild(area, order, kGenSortResources, kSubSortOutput);
  }
  feed->fSortEnded = true;
  if (SortEnd(feed->pContext) != 0) return DtxRaiseBuild(area, order, kGenSortResources, kSubSortEnd);
  return DtxCloseTree(area, order);
}

// Everything from SortInit on; the sort is finished (SortEnd) on every path.
DtxStatus SortAndWrite(WorkArea* area, NtxInfo* order, SortContext* context) {
  const uint32_t ulRecords = area->ulRecCount;
  if (SortInit(context, ulRecords, order->uiKeyLen + kRecNoBytes, kSortColumns, kSortOptions) != 0) {
    return DtxRaiseBuild(area, order, kGenSortResources, kSubSortInit);
  }
  SortColumn(context, 0, 0, order->uiKeyLen,
             order->uiKeyType == kTypeString ? kSortColumnText : kSortColumnKeyBytes);
  SortColumn(context, 1, order->uiKeyLen, kRecNoBytes, kSortColumnRecNo);
  Feed feed{context, 0, 0, nullptr, 0, false};
  Status status = NextBuffer(area, order, &feed);
  if (status == 0) status = FeedRecords(area, order, ulRecords, &feed);
  if (status == 0 && feed.ulFed == 0) {
    // The table lost its records since the count was taken.
    (void)SortEnd(context);  // an empty sort: nothing it holds is needed
    return DtxAppendEmptyRoot(area, order);
  }
  if (status == 0) status = WriteTree(area, order, &feed);
  // After a failure: the sort's files go (a failed sort call has done so).
  if (status != 0 && !feed.fSortEnded) (void)SortEnd(context);
  DtxDropTree();
  return status;
}

}  // namespace

DtxStatus DtxBuildSorted(WorkArea* area, NtxInfo* order) {
  if (area->ulRecCount == 0) return DtxAppendEmptyRoot(area, order);
  if (DtxTreeLevels(area->ulRecCount, order->uiMaxKeys) > kMaxBuildLevels) {
    return DtxRaiseBuild(area, order, kGenLimit, kSubTreeTooDeep);
  }
  auto* context = static_cast<SortContext*>(RtAlloc(sizeof(SortContext)));
  if (context == nullptr) return DtxRaiseOutOfMemory(area);
  Status status = SortAndWrite(area, order, context);
  RtFree(context);
  if (status == 0) DtxSetFileEnd(order, static_cast<uint32_t>(RtSeek(order->hFile, 0, kSeekEnd)));
  DtxClearPath(order);
  return status;
}
