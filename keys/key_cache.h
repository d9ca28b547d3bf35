// The key cache of an order: the key of the record the order knows
// (lKnownRec, abKnownKey), computed from the area's current record buffer.
// GoHot fills it before a change so that the update can find the old entry;
// finding a record's position again starts from it.
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// Subcodes raised by the key cache and the callers that depend on it.
constexpr uint32_t kSubKeyFailed = 1202;     // key expression or FOR condition failed
constexpr uint32_t kSubRecordMissing = 1151; // record missing from an order that must hold it

// Makes abKnownKey hold the key of the area's current record buffer and
// lKnownRec = ulRecord (nothing to do when it already does on an exclusive
// index). A key that cannot be computed is raised (33/1202) and its status
// returned; lKnownRec is then 0.
[[nodiscard]] Status DtxKnowKey(WorkArea* area, NtxInfo* order, uint32_t ulRecord);
