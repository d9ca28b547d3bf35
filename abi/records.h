// Records that the driver and the host hand each other: the error
// description, the order-information record, the seek request, the lock
// description of an index file, and the order-creation and order-condition
// requests.
//
// Every record keeps its fields in the order the host expects, with
// fixed-width integers; words that hold addresses are pointer-sized. A 32-bit
// build therefore has exactly the byte offsets that 32-bit hosts and peers use;
// the static_asserts at the end check them there.
//
// Ownership: the host owns every record passed in; the driver owns its
// driver-wide pending ErrorInfo (base/driver.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/values.h"

// General error codes, as the host's messages know them.
enum GenCode : uint32_t {
  kGenArgument = 1,
  kGenSyntax = 7,
  kGenSortResources = 11,
  kGenCreate = 20,
  kGenOpen = 21,
  kGenWrite = 24,
  kGenLimit = 31,
  kGenCorruption = 32,
  kGenDataType = 33,
  kGenDataWidth = 34,
  kGenNoOrder = 36,
  kGenLock = 41,
  kGenLockResources = 45,
  kGenLockResources2 = 46,
};

// The error description: 25 words, exchanged with the area's error method.
// Words not named here are zero.
struct ErrorInfo {
  uint32_t uiWord0;         //  0 unused
  uint32_t uiSubCode;       //  4 subcode (1103, 1112, ...)
  uint32_t uiGenCode;       //  8 general code (GenCode)
  uint32_t uiOsCode;        // 12 operating-system error, Windows numbering (0 = none)
  uint32_t uiSeverity;      // 16 2 = error (set when raised)
  uint32_t uiFlags;         // 20 1 = the failing default may be used
  uint32_t fCanRetry;       // 24 1 = the operation may be retried
  uint32_t aWords7[3];      // 28..36 unused
  const char* szFileName;   // 40 file the error is about, or null
  uint32_t uiWord11;        // 44 unused
  uint32_t uiRetryFlags;    // 48 1 = retry asked of the handler / record kept
  HostSymbol symOperation;  // 52 name of the failing operation, or 0
  uint32_t aWords14[4];     // 56..68 unused
  HostValue valArgument;    // 72 argument value of the failing operation
  uint32_t uiExpectedType;  // 80 type the operation expected (HostType)
  uint32_t aWords21[4];     // 84..96 unused
};

// The order-information record of the order-list and order-info methods.
struct OrderInfo {
  HostSymbol symBagName;  // word 0: bag (file) name as given by the opener
  HostValue valOrder;     // words 1-2: order designation (number or name)
  HostValue valNew;       // words 3-4: a new value (key expression, setting)
  HostValue valResult;    // words 5-6: result (and input of the scope queries)
  uint32_t uiWord7;       // word 7: unused by the driver; 1 asks to close all
};

// The seek request.
struct SeekInfo {
  ValueItem* pValue;   // value to seek
  uint32_t fSoft;      // soft seek: stop on the first key not below the value
  uint32_t fFindLast;  // go to the last of the equal keys
};

// The description of one index file for the lock functions.
struct LockInfo {
  int32_t hFile;     // file whose byte ranges are locked
  uint32_t ulSlot;   // reader slot, 1 to 1024; 0 = none
  uint32_t ulTries;  // attempts on the gate byte per lock call
  uint32_t ulBase;   // lock-space number
};

// The order-creation request.
constexpr uint32_t kCreateFileNameSize = 260;
constexpr uint32_t kExprTextSize = 256;

struct OrderCreateInfo {
  uint32_t uiWord0;                        //   0 unused
  char abFileName[kCreateFileNameSize];    //   4 index file name, zero-terminated
  HostSymbol symBagName;                   // 264 bag designation
  HostValue valOrderName;                  // 268 order name when tag 7 or 17
  uint32_t fUnique;                        // 276 unique order
  HostValue valKeyExpr;                    // 280 key expression as code (tag 6 or 9)
  char abKeyExpr[kExprTextSize];           // 288 key expression text
};

// The order-condition record that a work area's pCondInfo addresses.
struct OrderCondInfo {
  uint32_t fActive;              //   0 the condition applies
  char abForExpr[kExprTextSize]; //   4 FOR condition text
  HostValue valFor;              // 260 FOR condition as code
  HostValue valWhile;            // 268 WHILE condition as code
  HostValue valEval;             // 276 progress block
  int32_t lEvery;                // 284 records between progress calls
  int32_t lStartRec;             // 288 start and return record
  int32_t lNextCount;            // 292 record limit
  int32_t lOneRecord;            // 296 single start record
  uint32_t uiWord300;            // 300 unused
  uint32_t fDescending;          // 304 the new order is descending
  uint32_t fScoped;              // 308 scoped creation
  uint32_t fFromTop;             // 312 scan from the controlling order's first key
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ErrorInfo) == 100);
static_assert(offsetof(ErrorInfo, uiSubCode) == 4);
static_assert(offsetof(ErrorInfo, uiGenCode) == 8);
static_assert(offsetof(ErrorInfo, uiOsCode) == 12);
static_assert(offsetof(ErrorInfo, uiSeverity) == 16);
static_assert(offsetof(ErrorInfo, uiFlags) == 20);
static_assert(offsetof(ErrorInfo, fCanRetry) == 24);
static_assert(offsetof(ErrorInfo, szFileName) == 40);
static_assert(offsetof(ErrorInfo, uiRetryFlags) == 48);
static_assert(offsetof(ErrorInfo, symOperation) == 52);
static_assert(offsetof(ErrorInfo, valArgument) == 72);
static_assert(offsetof(ErrorInfo, uiExpectedType) == 80);
static_assert(sizeof(OrderInfo) == 32);
static_assert(offsetof(OrderInfo, valResult) == 20);
static_assert(sizeof(SeekInfo) == 12);
static_assert(sizeof(LockInfo) == 16);
static_assert(offsetof(OrderCreateInfo, abFileName) == 4);
static_assert(offsetof(OrderCreateInfo, symBagName) == 264);
static_assert(offsetof(OrderCreateInfo, valOrderName) == 268);
static_assert(offsetof(OrderCreateInfo, fUnique) == 276);
static_assert(offsetof(OrderCreateInfo, valKeyExpr) == 280);
static_assert(offsetof(OrderCreateInfo, abKeyExpr) == 288);
static_assert(offsetof(OrderCondInfo, abForExpr) == 4);
static_assert(offsetof(OrderCondInfo, valFor) == 260);
static_assert(offsetof(OrderCondInfo, valWhile) == 268);
static_assert(offsetof(OrderCondInfo, valEval) == 276);
static_assert(offsetof(OrderCondInfo, lEvery) == 284);
static_assert(offsetof(OrderCondInfo, lStartRec) == 288);
static_assert(offsetof(OrderCondInfo, lNextCount) == 292);
static_assert(offsetof(OrderCondInfo, lOneRecord) == 296);
static_assert(offsetof(OrderCondInfo, fDescending) == 304);
static_assert(offsetof(OrderCondInfo, fScoped) == 308);
static_assert(offsetof(OrderCondInfo, fFromTop) == 312);
#endif
