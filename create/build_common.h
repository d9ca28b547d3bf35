// What every build of an index shares: the errors raised while creating
// and building, the area's order condition, and the empty root an empty
// table's order starts from.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "base/status.h"

struct NtxInfo;

// Subcodes raised while creating and building.
constexpr uint32_t kSubNoFileName = 1006;      // general 1: order create without a file name
constexpr uint32_t kSubCreateFailed = 1106;    // the host cannot create the index file
constexpr uint32_t kSubKeyLenZero = 1126;      // general 34: the key expression gives an empty key
constexpr uint32_t kSubTextTooLong = 1128;     // general 34: key or FOR text over 255 characters
constexpr uint32_t kSubHeaderWrite = 1137;     // general 24: the header write of a new file is short
constexpr uint32_t kSubBuildWrite = 1200;      // general 24: a page write of the build is short
constexpr uint32_t kSubSortInit = 1207;        // general 11: the sort calls
constexpr uint32_t kSubSortBuffer = 1208;
constexpr uint32_t kSubSortPut = 1209;
constexpr uint32_t kSubSortOutput = 1210;
constexpr uint32_t kSubSortEnd = 1211;
constexpr uint32_t kSubTreeTooDeep = 1212;     // general 31: more levels than the build holds

// Raises an error of the given codes with the last OS error and the file
// named in the record, as a failure the caller may not ignore (retry flag
// word 1, argument 1). Returns the error method's answer.
DtxStatus DtxRaiseOs(WorkArea* area, uint32_t uiGenCode, uint32_t uiSubCode, const char* szFileName);

// DtxRaiseOs with the order's file named in the record, for a failure that
// ends a build: never 0, so that a handler answering 0 cannot turn an
// incomplete tree into a success (-1 then).
DtxStatus DtxRaiseBuild(WorkArea* area, const NtxInfo* order, uint32_t uiGenCode, uint32_t uiSubCode);

// The area's order condition, or an all-zero one when it has none.
const OrderCondInfo& AreaCondition(const WorkArea* area);

// Appends one empty root leaf at ulFileEnd through the page cache (written
// by the caller's flush) and makes it the root; uiDepth 0. Returns 0, or the
// answer to the raised write error (24/1200) when the cache cannot give the
// page.
DtxStatus DtxAppendEmptyRoot(WorkArea* area, NtxInfo* order);
