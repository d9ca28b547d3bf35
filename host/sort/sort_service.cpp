// The host's external sort services of abi/sort.h, over SortJob
// (host/sort/sort_job.h).
//
// Layout of SortContext::abPrivate (the rest of it is zero):
//   OFFSET  WIDTH  FIELD
//   0       4      kContextMagic from SortInit to SortEnd, else anything
//   4       4      zero
//   8       8      address of the context's SortJob; 0 once a call failed
//
// Invariants:
//  (1) A context whose magic is set and whose job address is 0 holds no
//      memory and no files: a failing call destroys the job before it
//      returns, so the driver owes no SortEnd after a failure.
//  (2) lpBuffer addresses the job's descriptor while the job lives, else null.
// Callers: the driver's index builds (and tests), one thread at a time.
#include <cstring>
#include <new>

#include "abi/sort.h"
#include "host/sort/sort_config.h"
#include "host/sort/sort_faults.h"
#include "host/sort/sort_job.h"

namespace quoril::host {

namespace {

constexpr uint32_t kContextMagic = 0x5352'5451;

struct ContextHeader {
  uint32_t uiMagic;
  uint32_t uiZero;
  uint64_t ulJob;  // SortJob address
};
static_assert(sizeof(ContextHeader) <= kSortContextPrivate);

ContextHeader ReadHeader(const SortContext* pContext) {
  ContextHeader header;
  std::memcpy(&header, pContext->abPrivate, sizeof header);
  return header;
}

void WriteHeader(SortContext* pContext, const ContextHeader& header) {
  std::memcpy(pContext->abPrivate, &header, sizeof header);
}

// The context's job, or null when it holds none.
SortJob* JobOf(const SortContext* pContext) {
  if (pContext == nullptr) return nullptr;
  const ContextHeader header = ReadHeader(pContext);
  if (header.uiMagic != kContextMagic) return nullptr;
  return reinterpret_cast<SortJob*>(static_cast<uintptr_t>(header.ulJob));
}

// Destroys the job (removing its files); the context stays a context.
void DropJob(SortContext* pContext) {
  ContextHeader header = ReadHeader(pContext);
  delete JobOf(pContext);
  header.ulJob = 0;
  WriteHeader(pContext, header);
  pContext->lpBuffer = nullptr;
}

int32_t Fail(SortContext* pContext) {
  DropJob(pContext);
  return kSortFailed;
}

// Runs a step of a live job; a false result or an exception fails the sort.
template <typename Step>
int32_t RunStep(SortContext* pContext, SortFault fault, Step step) {
  SortJob* pJob = JobOf(pContext);
  if (pJob == nullptr) return kSortFailed;
  try {
    if (SortFaultHit(fault) || !step(pJob)) return Fail(pContext);
  } catch (const std::exception&) {
    return Fail(pContext);
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t SortInit(SortContext* pContext, uint32_t ulRecords, uint32_t uiRecordLen,
                 uint32_t uiColumns, uint32_t) {
  if (pContext == nullptr) return kSortFailed;
  if (JobOf(pContext) != nullptr) DropJob(pContext);  // a sort never ended
  std::memset(pContext->abPrivate, 0, sizeof pContext->abPrivate);
  pContext->uiRunCount = 0;
  pContext->lpBuffer = nullptr;
  SortLayout layout;
  if (SortFaultHit(SortFault::kInit) || !layout.Init(uiRecordLen, uiColumns)) return kSortFailed;
  SortJob* pJob = nullptr;
  try {
    pJob = new SortJob(layout, ulRecords, SortConfigFromSettings());
  } catch (const std::exception&) {
    return kSortFailed;
  }
  WriteHeader(pContext, ContextHeader{kContextMagic, 0, reinterpret_cast<uintptr_t>(pJob)});
  pContext->lpBuffer = pJob->Descriptor();
  return 0;
}

void SortColumn(SortContext* pContext, uint32_t uiColumn, uint32_t uiOffset, uint32_t uiLength,
                uint32_t uiFlags) {
  SortJob* pJob = JobOf(pContext);
  if (pJob != nullptr && !pJob->Layout().SetColumn(uiColumn, uiOffset, uiLength, uiFlags)) {
    pJob->MarkBroken();
  }
}

int32_t SortNextBuffer(SortContext* pContext) {
  return RunStep(pContext, SortFault::kNextBuffer, [](SortJob* pJob) { return pJob->NextBuffer(); });
}

int32_t SortPutBuffer(SortContext* pContext) {
  return RunStep(pContext, SortFault::kPutBuffer, [pContext](SortJob* pJob) {
    const bool fDone = pJob->PutBuffer();
    pContext->uiRunCount = pJob->RunCount();
    return fDone;
  });
}

int32_t SortOutput(SortContext* pContext, uint32_t, SortOutputFn pfnOutput, WorkArea* pArea) {
  int32_t iStatus = 0;
  const int32_t iStep = RunStep(pContext, SortFault::kOutput, [&](SortJob* pJob) {
    iStatus = pJob->Output(pfnOutput, pArea);
    return iStatus == 0;
  });
  return iStep == 0 || iStatus == 0 ? iStep : iStatus;
}

int32_t SortEnd(SortContext* pContext) {
  if (pContext == nullptr || ReadHeader(pContext).uiMagic != kContextMagic) return kSortFailed;
  DropJob(pContext);
  std::memset(pContext->abPrivate, 0, sizeof pContext->abPrivate);
  return SortFaultHit(SortFault::kEnd) ? kSortFailed : 0;
}

}  // extern "C"

}  // namespace quoril::host
