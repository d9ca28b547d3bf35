// The order-information codes a host asks with (the order information
// override of orders/order_info.h); scopes are set and cleared by code too.
#pragma once

#include <cstdint>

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
