// Keeping orders current when a record changes: the GoHot and GoCold
// overrides and the single place where an order's tree changes for a record.
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// Subcodes raised by the update.
constexpr uint32_t kSubUnderOtherKey = 1201;  // the record's entry is under another key

extern "C" {
// Method slot 25: the parent's GoHot, then every order learns the key of the
// record as it is before the change.
Status DtxGoHot(WorkArea* area);
// Method slot 24: every order is brought up to date for the changed record,
// then the parent writes it. -1 (and the record stays hot) when an order
// could not be updated.
Status DtxGoCold(WorkArea* area);
}

// Updates order for ulRecord (the area's current record); fNew is the area's
// fNewRecord: the record has no entry yet. On a shared index the whole
// update runs under the order's write lock and is published in the header.
// Returns 0 on success, else the failing status (already raised).
[[nodiscard]] Status DtxUpdateOrder(WorkArea* area, NtxInfo* order, uint32_t ulRecord,
                                    uint32_t fNew);

// Walks the whole order in key order: true when some entry carries
// ulRecord, with its 1-based position in *pulPosition.
bool DtxScanRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t* pulPosition);
