// Header prefix writes and the flags word (layout in ntxfile/header.h).
#include "ntxfile/header.h"

#include "abi/host_services.h"
#include "abi/coding.h"
#include "base/ntx_info.h"

uint32_t HeaderFlagsOf(const NtxInfo& order) {
  uint32_t flags = kFlagSignature;
  if (order.fConditional || order.fDescend) flags |= kFlagCondOrDescend;
  if (order.fCustom) flags |= kFlagCustom;
  if (order.fMultiReader) flags |= kFlagMultiReader;
  if (order.ulLockOffset == kLockOffsetHigh) flags |= kFlagHighLockOffset;
  return flags;
}

void WriteHeaderPrefixExclusive(const NtxInfo& order) {
  uint8_t* page = PageWrite(order.hFile, 0, kPageSize);
  PutU16Le(page + kHeaderChangeCount, 1);
  PutU32Le(page + kHeaderRoot, order.ulRoot);
  PutU32Le(page + kHeaderFreeList, order.ulFreeList);
}
