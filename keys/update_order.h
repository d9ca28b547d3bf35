// Keeping orders current when a record changes: the single place where an
// order's tree changes for a record (the GoHot and GoCold overrides of
// abi/exports.h are built on it).
#pragma once

#include <cstdint>

#include "abi/exports.h"
#include "abi/methods.h"

struct NtxInfo;

// Subcodes raised by the update.
constexpr uint32_t kSubUnderOtherKey = 1201;  // the record's entry is under another key

// Updates order for ulRecord (the area's current record); fNew is the area's
// fNewRecord: the record has no entry yet. On a shared index the whole
// update runs under the order's write lock and is published in the header.
// Returns 0 on success, else the failing status (already raised).
[[nodiscard]] Status DtxUpdateOrder(WorkArea* area, NtxInfo* order, uint32_t ulRecord,
                                    uint32_t fNew);
