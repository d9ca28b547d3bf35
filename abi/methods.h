// The 92-slot method table of a work-area slot: slot numbers, the signature
// of each slot, and the one way to call through a table.
//
// A table is an array of kMethodCount untyped function pointers; a null entry
// means "not provided". Each slot's signature is listed once, in MethodSig;
// CallMethod<slot>(table, area, args...) converts the entry back to that
// signature, so a caller can never call a slot with the wrong arguments.
// Converting a function pointer to another function-pointer type and back is
// exact, so the call is well defined.
//
// Every method returns a 32-bit status: 0 success, 1 (from the error method)
// retry, anything else failure.
//
// DTX_API is the calling convention of every method and of every function
// the driver exports (abi/exports.h): the standard convention of 32-bit
// Windows libraries there (the callee removes its arguments), the platform's
// C convention everywhere else. It is chosen here and nowhere else; the
// slot signatures below carry it, so a function of another convention cannot
// enter a table.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define DTX_API __stdcall
#else
#define DTX_API
#endif

struct WorkArea;
struct ErrorInfo;
struct OrderInfo;
struct SeekInfo;
struct ValueItem;
struct HostValue;
struct OrderCreateInfo;
struct OrderCondInfo;
struct RelationInfo;
struct OpenInfo;
struct FieldDefinition;
struct SortRequest;
struct FilterInfo;
struct LockRequest;

using Status = int32_t;
using MethodPtr = void (*)();

enum MethodSlot : uint32_t {
  kSlotBof = 0,
  kSlotEof = 1,
  kSlotFound = 2,
  kSlotGoBottom = 3,
  kSlotGoTo = 4,
  kSlotGoToId = 5,
  kSlotGoTop = 6,
  kSlotSeek = 7,
  kSlotSkip = 8,
  kSlotSkipHidden = 9,
  kSlotSkipRaw = 10,
  kSlotAddField = 11,
  kSlotAppend = 12,
  kSlotCreateFields = 13,
  kSlotDeleteRec = 14,
  kSlotLoadRecord = 15,
  kSlotDeleted = 16,
  kSlotFieldCount = 17,
  kSlotFieldInfo = 18,
  kSlotFieldName = 19,
  kSlotFlush = 20,
  kSlotGetRec = 21,
  kSlotGetValue = 22,
  kSlotGetVarLen = 23,
  kSlotGoCold = 24,
  kSlotGoHot = 25,
  kSlotPutRec = 26,
  kSlotPutValue = 27,
  kSlotRecall = 28,
  kSlotRecCount = 29,
  kSlotRecInfo = 30,
  kSlotRecNo = 31,
  kSlotAlias = 33,
  kSlotClose = 34,
  kSlotCreate = 35,
  kSlotInfo = 36,
  kSlotNew = 37,
  kSlotOpen = 38,
  kSlotRelease = 39,
  kSlotStructSize = 40,
  kSlotSysName = 41,
  kSlotDbEval = 42,
  kSlotPack = 43,
  kSlotPackRec = 44,
  kSlotSort = 45,
  kSlotTrans = 46,
  kSlotTransRec = 47,
  kSlotZap = 48,
  kSlotChildEnd = 49,
  kSlotChildStart = 50,
  kSlotChildSync = 51,
  kSlotSyncChildren = 52,
  kSlotClearRel = 53,
  kSlotForceRel = 54,
  kSlotRelArea = 55,
  kSlotRelEval = 56,
  kSlotRelText = 57,
  kSlotSetRel = 58,
  kSlotOrderListAdd = 59,
  kSlotOrderListDelete = 60,
  kSlotOrderListFocus = 61,
  kSlotOrderListRebuild = 62,
  kSlotOrderCondition = 63,
  kSlotOrderCreate = 64,
  kSlotOrdDestroy = 65,
  kSlotOrderInfo = 66,
  kSlotClearFilter = 67,
  kSlotFilterText = 71,
  kSlotSetFilter = 73,
  kSlotCompile = 75,
  kSlotError = 76,
  kSlotEvalBlock = 77,
  kSlotRawLock = 78,
  kSlotLock = 79,
  kSlotUnlock = 80,
  kSlotCloseMemFile = 81,
  kSlotCreateMemFile = 82,
  kSlotGetValueFile = 83,
  kSlotOpenMemFile = 84,
  kSlotPutValueFile = 85,
  kSlotReadDBHeader = 88,
  kSlotWriteDBHeader = 89,
  kSlotExit = 91,
  kMethodCount = 92,
};

// Signature of each slot. Slots not listed are reserved: (area) -> status.
template <uint32_t Slot>
struct MethodSig {
  using Fn = Status (DTX_API*)(WorkArea*);
};

template <class F>
struct Sig {
  using Fn = F;
};
// (area, out flag)
template <> struct MethodSig<kSlotBof> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotEof> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotFound> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotDeleted> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
// movement
template <> struct MethodSig<kSlotGoTo> : Sig<Status (DTX_API*)(WorkArea*, uint32_t)> {};
template <> struct MethodSig<kSlotGoToId> : Sig<Status (DTX_API*)(WorkArea*, const HostValue*)> {};
template <> struct MethodSig<kSlotSeek> : Sig<Status (DTX_API*)(WorkArea*, SeekInfo*)> {};
template <> struct MethodSig<kSlotSkip> : Sig<Status (DTX_API*)(WorkArea*, int32_t)> {};
template <> struct MethodSig<kSlotSkipHidden> : Sig<Status (DTX_API*)(WorkArea*, int32_t)> {};
template <> struct MethodSig<kSlotSkipRaw> : Sig<Status (DTX_API*)(WorkArea*, int32_t)> {};
// fields and records
template <> struct MethodSig<kSlotAddField> : Sig<Status (DTX_API*)(WorkArea*, FieldDefinition*)> {};
template <> struct MethodSig<kSlotAppend> : Sig<Status (DTX_API*)(WorkArea*, uint32_t)> {};  // (area, release other record locks)
template <> struct MethodSig<kSlotCreateFields> : Sig<Status (DTX_API*)(WorkArea*, const FieldDefinition*, uint32_t)> {};
template <> struct MethodSig<kSlotLoadRecord> : Sig<Status (DTX_API*)(WorkArea*, uintptr_t)> {};
template <> struct MethodSig<kSlotFieldCount> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotFieldInfo> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, uint32_t, HostValue*)> {};
template <> struct MethodSig<kSlotFieldName> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, char*)> {};
template <> struct MethodSig<kSlotGetRec> : Sig<Status (DTX_API*)(WorkArea*, uint8_t**)> {};
template <> struct MethodSig<kSlotGetValue> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, ValueItem*)> {};
template <> struct MethodSig<kSlotGetVarLen> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, uint32_t*)> {};
template <> struct MethodSig<kSlotPutRec> : Sig<Status (DTX_API*)(WorkArea*, const uint8_t*)> {};
template <> struct MethodSig<kSlotPutValue> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, const ValueItem*)> {};
template <> struct MethodSig<kSlotRecCount> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotRecInfo> : Sig<Status (DTX_API*)(WorkArea*, HostValue*, uint32_t, HostValue*)> {};
template <> struct MethodSig<kSlotRecNo> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotAlias> : Sig<Status (DTX_API*)(WorkArea*, char*)> {};
// the table
template <> struct MethodSig<kSlotCreate> : Sig<Status (DTX_API*)(WorkArea*, OpenInfo*)> {};
template <> struct MethodSig<kSlotInfo> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, void*)> {};
template <> struct MethodSig<kSlotOpen> : Sig<Status (DTX_API*)(WorkArea*, OpenInfo*)> {};
template <> struct MethodSig<kSlotStructSize> : Sig<Status (DTX_API*)(WorkArea*, uint32_t*)> {};
template <> struct MethodSig<kSlotSysName> : Sig<Status (DTX_API*)(WorkArea*, char*)> {};
template <> struct MethodSig<kSlotSort> : Sig<Status (DTX_API*)(WorkArea*, SortRequest*)> {};
// relations
template <> struct MethodSig<kSlotRelEval> : Sig<Status (DTX_API*)(WorkArea*, RelationInfo*)> {};
template <> struct MethodSig<kSlotSetRel> : Sig<Status (DTX_API*)(WorkArea*, RelationInfo*)> {};
template <> struct MethodSig<kSlotChildSync> : Sig<Status (DTX_API*)(WorkArea*, RelationInfo*)> {};
// orders
template <> struct MethodSig<kSlotOrderListAdd> : Sig<Status (DTX_API*)(WorkArea*, OrderInfo*, const char*)> {};
template <> struct MethodSig<kSlotOrderListDelete> : Sig<Status (DTX_API*)(WorkArea*, OrderInfo*)> {};
template <> struct MethodSig<kSlotOrderListFocus> : Sig<Status (DTX_API*)(WorkArea*, OrderInfo*)> {};
template <> struct MethodSig<kSlotOrderCondition> : Sig<Status (DTX_API*)(WorkArea*, OrderCondInfo*)> {};
template <> struct MethodSig<kSlotOrderCreate> : Sig<Status (DTX_API*)(WorkArea*, OrderCreateInfo*)> {};
template <> struct MethodSig<kSlotOrdDestroy> : Sig<Status (DTX_API*)(WorkArea*, OrderInfo*)> {};
template <> struct MethodSig<kSlotOrderInfo> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, OrderInfo*)> {};
// filters, expressions, errors
template <> struct MethodSig<kSlotSetFilter> : Sig<Status (DTX_API*)(WorkArea*, FilterInfo*)> {};
template <> struct MethodSig<kSlotFilterText> : Sig<Status (DTX_API*)(WorkArea*, char*)> {};
template <> struct MethodSig<kSlotCompile> : Sig<Status (DTX_API*)(WorkArea*, const char*)> {};
template <> struct MethodSig<kSlotError> : Sig<Status (DTX_API*)(WorkArea*, ErrorInfo*, uint32_t)> {};
template <> struct MethodSig<kSlotEvalBlock> : Sig<Status (DTX_API*)(WorkArea*, const HostValue*)> {};
// locks
template <> struct MethodSig<kSlotRawLock> : Sig<Status (DTX_API*)(WorkArea*, uint32_t, uint32_t)> {};
template <> struct MethodSig<kSlotLock> : Sig<Status (DTX_API*)(WorkArea*, LockRequest*)> {};
template <> struct MethodSig<kSlotUnlock> : Sig<Status (DTX_API*)(WorkArea*, uint32_t)> {};
// driver exit: (unloadable flag out), no area
template <> struct MethodSig<kSlotExit> : Sig<Status (DTX_API*)(uint32_t*)> {};

// Calls slot Slot of table with the slot's own signature.
// REQUIRES: table[Slot] is not null.
template <uint32_t Slot, class... Args>
Status CallMethod(const MethodPtr* table, Args... args) {
  auto fn = reinterpret_cast<typename MethodSig<Slot>::Fn>(table[Slot]);
  return fn(args...);
}

// Converts a function of a slot's signature to a table entry.
template <uint32_t Slot>
MethodPtr AsMethod(typename MethodSig<Slot>::Fn fn) {
  return reinterpret_cast<MethodPtr>(fn);
}
