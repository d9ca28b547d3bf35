// Field values of the current record as host values (GetValue, PutValue)
// and the field descriptions (FieldCount, FieldInfo, FieldName).
//
// Value kinds by field type:
//   C (and a raw field of a lenient open)  tag 7, the field's full width
//   N, F   tag 3 (kTypeDouble) with the field's width and decimals; puts take tags 1, 3, 12
//   D      tag 2, the day number (0 = blank), length 8
//   L      tag 8, 0 or 1 (an unset logical reads as 0), length 1
//   M      tag 7, the memo text
// A value of another kind, or one the field cannot hold (too long, too
// wide), is an error; nothing is cut. GetValue's text stays valid until the
// next GetValue of the area.
#include <cstring>
#include <string>

#include "abi/host_services.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

std::string FieldLabel(const DbfField& field, uint32_t uiField) {
  return "field " + field.name + " (" + std::to_string(uiField) + ")";
}

HostStatus WrongKind(WorkArea* area, uint32_t uiField, const char* wanted) {
  const DbfField& field = StateOf(area)->table.Fields()[uiField - 1];
  return RaiseError(area, kGenDataType, kTdSubValueType, "PutValue",
                    FieldLabel(field, uiField) + " of type " + field.cType + " needs " + wanted);
}

void SetText(ValueItem* pItem, std::string& text) {
  *pItem = ValueItem{};
  pItem->uiType = kTypeString;
  pItem->uiLen = static_cast<uint32_t>(text.size());
  pItem->value.uData = reinterpret_cast<uintptr_t>(text.data());
}

// The typed read of field i (0-based) into *pItem.
uint32_t ReadField(TableArea* state, uint32_t i, ValueItem* pItem) {
  DbfTable& table = state->table;
  const DbfField& field = table.Fields()[i];
  uint32_t rc = 0;
  switch (field.cType) {
    case 'N':
    case 'F': {
      double d = 0;
      rc = table.GetNumber(i, &d);
      if (rc != 0) return rc;
      *pItem = ValueItem{};
      pItem->uiType = kTypeDouble;
      pItem->uiLen = field.uiLen;
      pItem->uiDec = field.uiDec;
      pItem->value.dNumber = d;
      return 0;
    }
    case 'D': {
      uint32_t day = 0;
      rc = table.GetDate(i, &day);
      if (rc != 0) return rc;
      *pItem = ValueItem{};
      pItem->uiType = kTypeDate;
      pItem->uiLen = 8;
      pItem->value.uData = day;
      return 0;
    }
    case 'L': {
      DbfLogical b = DbfLogical::kUnset;
      rc = table.GetLogical(i, &b);
      if (rc != 0) return rc;
      *pItem = ValueItem{};
      pItem->uiType = kTypeLogical;
      pItem->uiLen = 1;
      pItem->value.uData = b == DbfLogical::kTrue ? 1 : 0;
      return 0;
    }
    case 'M':
      rc = table.GetMemo(i, &state->valueText);
      if (rc == 0) SetText(pItem, state->valueText);
      return rc;
    default: {
      std::string_view text;
      rc = table.GetText(i, &text);
      if (rc != 0) return rc;
      state->valueText.assign(text);
      SetText(pItem, state->valueText);
      return 0;
    }
  }
}

// Checks the kind of *pItem against field uiField (1-based); raises on a mismatch.
HostStatus CheckKind(WorkArea* area, uint32_t uiField, const ValueItem& item) {
  const DbfField& field = StateOf(area)->table.Fields()[uiField - 1];
  switch (field.cType) {
    case 'N':
    case 'F':
      return IsNumberType(item.uiType) ? HostStatus{} : WrongKind(area, uiField, "a number");
    case 'D':
      return item.uiType == kTypeDate ? HostStatus{} : WrongKind(area, uiField, "a date");
    case 'L':
      return item.uiType == kTypeLogical ? HostStatus{} : WrongKind(area, uiField, "a logical value");
    default:
      if (!IsStringType(item.uiType)) return WrongKind(area, uiField, "a string");
      if (item.uiLen > 0 && ItemText(item) == nullptr) return WrongKind(area, uiField, "a string with text");
      return 0;
  }
}

double NumberOf(const ValueItem& item) {
  return item.uiType == kTypeInteger ? static_cast<double>(item.value.lInteger) : item.value.dNumber;
}

// The typed write of *pItem into field i (0-based). REQUIRES: CheckKind passed.
uint32_t WriteField(DbfTable& table, uint32_t i, const ValueItem& item) {
  const DbfField& field = table.Fields()[i];
  switch (field.cType) {
    case 'N':
    case 'F':
      return table.PutNumber(i, NumberOf(item));
    case 'D':
      return table.PutDate(i, static_cast<uint32_t>(item.value.uData));
    case 'L':
      return table.PutLogical(i, item.value.uData != 0 ? DbfLogical::kTrue : DbfLogical::kFalse);
    case 'M':
      return table.PutMemo(i, std::string_view(ItemText(item) == nullptr ? "" : ItemText(item), item.uiLen));
    default:
      return table.PutText(i, std::string_view(ItemText(item) == nullptr ? "" : ItemText(item), item.uiLen));
  }
}

}  // namespace

Status GetValue(WorkArea* area, uint32_t uiField, ValueItem* pItem) {
  if (Status st = RequireField(area, uiField, "GetValue"); st != 0) return st;
  TableArea* state = StateOf(area);
  return TableCall(area, [&] { return ReadField(state, uiField - 1, pItem); });
}

Status PutValue(WorkArea* area, uint32_t uiField, const ValueItem* pItem) {
  if (Status st = RequireField(area, uiField, "PutValue"); st != 0) return st;
  if (Status st = CheckKind(area, uiField, *pItem); st != 0) return st;
  if (Status st = EnsureHot(area); st != 0) return st;
  DbfTable& table = StateOf(area)->table;
  const Status st = TableCall(area, [&] { return WriteField(table, uiField - 1, *pItem); });
  if (st != 0) SyncAbandonedChange(area);  // a memo that could not be written
  return st;
}

Status FieldCount(WorkArea* area, uint32_t* pOut) {
  *pOut = area->uiFieldCount;
  return 0;
}

Status FieldInfo(WorkArea* area, uint32_t uiField, uint32_t uiCode, HostValue* pOut) {
  if (Status st = RequireField(area, uiField, "FieldInfo"); st != 0) return st;
  const FieldDesc& desc = area->aFields[uiField - 1];
  switch (uiCode) {
    case kFieldInfoName: *pOut = HostValue{RtSymbolValue(desc.symName), kTypeString}; return 0;
    case kFieldInfoType: *pOut = HostValue{desc.uiType, kTypeInteger}; return 0;
    case kFieldInfoLen: *pOut = HostValue{desc.uiLen, kTypeInteger}; return 0;
    case kFieldInfoDec: *pOut = HostValue{desc.uiDec, kTypeInteger}; return 0;
    case kFieldInfoDbfType: *pOut = HostValue{desc.bDbfType, kTypeInteger}; return 0;
    default: return kStatusUnknownCode;
  }
}

Status FieldName(WorkArea* area, uint32_t uiField, char* szBuffer) {
  if (Status st = RequireField(area, uiField, "FieldName"); st != 0) return st;
  const std::string& name = StateOf(area)->table.Fields()[uiField - 1].name;
  const size_t n = name.size() < kFieldNameBufferSize - 1 ? name.size() : kFieldNameBufferSize - 1;
  std::memcpy(szBuffer, name.data(), n);
  szBuffer[n] = '\0';
  return 0;
}

}  // namespace quoril::table
