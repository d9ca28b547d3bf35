// Host values as the driver and the host exchange them.
//
// A host value is a data word and a type tag. The data word is pointer-sized
// because it often holds an address (text, a compiled expression, a boxed
// number); the tag is a plain 32-bit number. A value item adds the length and
// decimals that an evaluation reports, and is what EvalBlock leaves in the
// work area's valResult.
//
// Data word by tag (the host's convention, kept by every producer):
//   kTypeNone       0
//   kTypeInteger    the integer itself (sign-extended into the word)
//   kTypeDate       the day number (0 = blank date), see host/dates.h
//   kTypeDouble     address of a held double (a host item, RtItemHold)
//   kTypeString     address of zero-terminated text
//   kTypeLogical    0 false, nonzero true
//   kTypeNumeric    as kTypeDouble
//   kTypeCode/kTypeCodeUnheld  address of a compiled expression
//   kTypeHandle     a file handle
//
// In a value item the 8-byte value holds numbers directly (dNumber for
// kTypeDouble and kTypeNumeric, lInteger for kTypeInteger) and the data word
// (uData) for every other tag.
#pragma once

#include <cstddef>
#include <cstdint>

using HostSymbol = uintptr_t;  // interned name, 0 = none (host/symbols.cpp)

enum HostType : uint32_t {
  kTypeNone = 0,
  kTypeInteger = 1,
  kTypeDate = 2,
  kTypeDouble = 3,
  kTypeCode = 6,  // compiled expression, held with RtItemHold
  kTypeString = 7,
  kTypeLogical = 8,
  kTypeCodeUnheld = 9,  // compiled expression, not held
  kTypeNumeric = 12,
  kTypeStringOther = 17,
  kTypeHandle = 18,
};

struct HostValue {
  uintptr_t uData;  // data word, meaning by uiType (see above)
  uint32_t uiType;  // HostType tag
};

// A 32-bit Windows compiler puts 8-byte members at multiples of 8 inside a
// record; the host's value item has its value word at offset 12, as every
// other 32-bit target lays it out. There the two records are packed to 4.
#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(push, 4)
#endif
union ValueWord8 {
  double dNumber;     // kTypeDouble, kTypeNumeric
  int64_t lInteger;   // kTypeInteger
  uintptr_t uData;    // every other tag: the host value's data word
  uint32_t aWords[2]; // the two 32-bit words as a 32-bit host sees them
};
static_assert(sizeof(ValueWord8) == 8);

struct ValueItem {
  uint32_t uiType;    // HostType tag of the value
  uint32_t uiLen;     // length: string bytes, number width, 8 for a date, 1 for a logical
  uint32_t uiDec;     // decimals of a number, else 0
  ValueWord8 value;   // the value itself
  uintptr_t uExtra1;  // host use (owner of string storage), 0 otherwise
  uintptr_t uExtra2;  // host use, 0 otherwise
};
#if defined(_WIN32) && !defined(_WIN64)
#pragma pack(pop)
#endif

inline bool IsNumberType(uint32_t t) {
  return t == kTypeInteger || t == kTypeDouble || t == kTypeNumeric;
}
inline bool IsStringType(uint32_t t) { return t == kTypeString || t == kTypeStringOther; }
inline bool IsCodeType(uint32_t t) { return t == kTypeCode || t == kTypeCodeUnheld; }

// A tag in the words a message uses for it: "a number", "text", "a date",
// "a logical value", ... Every message that names a value's type says it
// this way, never by its tag number.
inline const char* TypeWords(uint32_t t) {
  if (IsNumberType(t)) return "a number";
  if (IsStringType(t)) return "text";
  if (IsCodeType(t)) return "a compiled expression";
  switch (t) {
    case kTypeNone: return "no value";
    case kTypeDate: return "a date";
    case kTypeLogical: return "a logical value";
    case kTypeHandle: return "a file handle";
    default: return "a value of an unknown type";
  }
}

// Text of a string value item (null when there is none).
inline const char* ItemText(const ValueItem& item) {
  return reinterpret_cast<const char*>(item.value.uData);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HostValue) == 8);
static_assert(sizeof(ValueItem) == 28);
static_assert(offsetof(ValueItem, value) == 12);
#endif
