// The work area: the host's record of one open table, passed first to every
// method. The host allocates it zero-filled with the size that registration
// returned; the drivers stacked on the slot keep their extensions after the
// host's fields, at the offsets registration handed them.
//
// Who changes what: the parent table driver (host/dbf) owns the record
// position, the flags, the record buffer and the field descriptions; the
// expression engine writes valResult and valCompiled; the index driver only
// reads these fields, except fAreaReady (set by its New) and the flags that
// its navigation restores after a positioning call.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/values.h"

// One field of the table, as the work area describes it.
struct FieldDesc {
  HostSymbol symName;  //  0 field name, upper case, at most 10 characters
  uint32_t uiFlags;    //  4 host use
  uint32_t uiType;     //  8 host type code: 7 character, 3 numeric, 2 date, 8 logical, 17 memo
  uint32_t uiLen;      // 12 width of the field in the record
  uint32_t uiDec;      // 16 decimals of a numeric field
  uint8_t bDbfType;    // 20 the table's type letter: 'C', 'N', 'F', 'D', 'L', 'M'
  uint8_t abPad[3];    // 21 zero
  uint32_t uiWord6;    // 24 host use
  uint32_t uiWord7;    // 28 host use
};

struct WorkArea;

// A relation from a parent area into a child area.
struct RelationInfo {
  WorkArea* lpaParent;      // area whose moves drive the relation
  WorkArea* lpaChild;       // area positioned by the relation
  HostValue valExpr;        // relation expression, compiled (held)
  RelationInfo* pNext;      // next relation of the same parent
};

constexpr uint32_t kSlotCount = 1024;  // work-area slots, numbered 0 to 1023
constexpr uint32_t kTableHeaderSize = 32;

struct WorkArea {
  uint32_t uiSlot;               // slot number, 0 to kSlotCount - 1
  uint32_t uiFieldCount;         // number of fields
  FieldDesc* aFields;            // uiFieldCount field descriptions
  ValueItem valResult;           // result of the last evaluation
  HostValue valCompiled;         // result of the last Compile (tag kTypeCode)
  uint32_t fTop;                 // the last move was a go-top
  uint32_t fBottom;              // the last move was a go-bottom
  uint32_t fBof;                 // beginning of file
  uint32_t fEof;                 // end of file (end position)
  uint32_t fFound;               // the last seek found its key
  uintptr_t pFilter;             // nonzero while a filter is set
  OrderCondInfo* pCondInfo;      // condition for the next order creation
  MethodPtr* pMethods;           // the slot's method table (kMethodCount entries)
  uint32_t* aFieldOffsets;       // byte offset of each field in the record buffer
  uint32_t ulRecCount;           // records in the table
  uint32_t ulRecNo;              // current record number; RecCount + 1 at the end position
  uint32_t fSharedOpen;          // the table was opened shared
  uint32_t fReadOnly;            // the table was opened read-only
  uint32_t fAreaReady;           // set by New once the area may be used
  uint32_t fPositioned;          // the area stands on a record (0 at the end position)
  uint32_t fHotBuffer;           // the record buffer holds uncommitted changes
  uint32_t fNewRecord;           // the current record was appended and not yet committed
  uint8_t* pRecordBuffer;        // the current record's bytes (deleted flag first)
  RelationInfo* lpPendingRel;    // relation to resolve before this area is used
  uint32_t fNoSeekConvert;       // keys of this area skip the string conversion
  uint8_t abTableHeader[kTableHeaderSize];  // first bytes of the table file header
  HostSymbol symTableName;       // path of the table file

  // Host fields (not read by the index driver).
  void* pTable;                  // the parent table driver's state
  uint32_t uiAreaSize;           // bytes allocated for this area, extensions included
};

// The first byte of the table header: the table's version byte.
inline uint8_t& TableVersion(WorkArea* area) { return area->abTableHeader[0]; }
