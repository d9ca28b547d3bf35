// Finding the entry of one record under its key (the cursor's invariant
// of tree/descend.h holds).
#pragma once

#include <cstdint>

#include "abi/methods.h"

struct NtxInfo;

// Finds the entry of ulRecord under the key: an exact search, then forward
// steps until the record or the end of the order. Returns ulRecord or 0.
uint32_t DtxFindRecord(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                       uint32_t ulRecord);
// DtxFindRecord that also tells why it found nothing: *pfUnreadable is set
// when the search met a page it could not use (the record may have an
// entry all the same; the page cache's error is cleared; the tree is marked
// damaged), and cleared when the record has no entry under the key.
uint32_t DtxFindEntry(WorkArea* area, NtxInfo* order, const uint8_t* pKey, uint32_t uiLen,
                      uint32_t ulRecord, bool* pfUnreadable);
