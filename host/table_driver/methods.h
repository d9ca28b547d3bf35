// The host's parent table driver: the work-area methods over a .dbf table,
// and the request records that the application and the index driver hand
// to those methods.
//
// TableDriverMethods() is the method table that NewWorkArea (host/runtime.h)
// copies into a slot. Slot 76 (the error method) is left null for the
// runtime; slots this driver does not provide are null. Each method returns
// 0 on success; on failure it raises the error through the area's own error
// method (slot 76) and returns that method's answer, except where a slot's
// comment below says otherwise.
//
// Methods that must reach the most derived driver (GoTo, GoTop, GoCold,
// GoHot, SkipRaw, SkipHidden, ForceRel, RelEval, ReadDBHeader,
// WriteDBHeader, AddField) are called through the area's own table, so the
// index driver's overrides apply when it is registered on the slot; the
// methods also work without it.
//
// The request records below keep their field order; words holding addresses
// are pointers. They live in the global namespace because abi/methods.h
// declares them there.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"

// ---- request records ----

// Open (38) and Create (35).
struct OpenInfo {
  const char* szFileName;   // table path; ".dbf" is added when it has no extension
  const char* szAlias;      // alias of the area, or null: the file's base name, upper-cased
  uint32_t fShared;         // open shared (deny none, byte-range locks); else exclusive
  uint32_t fReadOnly;       // open read-only
  uint32_t fLenient;        // damage becomes warnings instead of errors
  const char* szCodePage;   // the caller's code page name, or null
  uint8_t bLanguageDriver;  // Create: header byte 29 of the new table
};

// One field for AddField (11) and CreateFields (13).
struct FieldDefinition {
  const char* szName;   // 1..10 characters
  uint8_t bType;        // type letter: 'C', 'N', 'F', 'D', 'L', 'M' (lower case accepted)
  uint8_t abPad[3];     // zero
  uint32_t uiTypeCode;  // host type code; informational, the letter decides
  uint32_t uiLen;       // width (0 = the type's default for D, L, M)
  uint32_t uiDec;       // decimals of N and F
};

// Sort (45): writes the table's records in key order into a new table.
struct SortRequest {
  const char* szTarget;     // path of the new table; must not name this table
  uint32_t uiKeyCount;      // keys in aFields and aFlags, at least 1
  const uint32_t* aFields;  // 1-based field numbers (not memo fields)
  const uint32_t* aFlags;   // per key: kSortDescending | kSortCaseInsensitive
};
constexpr uint32_t kSortDescending = 1;
constexpr uint32_t kSortCaseInsensitive = 2;

// SetFilter (73).
struct FilterInfo {
  HostValue valBlock;  // the compiled condition (tag kTypeCode or kTypeCodeUnheld)
  const char* szText;  // its text, or null
};

// Lock (79).
struct LockRequest {
  uint32_t uiMethod;  // kLockRecord, kLockFile or kLockAppend
  uint32_t ulRecNo;   // kLockRecord: the record, 0 = the current record
  uint32_t fResult;   // out: 1 when the lock is held, 0 when another process holds it
};
constexpr uint32_t kLockRecord = 1;
constexpr uint32_t kLockFile = 2;
constexpr uint32_t kLockAppend = 3;

// RawLock (78) actions (second argument; the third is the record number).
enum RawLockAction : uint32_t {
  kRawLockRecord = 1,
  kRawUnlockRecord = 2,
  kRawLockFile = 3,
  kRawUnlockFile = 4,
  kRawUnlockAll = 5,
};

// ---- information codes ----

// Info (36) (area, code, result). Numbers are written to a uint32_t; texts
// to a char buffer of the size given. An unknown code returns
// kStatusUnknownCode, raises nothing and leaves the result untouched.
enum TableInfoCode : uint32_t {
  kTableInfoHeaderSize = 3,  // uint32_t: bytes before the first record
  kTableInfoRecordSize = 7,  // uint32_t: bytes per record, deleted flag included
  kTableInfoTableExt = 9,    // char[8]: ".DBF"
  kTableInfoFullPath = 24,   // char[kMaxPathText]: the table path as opened
  kTableInfoShared = 36,     // uint32_t: 1 when opened shared
  kTableInfoMemoExt = 37,    // char[8]: ".DBT"
};

// RecInfo (30) (area, record id, code, result). The record id must be empty
// (tag 0), 0, or the current record number: the answers are about the
// current record. Unknown codes as for Info.
enum RecInfoCode : uint32_t {
  kRecInfoDeleted = 1,   // tag 8: the record is marked deleted
  kRecInfoLocked = 2,    // tag 8: a change of the record needs no further lock
  kRecInfoRecSize = 3,   // tag 1: bytes per record
  kRecInfoPosition = 4,  // tag 1: the physical record number (RecCount + 1 at the end)
  kRecInfoUpdated = 5,   // tag 8: the record buffer holds uncommitted changes
};

// FieldInfo (18) (area, 1-based field, code, result).
enum FieldInfoCode : uint32_t {
  kFieldInfoName = 1,      // tag 7: the name (a symbol's text, valid for the runtime's life)
  kFieldInfoType = 2,      // tag 1: host type code (7 C, 3 N/F, 2 D, 8 L, 17 M)
  kFieldInfoLen = 3,       // tag 1: width
  kFieldInfoDec = 4,       // tag 1: decimals
  kFieldInfoDbfType = 5,   // tag 1: the table's type letter
};

// Returned by Info, RecInfo and FieldInfo for a code they do not know.
constexpr Status kStatusUnknownCode = -1;

// FieldName (19) writes the name and its zero into a buffer of this size.
constexpr uint32_t kFieldNameBufferSize = 11;
// FilterText (71) writes at most this many bytes, zero included.
constexpr uint32_t kFilterTextBufferSize = 256;
// SysName (41) writes "DBF" and its zero.
constexpr uint32_t kSysNameBufferSize = 4;

// ---- subcodes of the errors raised by the driver itself ----
// (the table's own errors keep the DbfSubCode of host/dbf/table.h)
enum TableDriverSubCode : uint32_t {
  kTdSubCompile = 1301,      // general 7: the expression text does not compile
  kTdSubEvaluate = 1302,     // general 33: the evaluation failed at run time
  kTdSubNotLogical = 1303,   // general 33: a filter gave a value that is not logical
  kTdSubNotCode = 1304,      // general 33: a value to evaluate is not a compiled expression
  kTdSubValueType = 1305,    // general 33: a value of the wrong kind for the field
  kTdSubRelValue = 1306,     // general 33: a relation value that is not a record number
  kTdSubAlias = 1307,        // general 1: the alias is in use by another area
  kTdSubNoTable = 1308,      // general 1: the area has no open table
  kTdSubBadField = 1309,     // general 1: field number out of range
  kTdSubBadArgument = 1310,  // general 1: an argument the method cannot use
  kTdSubRelation = 1311,     // general 1: a relation onto itself, a cycle, or a closed area
  kTdSubNoOrder = 1312,      // general 36: an order method without the index driver
  kTdSubTableOpen = 1313,    // general 1: Open or Create on an area whose table is open
  kTdSubEndlessSkip = 1314,  // general 32: a pass over hidden records met more records than there are
  kTdSubNoMemory = 1315,     // general 31: the runtime ran out of memory
};

namespace quoril::table {

// The parent table driver's methods: kMethodCount entries, valid for the
// life of the program. Slot 76 is null. (The records and codes above are
// the method table's contract, which the index driver shares: global names.)
const MethodPtr* TableDriverMethods();

}  // namespace quoril::table
