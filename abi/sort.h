// The host's external sort, as the index builds call it: the context the
// driver keeps for one sort, the descriptor of the buffer the driver fills,
// the callback that receives the sorted records, and the six calls.
//
// A sort record is a fixed number of bytes made of columns. Records come out
// ascending by column 0, then by column 1, and so on: a byte column compares
// its bytes as unsigned values (the order RtKeyCompare gives key bytes), a
// record-number column compares as a little-endian unsigned number.
//
// Call sequence for one sort:
//   SortInit, one SortColumn per column, then any number of
//   (SortNextBuffer, fill the buffer, set uiFilled, SortPutBuffer),
//   SortOutput once, SortEnd.
// Every call returns 0 on success. A call that fails has already removed the
// sort's temporary files and released its memory; the later calls of that
// sort fail too, except SortEnd, which then returns 0.
//
// All functions have C linkage, never throw, and run on the caller's thread
// (the sort may use threads of its own inside a call). One thread at a time
// per context. Implemented by host/sort.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/methods.h"

struct WorkArea;

// Column flags of SortColumn.
enum SortColumnFlags : uint32_t {
  kSortColumnText = 0x00,     // bytes of a character key
  kSortColumnKeyBytes = 0x04, // bytes of a numeric or date key, already in sortable form
  kSortColumnRecNo = 0x80,    // a little-endian unsigned number, 1 to 8 bytes
};

constexpr int32_t kSortFailed = 1;             // the status of a failing call
constexpr uint32_t kSortContextPrivate = 320;  // bytes of SortContext only the sort reads
constexpr uint32_t kSortMaxColumns = 16;       // columns a sort record may have

// The buffer the driver fills between SortNextBuffer and SortPutBuffer. Owned
// by the sort; valid from SortNextBuffer until the next call on the context.
struct SortBuffer {
  uint32_t uiCapacity;  // 0 records the buffer holds (set by SortNextBuffer)
  uint32_t uiFilled;    // 4 records the driver stored, 0 to uiCapacity (set before SortPutBuffer)
  uint8_t* lpRecords;   // 8 the first record; records are back to back
};

// The driver's record of one sort. The driver allocates it and keeps it in
// place from SortInit to SortEnd; the sort writes every field.
struct SortContext {
  uint8_t abPrivate[kSortContextPrivate];  //   0 the sort's own state
  uint32_t uiRunCount;                      // 320 runs SortOutput will merge (0 before any record)
  SortBuffer* lpBuffer;                     // 324 descriptor of the buffer handed out, or null
};

// Receives one sorted record (valid only during the call). A nonzero result
// stops SortOutput, which then fails with that result.
// It has the calling convention of the driver's methods (DTX_API).
using SortOutputFn = int32_t(DTX_API*)(WorkArea* pArea, const uint8_t* pRecord);

extern "C" {

// Starts a sort of records of uiRecordLen bytes with uiColumns columns.
// ulRecords is the number of records expected (a hint for buffer sizes; more
// or fewer may come). uiOptions is accepted and not interpreted (the index
// builds pass 63). Fails for a record length of 0 or above 65535, a column
// count of 0 or above kSortMaxColumns, or when memory runs out.
// REQUIRES: pContext holds no sort that SortEnd has not finished.
int32_t SortInit(SortContext* pContext, uint32_t ulRecords, uint32_t uiRecordLen,
                 uint32_t uiColumns, uint32_t uiOptions);

// Defines column uiColumn (0-based) as uiLength bytes at uiOffset with the
// given flags (SortColumnFlags). A column outside the record, a record-number
// column longer than 8 bytes, unknown flags or a column defined twice make
// the sort fail at its next call.
void SortColumn(SortContext* pContext, uint32_t uiColumn, uint32_t uiOffset, uint32_t uiLength,
                uint32_t uiFlags);

// Hands out an empty buffer: *lpBuffer gives its capacity (at least 1) and
// address. A buffer handed out and not put is handed out again. Fails when a
// column is undefined or memory runs out.
int32_t SortNextBuffer(SortContext* pContext);

// Takes the uiFilled records of the buffer handed out. When the records held
// exceed the memory budget (host settings) it writes a sorted run to a
// temporary file first. Updates uiRunCount. Fails when no buffer is out,
// uiFilled exceeds the capacity, or a run cannot be written.
int32_t SortPutBuffer(SortContext* pContext);

// Calls pfnOutput (pArea, record) once for every record put, ascending.
// uiMemoryShare is accepted and not interpreted. Fails on a read error of a
// run file or when memory runs out; when pfnOutput returns nonzero, stops and
// returns that status.
int32_t SortOutput(SortContext* pContext, uint32_t uiMemoryShare, SortOutputFn pfnOutput,
                   WorkArea* pArea);

// Removes the sort's temporary files and releases its memory. Returns 0, also
// after an earlier call of the sort failed; nonzero when pContext holds no
// sort.
int32_t SortEnd(SortContext* pContext);

}  // extern "C"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SortBuffer) == 12);
static_assert(offsetof(SortBuffer, uiFilled) == 4);
static_assert(offsetof(SortBuffer, lpRecords) == 8);
static_assert(sizeof(SortContext) == 328);
static_assert(offsetof(SortContext, uiRunCount) == 320);
static_assert(offsetof(SortContext, lpBuffer) == 324);
#endif
