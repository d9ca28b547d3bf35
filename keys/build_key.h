// Key bytes from host values: the one encoding of every key the driver
// stores, compares or uses as a scope.
//
//   TYPE                   KEY BYTES
//   1, 3, 12  number       the number's text of key-length width with the
//                          key's decimals, made sortable by MakeNumberKey
//                          (abi/number_key.h)
//   2         date         YYYYMMDD (eight blanks for a blank date)
//   7         string       the text itself (cut at its first zero byte)
//   8         logical      "T" or "F"
// An order's keys all have its key type (uiKeyType, the type of the key
// value on the first record): the three number tags count as one type, the
// others only as themselves. A value of another type has no key in the order.
// A key buffer holds kKeyBufferSize bytes and is cleared to zeros before a
// key is built into it, so the bytes after a short key are always zero, on
// disk and in every comparison. A text of kKeyBufferSize bytes or more is cut
// to the buffer, so nothing is ever written past it.
#pragma once

#include <cstdint>

#include "abi/values.h"

struct ValueItem;

// Whether a string key passes through the host's code-page conversion
// (RtStringConvert) as it is built: only the key of a seek may, when the
// area and the host's setting ask for it.
enum class KeyConversion { kNone, kSeek };

// The value item of a host value: numbers as the item holds them, every
// other tag with its data word.
ValueItem ItemOfHostValue(const HostValue& value);

// Builds the key of item into pDest (kKeyBufferSize bytes). uiKeyLen is the
// order's key length, uiKeyDec its decimals. For a string the item's length
// becomes the length of the copied text. Returns 0, or -1 when the value's
// type has no key encoding (pDest then untouched).
[[nodiscard]] int32_t DtxBuildKey(ValueItem* pItem, uint32_t uiKeyLen, uint32_t uiKeyDec,
                                  uint8_t* pDest, KeyConversion conversion = KeyConversion::kNone);

// True when a value of type uiValueType has a key in an order whose key type
// is uiKeyType.
bool DtxIsOfKeyType(uint32_t uiValueType, uint32_t uiKeyType);


