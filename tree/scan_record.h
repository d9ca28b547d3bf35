// The walk that looks for a record's entry anywhere in an order, for a
// record that is not under the key it should be under.
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// Walks the whole order in key order: true when some entry carries
// ulRecord, with its 1-based position in *pulPosition. The walk reads no
// page twice in a row and stops after more pages than the file holds: a
// damaged file (a page that is its own child) ends it with false.
bool DtxScanRecord(WorkArea* area, NtxInfo* order, uint32_t ulRecord, uint32_t* pulPosition);
