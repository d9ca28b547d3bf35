// Seeking a value in an order (an order's scope values: navigate/seek_scope.h).
//
// After a seek fFound tells whether a record with an equal key was found,
// fBof is set only when the table has no records, and the area stands on
// the record found (soft: on the first visible record whose key is not
// below the value) or at its end position, with the order's path on the key
// of that record (cleared at the end position). A string shorter than the
// key compares only its own length. Under the host's prefix setting a
// shorter string is sought with a sentinel byte after it.
//
// A find-last seek stands on the last visible record of the equal keys.
// A seek never leaves the area on a record outside the order's scopes: a
// seek that would stop past the bottom scope ends at the end position.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// Subcodes raised by the seek.
constexpr uint32_t kSubNoControllingOrder = 1120;  // general code 36
constexpr uint32_t kSubSeekValue = 1203;           // general code 33: no key for the value

// Seeks pInfo's value in order. Its value item receives the order's key
// length and decimals (and a string's length, from the key builder); its
// soft flag is the caller's again when the seek returns. Returns 0, a raised
// error's status, or the lock's status.
DtxStatus DtxSeekOrder(WorkArea* area, NtxInfo* order, SeekInfo* pInfo);

// Raises 33/1203: the seek value has no key in the order.
DtxStatus DtxRaiseSeekValue(WorkArea* area);

// Builds the seek key of item for order into pDest (kKeyBufferSize bytes),
// with the seek conversion switch on while the area and the host's setting
// allow it. 0, or -1 when the value has no key encoding.
[[nodiscard]] int32_t BuildSeekKey(WorkArea* area, const NtxInfo& order, ValueItem* pItem, uint8_t* pDest);
