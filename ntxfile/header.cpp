// Header prefix writes and the flags word (layout in ntxfile/header.h).
#include "ntxfile/header.h"

#include <algorithm>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "base/driver.h"
#include "base/ntx_info.h"

// Derives the flags word from an open order's state, stores the changing header fields, finds
// where the file can grow and raises index write errors. The prefix write only returns false on
// failure, so raising an error is left to its caller.
uint32_t HeaderFlagsOf(const NtxInfo& order) {
  uint32_t flags = kFlagSignature;
  // Both properties share one bit, so the word alone cannot tell them apart.
  if (order.fConditional || order.fDescend) flags |= kFlagCondOrDescend;
  if (order.fCustom) flags |= kFlagCustom;
  if (order.fMultiReader) flags |= kFlagMultiReader;
  if (order.ulLockOffset == kLockOffsetHigh) flags |= kFlagHighLockOffset;
  return flags;
}

bool WriteHeaderPrefixExclusive(const NtxInfo& order) {
  uint8_t* page = PageWrite(order.hFile, 0, kPageSize);
  // Checked before the first store, since page is usable only if the cache delivered it.
  if (PageError()) {
    PageClearError(0);
    return false;
  }
  PutU16Le(page + kHeaderChangeCount, 1);
  PutU32Le(page + kHeaderRoot, order.ulRoot);
  PutU32Le(page + kHeaderFreeList, order.ulFreeList);
  return true;
}

uint32_t DtxFileEnd(int32_t hFile) {
  const int64_t length = RtSeek(hFile, 0, kSeekEnd);
  constexpr int64_t kLastPageEnd = int64_t{1} << 32;
  if (length < 0) return 0;
  // Never below the header page, even when the file is cut inside it.
  const int64_t end = std::max<int64_t>(length / kPageSize * kPageSize, kPageSize);
  // With 1024-byte pages, a length of 2500 gives 2048 and 300 gives 1024. An end of 4 GiB does not
  // fit 32 bits.
  return end < kLastPageEnd ? static_cast<uint32_t>(end) : 0;
}

Status DtxRaiseIndexWrite(WorkArea* area, HostSymbol symFile, const char* szOperation) {
  PageClearError(0);
  ErrorInfo error{};
  error.uiGenCode = kGenWrite;
  error.uiSubCode = kSubIndexWrite;
  error.uiOsCode = RtOsError();
  error.szFileName = RtSymbolName(symFile);
  error.symOperation = RtSymbol(szOperation);
  Status status = DtxRaise(area, error, 0);
  return status != 0 ? status : -1;
}
