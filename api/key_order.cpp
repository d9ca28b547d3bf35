// Moving a table in the key order of its controlling index: seeks, scopes,
// key numbers and counts, and the range loop of InOrder. Seeks go through
// the area's Seek method (slot 7); scopes, key numbers and counts through
// the order-information queries (slot 66), so the index driver does the
// work and the parent table positions the area.
//
// A seek or scope value must be of the key's kind; text is converted as Put
// converts it. The value item handed to the driver addresses storage that
// lives for the call.
//
// Every step of a walk in key order is bounded, but a damaged tree whose
// pages share their children leads a whole walk through the same keys again
// and again. So a range loop in key order counts the records it stands on
// and stops with an Error once it has met more than the index file's pages
// can hold: a sound walk never gets there.
#include <filesystem>
#include <system_error>

#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "api/table_access.h"
#include "host/facade_values.h"
#include "ntxfile/page.h"

using namespace quoril::host;

namespace quoril {

namespace {

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kText: return "text";
    case Value::Kind::kNumber: return "a number";
    case Value::Kind::kDate: return "a date";
    case Value::Kind::kLogical: return "a logical value";
    case Value::Kind::kNull: break;
  }
  return "no value";
}

// The kind of value a key of the host type keyType is built from.
Value::Kind KindOfKey(uint32_t keyType) {
  switch (keyType) {
    case kTypeInteger:
    case kTypeDouble:
    case kTypeNumeric: return Value::Kind::kNumber;
    case kTypeDate: return Value::Kind::kDate;
    case kTypeLogical: return Value::Kind::kLogical;
    default: return Value::Kind::kText;
  }
}

// A scope value as the order-information query takes it. A number is a
// boxed double that the caller releases (RtItemRelease) after the query.
HostValue HostValueOf(const ValueItem& item) {
  switch (item.uiType) {
    case kTypeDouble: return BoxedDouble(item.value.dNumber);
    default: return HostValue{item.value.uData, item.uiType};
  }
}

// The pages that a u32 page offset reaches.
constexpr uint64_t kPagesOffsetsReach = (uint64_t{1} << 32) / kPageSize;

// The most keys one page of an index of key length keyLen holds, plus one:
// the entries with their offset words that fit beside the count word. A
// header's maximum keys is at most one less (an open refuses a geometry that
// does not fit a page), so no sound page holds as many.
uint64_t KeysPerPageBound(uint64_t keyLen) {
  return (kPageSize - kPageOffsetTable) / (keyLen + kEntryOverhead + kOffsetWordSize);
}

// The pages of the file at path, a partial page at its end counted whole;
// when its length cannot be had, every page an offset reaches.
uint64_t PagesOfFile(const std::string& path) {
  std::error_code error;
  const uintmax_t length = std::filesystem::file_size(path, error);
  if (error) return kPagesOffsetsReach;
  return (length + kPageSize - 1) / kPageSize;
}

}  // namespace

uint64_t Table::KeysIndexCanHold() const {
  const uint32_t focus = Controlling();
  if (focus == 0) return 0;
  const HostValue keyLen = detail::AskOrder(Area(), detail::kQueryKeyLength, HostValue{0, kTypeNone}, "InOrder");
  return PagesOfFile(IndexFiles()[focus - 1]) * KeysPerPageBound(keyLen.uData);
}

namespace detail {

ValueItem TableAccess::KeyItem(const Table& table, const Value& value, std::string_view operation,
                               std::string* pStorage) {
  table.RequireIndex(operation);
  const HostValue keyType =
      detail::AskOrder(table.Area(), detail::kQueryKeyType, HostValue{0, kTypeNone}, operation);
  const Value::Kind wanted = KindOfKey(static_cast<uint32_t>(keyType.uData));
  if (value.kind != wanted) {
    throw Error(kGenDataType, detail::SubCodeOf(ApiSubCode::kKeyKind), 0, table.path_, std::string(operation),
                std::string("the key is ") + KindName(wanted) + ", not " + KindName(value.kind));
  }
  Value converted = value;
  if (value.kind == Value::Kind::kText) converted.text = table.TextIn(value.text, operation);
  return detail::ItemOfValue(converted, pStorage);
}

}  // namespace detail

bool Table::Seek(const Value& value, bool soft, bool last) { return Seek(value, SeekOptions{soft, last}); }

bool Table::Seek(const Value& value, SeekOptions options) try {
  WorkArea* area = OpenArea("Seek");
  std::string storage;
  ValueItem item = detail::TableAccess::KeyItem(*this, value, "Seek", &storage);
  SeekInfo info{&item, options.soft ? 1u : 0u, options.last ? 1u : 0u};
  Check(CallMethod<kSlotSeek>(area->pMethods, area, &info), "Seek");
  return area->fFound != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Seek");
}

bool Table::Found() const try {
  WorkArea* area = OpenArea("Found");
  uint32_t flag = 0;
  Check(CallMethod<kSlotFound>(area->pMethods, area, &flag), "Found");
  return flag != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Found");
}

void Table::SetScope(const Value& top, const Value& bottom) try {
  WorkArea* area = OpenArea("SetScope");
  RequireIndex("SetScope");
  const struct {
    const Value& value;
    uint32_t set, clear;
  } sides[] = {{top, detail::kQueryTopScope, detail::kQueryClearTopScope},
               {bottom, detail::kQueryBottomScope, detail::kQueryClearBottomScope}};
  // Both values are checked before either side changes.
  std::string storage[2];
  ValueItem items[2] = {};
  for (int i = 0; i < 2; ++i) {
    if (sides[i].value.kind == Value::Kind::kNull) continue;
    items[i] = detail::TableAccess::KeyItem(*this, sides[i].value, "SetScope", &storage[i]);
  }
  const HostValue controlling{0, kTypeNone};
  for (int i = 0; i < 2; ++i) {
    if (sides[i].value.kind == Value::Kind::kNull) {
      // The answer is the scope replaced, not wanted here; a failure throws.
      (void)detail::AskOrder(area, sides[i].clear, controlling, "SetScope");
      continue;
    }
    HostValue input = HostValueOf(items[i]);
    try {
      // The answer is the scope replaced, not wanted here; a failure throws.
      (void)detail::AskOrder(area, sides[i].set, controlling, "SetScope", input);
    } catch (const Error&) {
      RtItemRelease(&input);
      throw;
    }
    RtItemRelease(&input);
  }
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetScope");
}

void Table::ClearScope() { SetScope(Value{}, Value{}); }

uint32_t Table::KeyCount() try {
  WorkArea* area = OpenArea("KeyCount");
  const HostValue count = detail::AskOrder(area, detail::kQueryKeyCount, HostValue{0, kTypeNone}, "KeyCount");
  return static_cast<uint32_t>(count.uData);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("KeyCount");
}

uint32_t Table::KeyNumber() try {
  WorkArea* area = OpenArea("KeyNumber");
  const HostValue number =
      detail::AskOrder(area, detail::kQueryKeyNumber, HostValue{0, kTypeNone}, "KeyNumber");
  return static_cast<uint32_t>(number.uData);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("KeyNumber");
}

Table::RecordRange Table::InOrder(bool reverse) try {
  (void)OpenArea("InOrder");  // only its check that the table is open
  return RecordRange(*this, reverse);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("InOrder");
}

Table::RecordRange::Iterator Table::RecordRange::begin() try {
  if (reverse_) {
    table_.GoBottom();
  } else {
    table_.GoTop();
  }
  Iterator it(&table_, reverse_);
  it.limit_ = table_.KeysIndexCanHold();
  it.EndWhenOff();
  it.CountRecord();
  return it;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("begin");
}

Table::RecordRange::Iterator& Table::RecordRange::Iterator::operator++() try {
  table_->Skip(reverse_ ? -1 : 1);
  EndWhenOff();
  CountRecord();
  return *this;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("InOrder");
}

// A backward skip past the first record stays on it with Bof set.
void Table::RecordRange::Iterator::EndWhenOff() {
  if (table_->Eof() || (reverse_ && table_->Bof())) table_ = nullptr;
}

// The limit is taken again before it ends the walk: a program that shares
// the file may have grown it since the walk began.
void Table::RecordRange::Iterator::CountRecord() {
  if (table_ == nullptr || limit_ == 0 || ++met_ <= limit_) return;
  limit_ = table_->KeysIndexCanHold();
  if (limit_ == 0 || met_ <= limit_) return;
  const std::string index = table_->IndexFiles()[table_->Controlling() - 1];
  throw Error(kGenCorruption, detail::SubCodeOf(ApiSubCode::kWalkTooLong), 0, index, "InOrder",
              "the index's tree is damaged: a walk in key order met more keys than its " +
                  std::to_string(PagesOfFile(index)) + " pages can hold; run quoril check " + table_->path_ +
                  " " + index + ", then quoril reindex " + table_->path_ + " " + index);
}

}  // namespace quoril
