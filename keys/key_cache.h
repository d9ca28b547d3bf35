// A record's key, and the key cache of an order: the key of the record the
// order knows (lKnownRec, abKnownKey), computed from the area's current
// record buffer. GoHot fills it before a change so that the update can find
// the old entry; finding a record's position again starts from it.
//
// A record's key is built by DtxRecordKey, which refuses a value that is not
// of the order's key type: such a record has no key in the order.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// Subcodes raised by the key cache and the callers that depend on it.
constexpr uint32_t kSubKeyFailed = 1202;     // key expression or FOR condition failed
constexpr uint32_t kSubRecordMissing = 1151; // record missing from an order that must hold it

// Evaluates order's key expression on the area's current record buffer and
// builds its key into pDest (kKeyBufferSize bytes). Returns 0, or -1 when the
// evaluation fails, the value has no key encoding or its type is not the
// order's key type (build_key.h); nothing is raised, the caller raises the
// failed key (33/1202) as its own error.
[[nodiscard]] int32_t DtxRecordKey(WorkArea* area, const NtxInfo* order, uint8_t* pDest);

// Makes abKnownKey hold the key of the area's current record buffer and
// lKnownRec = ulRecord (nothing to do when it already does on an exclusive
// index); a conditional order keeps the buffer's FOR result, evaluated on
// every call (fKnownPass for lPassKnownRec = ulRecord; none kept when the
// condition gives no logical value). A key that cannot be computed is raised
// (33/1202) and its status returned; lKnownRec is then 0.
DtxStatus DtxKnowKey(WorkArea* area, NtxInfo* order, uint32_t ulRecord);
