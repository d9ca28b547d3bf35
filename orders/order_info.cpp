// DtxOrderInfo: the answers to the order-information queries (contract in
// orders/order_info.h). Unless a code says otherwise, a query resolves its
// order with DtxFindOrder and, when that fails, answers nothing (status 0).
#include <cstring>

#include "abi/host_services.h"
#include "base/status.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "navigate/key_position.h"
#include "ntxfile/cursor_state.h"
#include "ntxfile/header.h"
#include "ntxfile/index_lock.h"
#include "orders/order_info.h"
#include "orders/designation.h"
#include "orders/order_geometry.h"
#include "orders/scope_setting.h"

namespace {

// Answers order-information queries by filling the caller's OrderInfo and returning a status.
// DtxOrderInfo goes through three stages: codes that need no resolved order, then a table that
// pairs a code with a handler run on the order found, and last the parent's method for codes known
// to neither. The slot valResult is also an input for the scope codes. Key number and key count
// belong to both of the first stages, because the area itself answers them while no order is in
// control.
const char kIndexExtension[] = ".NTX";
constexpr uint32_t kLockKindGate = 2;   // IndLockOffset: the gate byte
constexpr uint32_t kLowBits = 0xFFFF;   // numbers answered in 16 bits

HostValue Integer(uint32_t v) { return HostValue{v, kTypeInteger}; }
// Flags are stored as whole numbers, so a nonzero value is brought to exactly 1 before the host
// sees it.
HostValue Logical(uint32_t f) { return HostValue{f ? 1u : 0u, kTypeLogical}; }
HostValue Text(HostSymbol sym) { return HostValue{RtSymbolValue(sym), kTypeString}; }

// A zero-terminated text field of the order's header page as a string
// value, or the null string when it is empty or the page cannot be had.
HostValue HeaderText(const NtxInfo& order, uint32_t uiOffset) {
  uint8_t* page = PageHold(order.hFile, 0, kPageSize);
  HostValue value{0, kTypeString};
  if (!PageError()) {
    // One zeroed byte more than the field, so a text that fills the whole field still ends in a
    // zero.
    char text[kHeaderExprSize + 1] = {};
    std::memcpy(text, page + uiOffset, kHeaderExprSize);
    if (text[0] != '\0') value.uData = RtStringValue(text);
  }
  // A failed read is answered as the null string and not reported, so the error state is cleared
  // here; the page is dropped on both paths.
  PageClearError(0);
  PageDrop(page);
  return value;
}

// The designated order's number within 1..uiCount, else 0.
uint32_t NumberInRange(WorkArea* area, const OrderInfo& info) {
  const uint32_t k = DtxOrderNumber(area, info.valOrder.uData, info.valOrder.uiType);
  // The result is later used to index the list, so both ends are tested: with three orders, 3
  // stays 3 while 4 becomes 0.
  return k >= 1 && k <= AreaOrderList(area)->uiCount ? k : 0;
}

// The text is read from the file's header page, which ReplaceKeyExpr does not touch, so it can
// differ from the expression the order currently evaluates.
DtxStatus ExpressionText(WorkArea* area, OrderInfo* info, uint32_t uiOffset) {
  const uint32_t k = NumberInRange(area, *info);
  if (k == 0) return -1;
  info->valResult = HeaderText(*AreaOrder(area, k), uiOffset);
  return 0;
}

// Keeps apart two cases that NumberInRange merges: number 0 gives -1, while a number past the end
// of the list gives status 0 and leaves the result untouched. With two orders open, a designation
// that resolves to 3 takes the second path.
DtxStatus BagName(WorkArea* area, OrderInfo* info) {
  const uint32_t k = DtxOrderNumber(area, info->valOrder.uData, info->valOrder.uiType);
  if (k == 0) return -1;
  if (k > AreaOrderList(area)->uiCount) return 0;
  info->valResult = Text(AreaOrder(area, k)->symBagName);
  return 0;
}

// The current record's key value in the order, as its expression gives it.
DtxStatus KeyValue(WorkArea* area, NtxInfo* order, OrderInfo* info) {
  // This goes through the area's own method table and not the parent's, so a string result has
  // already passed the conversion in DtxEvalBlock (orders/rec_info.cpp).
  if (Status status = CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr); status != 0) {
    return status;
  }
  ValueItem& item = area->valResult;
  switch (item.uiType) {
    case kTypeString: {
      char* text = reinterpret_cast<char*>(item.value.uData);
      // These conditions mirror the ones under which DtxEvalBlock converts. Change them together,
      // or text that was never converted would be converted back.
      if (text != nullptr && !area->fNoSeekConvert && RtSeekConvSetting(1, 0, 0)) {
        RtStringConvertBack(text, text, item.uiLen);  // undo the conversion of key strings
      }
      info->valResult = HostValue{text != nullptr ? RtStringValue(text) : 0, kTypeString};
      break;
    }
    case kTypeDouble:
    case kTypeNumeric:
      // A host value holds a number by address: the order keeps it, valid
      // until the order's next current-key query or its close.
      DtxSetKeyValue(order, item.value.dNumber);
      info->valResult = HostValue{reinterpret_cast<uintptr_t>(&order->dKeyValue), item.uiType};
      break;
    case kTypeInteger: info->valResult = HostValue{static_cast<uintptr_t>(item.value.lInteger), kTypeInteger}; break;
    default: info->valResult = HostValue{item.value.uData, item.uiType}; break;
  }
  return 0;
}

// Codes 3 and 26 without a controlling order: the area's own answer (its
// method slot stores a 32-bit number).
template <uint32_t Slot>
DtxStatus AreaNumber(WorkArea* area, OrderInfo* info) {
  uint32_t value = 0;
  if (Status status = CallMethod<Slot>(area->pMethods, area, &value); status != 0) return status;
  info->valResult = Integer(value);
  return 0;
}

DtxStatus KeyNumber(WorkArea* area, uint32_t k, OrderInfo* info) {
  uint32_t value = 0;
  // At end of file there is no current key, so the answer is 0 and the order is not searched.
  if (!area->fEof) {
    if (Status status = DtxKeyNumber(area, k, &value); status != 0) return status;
  }
  info->valResult = Integer(value);
  return 0;
}

DtxStatus KeyCount(WorkArea* area, uint32_t k, OrderInfo* info) {
  uint32_t count = 0;
  if (Status status = DtxKeyCount(area, k, &count); status != 0) return status;
  info->valResult = Integer(count);
  return 0;
}

// One code both sets and reads. A result slot that arrives with a type is taken as the new scope,
// so a caller that only wants to read must pass kTypeNone. The answer is the value the order now
// stores, whose hold still belongs to the order.
DtxStatus Scope(NtxInfo* order, uint32_t uiCode, OrderInfo* info) {
  if (info->valResult.uiType != kTypeNone) DtxSetScope(order, uiCode, info->valResult);
  info->valResult = uiCode == kOrdTopScope ? order->valTopScope : order->valBottomScope;
  return 0;
}

DtxStatus ReplaceKeyExpr(NtxInfo* order, OrderInfo* info) {
  // The order keeps its own hold of the expression it uses.
  HostValue expr = info->valNew;
  // The new hold is taken before the old one is released, so passing in the expression already in
  // use cannot drop its last hold in between.
  RtItemHold(&expr, 1, 1);
  RtItemRelease(&order->valKeyExpr);
  DtxSetKeyExpr(order, expr);
  // The new expression is not examined for being a bare field name; a field number left from the
  // old one could name the wrong field.
  DtxSetKeyField(order, -1);
  DtxForgetKnown(order);  // the cached key was made by the old expression
  info->valResult = Logical(1);
  return 0;
}

// One code answered for a resolved order (k its number).
struct OrderAnswer {
  uint32_t uiCode;
  // Handlers receive the code because one handler may serve two of them, as ScopeAnswer does for
  // the top and bottom scopes.
  DtxStatus (*answer)(WorkArea* area, NtxInfo* order, uint32_t k, uint32_t uiCode, OrderInfo* info);
};

// An answer that is a value of the order alone.
template <HostValue (*Value)(const NtxInfo&)>
DtxStatus Plain(WorkArea*, NtxInfo* order, uint32_t, uint32_t, OrderInfo* info) {
  info->valResult = Value(*order);
  return 0;
}

HostValue NameOf(const NtxInfo& o) { return Text(o.symOrderName); }
HostValue PathOf(const NtxInfo& o) { return Text(o.symFullPath); }
// Widening keeps the sign, so the -1 of a file that is not open equals the -1 that DtxOrderInfo
// gives when it finds no order.
HostValue HandleOf(const NtxInfo& o) { return HostValue{static_cast<uintptr_t>(static_cast<intptr_t>(o.hFile)), kTypeHandle}; }
HostValue DescendOf(const NtxInfo& o) { return Logical(o.fDescend); }
HostValue ConditionalOf(const NtxInfo& o) { return Logical(o.fConditional); }
HostValue KeyTypeOf(const NtxInfo& o) { return Integer(o.uiKeyType & kLowBits); }
HostValue KeyLenOf(const NtxInfo& o) { return Integer(o.uiKeyLen & kLowBits); }
HostValue KeyDecOf(const NtxInfo& o) { return Integer(o.uiKeyDec & kLowBits); }
HostValue MultiReaderOf(const NtxInfo& o) { return Logical(o.fMultiReader); }
HostValue UniqueOf(const NtxInfo& o) { return Logical(o.fUnique); }
HostValue LockOffsetOf(const NtxInfo& o) {
  // With many readers the offset is worked out from lockInfo; the stored ulLockOffset is answered
  // only under the other protocol.
  return Integer(o.fMultiReader ? IndLockOffset(&o.lockInfo, kLockKindReader) : o.ulLockOffset);
}
// The order only selects which setting is read, by its protocol; the counts are not fields of the
// order. Argument 0 asks for the read tries and 1 for the write tries.
HostValue ReadTriesOf(const NtxInfo& o) { return Integer(o.fMultiReader ? GetHPLockTries(0) : GetLockTries(0)); }
HostValue WriteTriesOf(const NtxInfo& o) { return Integer(o.fMultiReader ? GetHPLockTries(1) : GetLockTries(1)); }

DtxStatus GateOffset(WorkArea*, NtxInfo* order, uint32_t, uint32_t, OrderInfo* info) {
  // Without the many-readers protocol the result stays as the caller passed it, and the status is
  // still 0.
  if (order->fMultiReader) info->valResult = Integer(IndLockOffset(&order->lockInfo, kLockKindGate));
  return 0;
}
DtxStatus KeyNumberAnswer(WorkArea* area, NtxInfo*, uint32_t k, uint32_t, OrderInfo* info) {
  return KeyNumber(area, k, info);
}
DtxStatus KeyCountAnswer(WorkArea* area, NtxInfo*, uint32_t k, uint32_t, OrderInfo* info) {
  return KeyCount(area, k, info);
}
DtxStatus KeyValueAnswer(WorkArea* area, NtxInfo* order, uint32_t, uint32_t, OrderInfo* info) {
  return KeyValue(area, order, info);
}
DtxStatus KeyExprAnswer(WorkArea*, NtxInfo* order, uint32_t, uint32_t, OrderInfo* info) {
  return ReplaceKeyExpr(order, info);
}
DtxStatus ScopeAnswer(WorkArea*, NtxInfo* order, uint32_t, uint32_t uiCode, OrderInfo* info) {
  return Scope(order, uiCode, info);
}
DtxStatus ClearScopeAnswer(WorkArea*, NtxInfo* order, uint32_t, uint32_t uiCode, OrderInfo*) {
  DtxClearScope(order, uiCode);
  return 0;
}

// The sequence of rows has no meaning, but a code should appear once, since FindAnswer stops at
// the first match. A row for a code that AnswerWithoutOrder always takes would never be reached.
constexpr OrderAnswer kOrderAnswers[] = {
    {kOrdKeyNumber, KeyNumberAnswer},       {kOrdName, Plain<NameOf>},
    {kOrdFullPath, Plain<PathOf>},          {kOrdFileHandle, Plain<HandleOf>},
    {kOrdDescending, Plain<DescendOf>},     {kOrdConditional, Plain<ConditionalOf>},
    {kOrdKeyType, Plain<KeyTypeOf>},        {kOrdKeyLen, Plain<KeyLenOf>},
    {kOrdKeyCount, KeyCountAnswer},         {kOrdSetKeyExpr, KeyExprAnswer},
    {kOrdKeyDec, Plain<KeyDecOf>},          {kOrdMultiReader, Plain<MultiReaderOf>},
    {kOrdLockOffset, Plain<LockOffsetOf>},  {kOrdKeyValue, KeyValueAnswer},
    {kOrdTopScope, ScopeAnswer},            {kOrdBottomScope, ScopeAnswer},
    {kOrdClearTopScope, ClearScopeAnswer},  {kOrdClearBottomScope, ClearScopeAnswer},
    {kOrdUnique, Plain<UniqueOf>},          {kOrdReadTries, Plain<ReadTriesOf>},
    {kOrdWriteTries, Plain<WriteTriesOf>},  {kOrdGateOffset, GateOffset},
};

const OrderAnswer* FindAnswer(uint32_t uiCode) {
  for (const OrderAnswer& a : kOrderAnswers) {
    if (a.uiCode == uiCode) return &a;
  }
  return nullptr;
}

// The codes that need no resolved order; false for the others.
bool AnswerWithoutOrder(WorkArea* area, uint32_t uiCode, OrderInfo* info, Status* pStatus) {
  const OrderList* list = AreaOrderList(area);
  *pStatus = 0;
  switch (uiCode) {
    case kOrdForText: *pStatus = ExpressionText(area, info, kHeaderForExpr); return true;
    case kOrdKeyText: *pStatus = ExpressionText(area, info, kHeaderKeyExpr); return true;
    case kOrdBagName: *pStatus = BagName(area, info); return true;
    case kOrdNumber:
      info->valResult = Integer(DtxOrderNumber(area, info->valOrder.uData, info->valOrder.uiType));
      return true;
    case kOrdBagExt:
      // The extension is written as characters over the result slot itself, five bytes with the
      // closing zero, and not as a string value. The caller has to read the slot as a text buffer.
      RtStrCopy(reinterpret_cast<char*>(&info->valResult), kIndexExtension);
      return true;
    case kOrdCount:
      // Without a designation this is the number of open orders; with one it tells whether that
      // order exists. With three orders, a designation resolving to 2 gives 1 and one resolving to
      // 5 gives 0.
      info->valResult = Integer(info->valOrder.uiType == kTypeNone ? list->uiCount & kLowBits
                                                                    : (NumberInRange(area, *info) != 0 ? 1u : 0u));
      return true;
    case kOrdKeyNumber:
      // The controlling order decides here, not the designation: with no focus the area's record
      // number is the answer even if valOrder names an order. Otherwise false passes the code on
      // to the table.
      if (list->uiFocus != 0) return false;
      *pStatus = AreaNumber<kSlotRecNo>(area, info);
      return true;
    case kOrdKeyCount:
      if (list->uiFocus != 0) return false;
      *pStatus = AreaNumber<kSlotRecCount>(area, info);
      return true;
    default: return false;
  }
}

}  // namespace

extern "C" Status DtxOrderInfo(WorkArea* area, uint32_t uiCode, OrderInfo* pInfo) {
  Status status = 0;
  if (AnswerWithoutOrder(area, uiCode, pInfo, &status)) return status;
  const OrderAnswer* answer = FindAnswer(uiCode);
  if (answer == nullptr) return CallMethod<kSlotOrderInfo>(SuperTable(area), area, uiCode, pInfo);
  NtxInfo* order = nullptr;
  uint32_t k = 0;
  if (!DtxFindOrder(area, pInfo->valOrder.uData, pInfo->valOrder.uiType, &order, &k)) {
    // The handle query still gets an answer when no order is found, so a leftover value in the
    // slot is not taken for an open file.
    if (uiCode == kOrdFileHandle) pInfo->valResult = HostValue{static_cast<uintptr_t>(-1), kTypeHandle};
    return 0;
  }
  return answer->answer(area, order, k, uiCode, pInfo);
}
