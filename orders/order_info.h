// Order and record information: the queries a host asks about an area's
// open orders (their names, expressions, flags, key layout, lock
// parameters, current key value, key number and count, scopes), the order
// designation rules, and the record-information and evaluation overrides
// that put the orders into the parent's answers.
//
// A designation is a host value: a number gives a 1-based order number (0
// the controlling order), a string an order name, anything else the
// controlling order. Names are compared as symbols, from the last order
// opened back to the first, so that of two equal names the later wins.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"

struct NtxInfo;

// Order-information codes.
enum OrderInfoCode : uint32_t {
  kOrdForText = 1,
  kOrdKeyText = 2,
  kOrdKeyNumber = 3,
  kOrdName = 5,
  kOrdNumber = 6,
  kOrdBagName = 7,
  kOrdBagExt = 8,
  kOrdFullPath = 20,
  kOrdFileHandle = 21,
  kOrdDescending = 22,
  kOrdConditional = 23,
  kOrdKeyType = 24,
  kOrdKeyLen = 25,
  kOrdKeyCount = 26,
  kOrdSetKeyExpr = 27,
  kOrdKeyDec = 28,
  kOrdMultiReader = 29,
  kOrdLockOffset = 35,
  kOrdKeyValue = 38,
  kOrdTopScope = 39,
  kOrdBottomScope = 40,
  kOrdClearTopScope = 41,
  kOrdClearBottomScope = 42,
  kOrdUnique = 43,
  kOrdCount = 44,
  kOrdReadTries = 100,
  kOrdWriteTries = 101,
  kOrdGateOffset = 102,
};

// The record-information code answered in key order.
constexpr uint32_t kRecInfoKeyPosition = 4;


// The order number a designation gives, without a range check: a number
// as it is (0 meaning the controlling order), a name's order (0 when no
// order has it), the controlling order's number for anything else; 0 when
// the area has no open order.
uint32_t DtxOrderNumber(WorkArea* area, uintptr_t uData, uint32_t uiType);
// The number of the last order named sym, 0 when none is.
uint32_t DtxOrderByName(WorkArea* area, HostSymbol sym);
// Resolves a designation to an open order: 1 with *ppOrder (and its number
// in *puiNumber when not null) set, 0 when the number is above the count or
// no controlling order stands in for it (a name not found falls back to it).
uint32_t DtxFindOrder(WorkArea* area, uintptr_t uData, uint32_t uiType, NtxInfo** ppOrder,
                      uint32_t* puiNumber = nullptr);

// Sets the order's top (kOrdTopScope) or bottom scope from value: the
// order keeps its own hold of the value (a copy of a string) and the key
// bytes built from it, compared over their length up to the first zero
// byte. A value without key encoding keeps the old key bytes.
void DtxSetScope(NtxInfo* order, uint32_t uiWhich, const HostValue& value);
// Clears the order's top (kOrdClearTopScope) or bottom scope.
void DtxClearScope(NtxInfo* order, uint32_t uiWhich);
