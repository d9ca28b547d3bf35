// The table pass of the index check (index_keys.h).
#include "api/index_keys.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "abi/coding.h"
#include "abi/number_key.h"
#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/sort.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "api/read_only_file.h"
#include "api/table_access.h"
#include "host/facade_areas.h"
#include "host/facade_check.h"
#include "host/facade_errors.h"
#include "host/runtime_facade.h"

namespace quoril::detail {

namespace {

constexpr uint32_t kBlockBytes = 1u << 20;    // bytes of records read at once
// An order's keyLen must not exceed this, since pair_ is sized as this many bytes plus four for
// the record number.
constexpr uint32_t kKeyBufferSize = 256;      // the driver's key buffer
constexpr uint64_t kProgressEvery = 65536;    // records between progress calls

// A compiled expression of the work area, held until it goes out of scope.
class AreaCompiled {
 public:
  // The compile leaves its result in area->valCompiled, so code_ takes it at once and holds it for
  // as long as the object lives. If Check throws, the destructor does not run, so an item that was
  // never held is not released.
  AreaCompiled(WorkArea* area, const std::string& text) {
    BeginCall();
    Check(CallMethod<kSlotCompile>(area->pMethods, area, text.c_str()), "check");
    code_ = area->valCompiled;
    RtItemHold(&code_, 1, 1);
  }
  ~AreaCompiled() { RtItemRelease(&code_); }
  // A copy would release the same held item a second time.
  AreaCompiled(const AreaCompiled&) = delete;
  AreaCompiled& operator=(const AreaCompiled&) = delete;
  const HostValue& Code() const { return code_; }

 private:
  HostValue code_{};
};

// Stops at the first zero byte or at limit and writes no terminator, so out must already be
// zeroed: "AB" for a key of 5 leaves three zero bytes after it. A null text leaves out as it was.
void CopyText(const char* text, size_t limit, uint8_t* out) {
  if (text != nullptr) std::memcpy(out, text, strnlen(text, limit));
}

ValueItem IntegerItem(uint32_t v) {
  ValueItem item{};
  item.uiType = kTypeInteger;
  item.value.lInteger = v;
  return item;
}

// The key bytes (order.keyLen of them, into out) the driver files a value
// under; false when the value is not of the order's kind of key.
bool KeyBytes(const ValueItem& item, const KeyedOrder& order, uint8_t* out) {
  // Zeroed for each value, which supplies the fill after a short text. The extra byte stays zero
  // when a copy capped at kKeyBufferSize fills the rest.
  uint8_t key[kKeyBufferSize + 1] = {};
  const uint32_t type = item.uiType;
  switch (order.keyType) {
    case 'C':
      if (!IsStringType(type)) return false;
      CopyText(ItemText(item), std::min(item.uiLen, order.keyLen), key);
      break;
    case 'N': {
      if (!IsNumberType(type)) return false;
      // The text is made in the key's own width and decimals first, because MakeNumberKey then
      // rewrites those bytes in place into the form that sorts.
      const ValueItem width = IntegerItem(order.keyLen), decimals = IntegerItem(order.keyDec);
      CopyText(__Str(&item, &width, &decimals), kKeyBufferSize, key);
      MakeNumberKey(key, std::min(order.keyLen, kKeyBufferSize), order.keyDec);
      break;
    }
    case 'D':
      if (type != kTypeDate) return false;
      CopyText(RtDateString(static_cast<uint32_t>(item.value.uData)), kKeyBufferSize, key);
      break;
    case 'L':
      if (type != kTypeLogical) return false;
      key[0] = item.value.uData != 0 ? 'T' : 'F';
      break;
    default: return false;
  }
  // Copies the zero fill too, so nothing of the previous record's key stays behind in the caller's
  // reused buffer.
  std::memcpy(out, key, std::min(order.keyLen, kKeyBufferSize));
  return true;
}

const char* KeyKindWords(char keyType) {
  switch (keyType) {
    case 'N': return "a number";
    case 'D': return "a date";
    case 'L': return "a logical value";
    default: return "text";
  }
}

std::string RecordWords(uint32_t recNo, const std::string& what) {
  return "record " + std::to_string(recNo) + ": " + what;
}

// How one order's expressions are evaluated.
struct OrderPlan {
  int32_t key = -1;  // program numbers of the held-record view; -1: through the area
  int32_t condition = -1;
  bool fHeld = false;  // both evaluate on held records
  std::optional<AreaCompiled> areaKey, areaCondition;
};

// Plan settles once per order how its expressions are evaluated. Run then reads the table in
// blocks, Visit takes one record through all orders, and VisitFor turns it into a sort pair and a
// state for one order. An expression that fails is reported for its record and the pass goes on; a
// sort that refuses a pair ends it.
class TablePass {
 public:
  TablePass(Table& table, uint32_t count, std::vector<KeyedOrder>& orders)
      : table_(table),
        area_(AreaOf(table)),
        dbf_(host::TableOf(area_)),
        count_(count),
        orders_(orders),
        view_(dbf_),
        plans_(orders.size()),
        pair_(kKeyBufferSize + 4),
        fConvert_(area_->fNoSeekConvert == 0 && RtSeekConvSetting(1, 0, 0) != 0) {
    for (size_t i = 0; i < orders_.size(); ++i) Plan(i);
  }

  void Run(const std::function<void(uint64_t)>& progress) {
    const uint32_t recordSize = host::RecordSizeOf(area_);
    // Whole records only, and at least one even when a record is larger than the block: records of
    // 100 bytes give 10485 per block.
    const uint32_t perBlock = std::max<uint32_t>(1, kBlockBytes / std::max<uint32_t>(1, recordSize));
    std::vector<uint8_t> block(size_t{perBlock} * recordSize);
    const ReadOnlyFile file(table_.Path(), "check");
    // The counter has 64 bits so that adding perBlock cannot wrap round when count_ is near the
    // 32-bit limit.
    for (uint64_t first = 1; first <= count_; first += perBlock) {
      // The last block may be shorter: with 25000 records and 10485 per block, the third starts at
      // record 20971 and holds 4030.
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(perBlock, count_ - first + 1));
      const uint64_t at = host::HeaderSizeOf(area_) + (first - 1) * recordSize;
      const bool held = file.Read(at, block.data(), size_t{n} * recordSize);
      for (uint32_t i = 0; i < n; ++i) {
        Visit(static_cast<uint32_t>(first + i), held ? block.data() + size_t{i} * recordSize : nullptr);
      }
      const uint64_t done = first - 1 + n;
      // Called when a block passes a multiple of kProgressEvery, at most once per block, so done
      // is seldom a round number: a block from 62910 to 73395 records done reports 73395. The end
      // of the table gets no call of its own.
      if (progress && (first - 1) / kProgressEvery != done / kProgressEvery) progress(done);
    }
  }

 private:
  void Plan(size_t i) {
    OrderPlan& plan = plans_[i];
    const KeyedOrder& order = orders_[i];
    plan.key = view_.Compile(order.keyText);
    plan.condition = order.forText.empty() ? -1 : view_.Compile(order.forText);
    // One flag covers both expressions, so a single one the view cannot compile takes the whole
    // order off the view. An order without a FOR condition depends on its key alone.
    plan.fHeld = plan.key >= 0 && (order.forText.empty() || plan.condition >= 0);
    if (plan.fHeld) return;
    plan.areaKey.emplace(area_, order.keyText);
    if (!order.forText.empty()) plan.areaCondition.emplace(area_, order.forText);
  }

  // Evaluates one expression of order i on the record: held (through the
  // view) or through the work area, which stands on it.
  bool Evaluate(size_t i, bool fCondition, bool fHeld, ValueItem* pOut, std::string* pWhy) {
    OrderPlan& plan = plans_[i];
    if (fHeld) return view_.Evaluate(fCondition ? plan.condition : plan.key, pOut, pWhy);
    BeginCall();
    const AreaCompiled& code = fCondition ? *plan.areaCondition : *plan.areaKey;
    if (CallMethod<kSlotEvalBlock>(area_->pMethods, area_, &code.Code()) == 0) {
      *pOut = area_->valResult;
      return true;
    }
    // The failure is returned as words instead of thrown, so that the caller can record it against
    // this record and continue.
    const std::vector<host::HostError> errors = host::TakeRecordedErrors();
    *pWhy = errors.empty() ? "it fails" : errors.front().detail;
    return false;
  }

  // The record's key for each order; record is its bytes, or null when the
  // work area must read it.
  void Visit(uint32_t r, const uint8_t* record) {
    if (record != nullptr) view_.SetRecord(record, r, count_);
    bool areaOnRecord = false;
    for (size_t i = 0; i < orders_.size(); ++i) {
      const bool fHeld = record != nullptr && plans_[i].fHeld;
      // The work area moves at most once per record, however many orders need it, and not at all
      // when none does.
      if (!fHeld && !areaOnRecord) {
        table_.GoTo(r);
        areaOnRecord = true;
      }
      VisitFor(i, r, fHeld);
    }
  }

  // Ends in exactly one of Failed, Outside or Keyed unless something throws, and only a keyed
  // record has a pair in the sort.
  void VisitFor(size_t i, uint32_t r, bool fHeld) {
    KeyedOrder& order = orders_[i];
    ValueItem value{};
    std::string why;
    if (!order.forText.empty()) {
      if (!Evaluate(i, true, fHeld, &value, &why)) {
        order.comparison->Failed(r, RecordWords(r, "the FOR condition fails: " + why));
        return;
      }
      if (value.uiType != kTypeLogical) {
        order.comparison->Failed(r, RecordWords(r, "the FOR condition gives no logical value"));
        return;
      }
      // Leaves before the key is evaluated, so a key expression that would fail on an excluded
      // record reports nothing.
      if (value.value.uData == 0) {
        order.comparison->Outside(r);
        return;
      }
    }
    if (!Evaluate(i, false, fHeld, &value, &why)) {
      order.comparison->Failed(r, RecordWords(r, "the key expression fails: " + why));
      return;
    }
    if (fHeld && fConvert_ && IsStringType(value.uiType) && ItemText(value) != nullptr) {
      // the driver's evaluation converts key strings (the work area's does it itself)
      converted_.assign(ItemText(value), value.uiLen);
      RtStringConvert(converted_.data(), converted_.data(), value.uiLen);
      value.value.uData = reinterpret_cast<uintptr_t>(converted_.c_str());
    }
    if (!KeyBytes(value, order, pair_.data())) {
      order.comparison->Failed(r, RecordWords(r, std::string("the key expression gives ") + TypeWords(value.uiType) +
                                                     ", but the index holds " + KeyKindWords(order.keyType) + " keys"));
      return;
    }
    // Follows the key directly: with a key of 10, record 258 puts 02 01 00 00 at offsets 10 to 13.
    PutU32Le(pair_.data() + order.keyLen, r);
    if (!order.sort->Put(pair_.data())) {
      throw Error(kGenSortResources, 0, 0, table_.Path(), "check", kKeySortFailed);
    }
    // Marked only after the sort has accepted the pair, so state and sort agree.
    order.comparison->Keyed(r);
  }

  Table& table_;
  WorkArea* area_;
  const host::DbfTable& dbf_;  // the table's handle, which the view reads
  uint32_t count_;
  std::vector<KeyedOrder>& orders_;
  host::RecordExpressions view_;
  std::vector<OrderPlan> plans_;
  // Reused for every order and record, so its content holds only until the next key is made.
  std::vector<uint8_t> pair_;  // the sort record being made
  std::string converted_;      // a converted key text
  bool fConvert_;              // key strings pass through the host's string conversion
};

}  // namespace

std::unique_ptr<host::BoundedSort> MakeKeySort(uint32_t keyLen, uint64_t budget, uint32_t records) {
  // The record number is the second column, so equal keys come out in record order. A key of 10
  // gives columns at offsets 0 and 10 in a pair of 14 bytes.
  const std::vector<host::SortKeyColumn> columns = {{0, keyLen, kSortColumnText}, {keyLen, 4, kSortColumnRecNo}};
  return std::make_unique<host::BoundedSort>(KeyRecordLength(keyLen), columns, budget, records);
}

// Each order must come with its comparison and sort set, as the pass uses both unchecked. The pass
// only puts pairs in; reading them back sorted is left to the caller.
void RunTablePass(Table& table, uint32_t count, std::vector<KeyedOrder>& orders,
                  const std::function<void(uint64_t)>& progress) {
  TablePass pass(table, count, orders);
  pass.Run(progress);
}

}  // namespace quoril::detail
