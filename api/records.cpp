// The current record of a quoril::Table: reading and writing field values,
// Append, Delete, Recall, Commit and Flush, and the record lock that a
// change of a shared table takes for its duration (see quoril.h).
//
// Blank values: the table driver reads a blank number and an unset logical
// as 0 and false, so Get looks at the field's bytes in the record buffer to
// report them as kNull. A number of asterisks (the overflow mark, which some
// programs write for a null number) is kNull too, with overflowMark set; Get
// answers it from the bytes without asking the driver, which takes it for
// damage. A null Put of a number or logical blanks the field
// through the runtime (host/facade_areas.h) after the area's GoHot, as
// PutValue would (the index driver remembers the record's old keys there).
#include <algorithm>
#include <new>

#include "api/decimal.h"
#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"
#include "host/facade_errors.h"

using namespace quoril::host;

namespace quoril {

namespace {

// True when the bytes of field i of the current record are those of a blank
// number (blanks or zeros) or an unset logical (a blank or '?').
bool IsBlankField(const WorkArea* area, uint32_t i) {
  const FieldDesc& desc = area->aFields[i];
  const auto* bytes = area->pRecordBuffer + area->aFieldOffsets[i];
  const auto* end = bytes + desc.uiLen;
  switch (desc.bDbfType) {
    case 'N':
    case 'F':
      return std::all_of(bytes, end, [](uint8_t b) { return b == ' ' || b == 0; });
    case 'L':
      return desc.uiLen == 1 && (bytes[0] == ' ' || bytes[0] == '?');
    default:
      return false;
  }
}

// True when field i of the current record is numeric and holds the
// overflow mark: asterisks, perhaps with blanks around them.
bool HoldsOverflowMark(const WorkArea* area, uint32_t i) {
  const FieldDesc& desc = area->aFields[i];
  if (desc.bDbfType != 'N' && desc.bDbfType != 'F') return false;
  const auto* bytes = area->pRecordBuffer + area->aFieldOffsets[i];
  return IsOverflowMark(std::string_view(reinterpret_cast<const char*>(bytes), desc.uiLen));
}

bool IsNumericField(const WorkArea* area, uint32_t i) {
  return area->aFields[i].bDbfType == 'N' || area->aFields[i].bDbfType == 'F';
}

// The stored digits of numeric field i, as Value::decimal gives them; ""
// when the bytes are no decimal.
std::string StoredDecimal(const WorkArea* area, uint32_t i) {
  const auto* bytes = reinterpret_cast<const char*>(area->pRecordBuffer + area->aFieldOffsets[i]);
  std::string_view raw(bytes, area->aFields[i].uiLen);
  raw.remove_prefix(std::min(raw.find_first_not_of(' '), raw.size()));
  raw.remove_suffix(raw.size() - std::min(raw.find_last_not_of(' ') + 1, raw.size()));
  return detail::NormalDecimal(raw);
}

// "N 10.2": a numeric field's shape, as messages show it.
std::string Shape(const FieldDesc& desc) {
  std::string shape = std::string(1, static_cast<char>(desc.bDbfType)) + " " + std::to_string(desc.uiLen);
  if (desc.uiDec != 0) shape += "." + std::to_string(desc.uiDec);
  return shape;
}

// True when every byte of text is ASCII, which every code page holds as
// the same bytes: its conversion from UTF-8 is the text itself.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool RecordNeedsLock(WorkArea* area) {
  if (!area->fSharedOpen || !area->fPositioned) return false;
  HostValue current{0, kTypeNone};
  HostValue locked{0, kTypeNone};
  if (CallMethod<kSlotRecInfo>(area->pMethods, area, &current, kRecInfoLocked, &locked) != 0) {
    return false;  // the change itself reports what is wrong
  }
  return locked.uData == 0;
}

}  // namespace

// Holds the lock of the current record for one change of a shared table
// when the caller holds none; does nothing otherwise. Finish commits the
// record and releases the lock; a failed commit keeps the lock (a commit
// refused for a lock or a key has dropped the change: the caller makes it
// again). Without Finish (the change failed), the destructor commits and
// unlocks, ignoring what fails there.
class Table::ChangeLock {
 public:
  ChangeLock(Table& table, std::string_view operation) : table_(table) {
    WorkArea* area = table_.Area();
    if (!RecordNeedsLock(area)) return;
    const uint32_t recNo = area->ulRecNo;
    if (!table_.TakeLock(kLockRecord, recNo, operation)) {
      throw Error(kGenLock, kTableSubLockRecord, 0, table_.path_, std::string(operation),
                  "record " + std::to_string(recNo) + " is locked by another process");
    }
    recNo_ = recNo;
  }
  ~ChangeLock() {
    if (recNo_ == 0) return;
    WorkArea* area = table_.Area();
    if (CallMethod<kSlotGoCold>(area->pMethods, area) == 0) {
      // The record is written (GoCold); a destructor cannot report a failed unlock.
      (void)CallMethod<kSlotUnlock>(area->pMethods, area, recNo_);
    }
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

  void Finish(std::string_view operation) {
    if (recNo_ == 0) return;
    WorkArea* area = table_.Area();
    table_.Check(CallMethod<kSlotGoCold>(area->pMethods, area), operation);
    const uint32_t recNo = recNo_;
    recNo_ = 0;
    table_.Check(CallMethod<kSlotUnlock>(area->pMethods, area, recNo), operation);
  }

 private:
  Table& table_;
  uint32_t recNo_ = 0;  // the record locked for the change, 0 = none
};

Value Table::Get(int field) const try {
  WorkArea* area = OpenArea("Get");
  const auto number = static_cast<uint32_t>(field) + 1;
  const bool known = field >= 0 && number <= area->uiFieldCount && area->pRecordBuffer != nullptr;
  if (known && HoldsOverflowMark(area, number - 1)) {
    Value null;
    null.length = area->aFields[number - 1].uiLen;
    null.decimals = area->aFields[number - 1].uiDec;
    null.overflowMark = true;
    return null;
  }
  ValueItem item{};
  Check(CallMethod<kSlotGetValue>(area->pMethods, area, number, &item), "Get");
  Value value = detail::ValueOfItem(item);
  if (value.kind == Value::Kind::kText && area->aFields[number - 1].bDbfType == 'C') {
    value.text.erase(value.text.find_last_not_of(' ') + 1);
  }
  if (value.kind == Value::Kind::kText) value.text = TextOut(std::move(value.text));
  if (IsBlankField(area, number - 1)) {
    Value blank;
    blank.length = value.length;
    blank.decimals = value.decimals;
    return blank;
  }
  return value;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Get");
}

Value Table::GetDecimal(int field) const try {
  Value value = Get(field);  // refuses a closed table and an unknown field
  const auto i = static_cast<uint32_t>(field);
  if (!IsNumericField(Area(), i)) {
    throw Error(kGenDataType, detail::SubCodeOf(ApiSubCode::kDecimal), 0, path_, "GetDecimal",
                std::string(FieldOf(Area(), i).name) + " is not an N or F field");
  }
  if (value.kind == Value::Kind::kNumber) value.decimal = StoredDecimal(Area(), i);
  return value;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("GetDecimal");
}

Value Table::GetDecimal(std::string_view field) const try {
  return GetDecimal(static_cast<int>(FieldNumber(field, "GetDecimal")) - 1);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("GetDecimal");
}

Value Table::Get(std::string_view field) const try {
  return Get(static_cast<int>(FieldNumber(field, "Get")) - 1);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Get");
}

std::string Table::RawText(int field) const try {
  WorkArea* area = OpenArea("RawText");
  const auto number = static_cast<uint32_t>(field) + 1;
  if (field < 0 || number > area->uiFieldCount) {
    throw Error(kGenArgument, kTdSubBadField, 0, path_, "RawText",
                "field number " + std::to_string(number) + " is not between 1 and " +
                    std::to_string(area->uiFieldCount));
  }
  if (area->pRecordBuffer == nullptr) return "";
  const char* bytes = reinterpret_cast<const char*>(area->pRecordBuffer + area->aFieldOffsets[number - 1]);
  return TextOut(std::string(bytes, area->aFields[number - 1].uiLen));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("RawText");
}

std::string Table::RawText(std::string_view field) const try {
  return RawText(static_cast<int>(FieldNumber(field, "RawText")) - 1);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("RawText");
}

void Table::PutBlank(uint32_t number) {
  WorkArea* area = Area();
  if (number < 1 || number > area->uiFieldCount) {
    throw Error(kGenArgument, kTdSubBadField, 0, path_, "Put",
                "field number " + std::to_string(number) + " is not between 1 and " +
                    std::to_string(area->uiFieldCount));
  }
  const char type = static_cast<char>(area->aFields[number - 1].bDbfType);
  const std::string empty;
  ValueItem item{};
  switch (type) {
    case 'D':
      item = detail::ItemOfValue(Value::Date(0));
      break;
    case 'N':
    case 'F':
    case 'L': {
      if (!area->fHotBuffer) Check(CallMethod<kSlotGoHot>(area->pMethods, area), "Put");
      if (PutFieldBlank(area, number - 1) != 0) throw detail::ErrorOf(TableFailureOf(area), "Put");
      return;
    }
    default:
      item = detail::TextItem(empty);
      break;
  }
  Check(CallMethod<kSlotPutValue>(area->pMethods, area, number, &item), "Put");
}

// Writes the digits of a decimal into numeric field number as they are,
// after the area's GoHot as PutValue would; refused when the field cannot
// hold them exactly.
void Table::PutDecimal(uint32_t number, const Value& value) {
  WorkArea* area = Area();
  const FieldDesc& desc = area->aFields[number - 1];
  const std::string name(FieldOf(area, number - 1).name);
  std::string text;
  switch (detail::LayOutDecimal(value.decimal, desc.uiLen, desc.uiDec, &text)) {
    case detail::DecimalFit::kTooManyDecimals:
      throw Error(kGenDataType, detail::SubCodeOf(ApiSubCode::kDecimal), 0, path_, "Put",
                  name + ": " + value.decimal + " has more decimals than the field (" + Shape(desc) + ")");
    case detail::DecimalFit::kTooWide:
      throw Error(kGenDataWidth, detail::SubCodeOf(ApiSubCode::kDecimal), 0, path_, "Put",
                  name + ": " + value.decimal + " is wider than the field (" + Shape(desc) + ")");
    case detail::DecimalFit::kFits:
      break;
  }
  if (!area->fHotBuffer) Check(CallMethod<kSlotGoHot>(area->pMethods, area), "Put");
  if (PutFieldText(area, number - 1, text) != 0) throw detail::ErrorOf(TableFailureOf(area), "Put");
}

void Table::Put(int field, const Value& value) try {
  WorkArea* area = OpenArea("Put");
  const auto number = static_cast<uint32_t>(field) + 1;
  const bool known = number >= 1 && number <= area->uiFieldCount;
  // Converted before anything changes: a refused text leaves the record as it was.
  const bool convert = utf8_ && value.kind == Value::Kind::kText && !IsAscii(value.text);
  std::string converted;
  if (convert) {
    converted = TextIn(value.text, known ? FieldOf(area, number - 1).name : std::string_view("Put"));
  }
  const bool decimal =
      value.kind == Value::Kind::kNumber && !value.decimal.empty() && known && IsNumericField(area, number - 1);
  ChangeLock lock(*this, "Put");
  if (value.kind == Value::Kind::kNull) {
    PutBlank(number);
  } else if (decimal) {
    PutDecimal(number, value);
  } else {
    // The item addresses the caller's text (or its conversion): no copy.
    const ValueItem item = convert ? detail::TextItem(converted) : detail::ItemOfValue(value);
    Check(CallMethod<kSlotPutValue>(area->pMethods, area, number, &item), "Put");
  }
  lock.Finish("Put");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Put");
}

void Table::Put(std::string_view field, const Value& value) try {
  Put(static_cast<int>(FieldNumber(field, "Put")) - 1, value);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Put");
}

bool Table::Deleted() const try {
  WorkArea* area = OpenArea("Deleted");
  uint32_t flag = 0;
  Check(CallMethod<kSlotDeleted>(area->pMethods, area, &flag), "Deleted");
  return flag != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Deleted");
}

void Table::Append() try {
  WorkArea* area = OpenArea("Append");
  constexpr uint32_t kKeepOtherLocks = 0;
  Check(CallMethod<kSlotAppend>(area->pMethods, area, kKeepOtherLocks), "Append");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Append");
}

void Table::Delete() try {
  WorkArea* area = OpenArea("Delete");
  ChangeLock lock(*this, "Delete");
  Check(CallMethod<kSlotDeleteRec>(area->pMethods, area), "Delete");
  lock.Finish("Delete");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Delete");
}

void Table::Recall() try {
  WorkArea* area = OpenArea("Recall");
  ChangeLock lock(*this, "Recall");
  Check(CallMethod<kSlotRecall>(area->pMethods, area), "Recall");
  lock.Finish("Recall");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Recall");
}

void Table::Commit() try {
  WorkArea* area = OpenArea("Commit");
  Check(CallMethod<kSlotGoCold>(area->pMethods, area), "Commit");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Commit");
}

void Table::Flush() try {
  WorkArea* area = OpenArea("Flush");
  Check(CallMethod<kSlotFlush>(area->pMethods, area), "Flush");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Flush");
}

}  // namespace quoril
