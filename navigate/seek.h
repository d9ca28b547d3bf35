// Seeking a value in an order, and seeking an order's scope values.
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

// Seeks the order's top scope (uiWhich kScopeTop: soft, first match) or its
// bottom scope (any other value: soft, last match). The bottom-scope seek
// stands on the last visible record inside the scopes even when no key
// equals the scope value, and both end at the end position when no visible
// record lies inside the scopes.
DtxStatus DtxSeekScope(WorkArea* area, NtxInfo* order, uint32_t uiWhich);

// The value item of a host value: numbers as the item holds them, every
// other tag with its data word.
ValueItem ItemOfHostValue(const HostValue& value);

// Builds the seek key of item for order into pDest (kKeyBufferSize bytes),
// with the seek conversion switch on while the area and the host's setting
// allow it. 0, or -1 when the value has no key encoding.
[[nodiscard]] int32_t BuildSeekKey(WorkArea* area, const NtxInfo& order, ValueItem* pItem, uint8_t* pDest);
