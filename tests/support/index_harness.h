// A work area with the index driver registered over a fake parent table,
// index files written by hand, and the record changes a host makes: the
// part of the index test fixture that benchmarks share. Header-only and
// free of test-framework code, so that a benchmark binary (which links only
// the host library) can include it; tests/support/index_fixture.h adds the
// checks.
//
// The fake parent keeps its records in memory: record r has a key (a string,
// or a number for numeric keys) and a FOR result. Its methods:
//   New, Close, Release   nothing to do (0)
//   GoTo, GoTop, GoBottom set ulRecNo, fPositioned, fBof, fEof
//   GoHot / GoCold        mark the buffer hot / commit it (fHotBuffer and
//                         fNewRecord cleared), counting the calls, and
//                         apart those made while the area is not hot
//                         (where a parent drops a change it still holds)
//   Compile               "KEY", "FOR" and "FORNUM" compile to their own
//                         codes; any other text fails
//   EvalBlock             KEY: the current record's key; FOR: its FOR result
//                         as a logical; FORNUM: the number 1 (a FOR of the
//                         wrong type)
//   Error                 records the raised description and answers -1, or
//                         1 while retries are left
//
// One harness at a time per slot; it registers the driver on its slot in
// the constructor and takes the registration back in the destructor. The
// host is used from one thread, so nothing here locks.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/driver.h"
#include "abi/host_services.h"
#include "frame/registration.h"
#include "abi/work_area.h"
#include "keys/key_cache.h"
#include "keys/update_order.h"
#include "tree/descend.h"
#include "tree/step.h"
#include "ntxfile/header.h"
#include "abi/coding.h"
#include "ntxfile/page.h"
#include "base/ntx_info.h"
#include "orders/open_order.h"
#include "orders/order_list_ops.h"
#include "tests/support/scratch_dir.h"

namespace index_test {

// Texts the fake parent compiles.
inline constexpr char kKeyText[] = "KEY";
inline constexpr char kForText[] = "FOR";
inline constexpr char kForNumberText[] = "FORNUM";

// What a hand-written index file holds.
struct IndexDef {
  uint32_t uiKeyLen = 10;     // 1..256
  uint32_t uiKeyDec = 0;      // decimals of a numeric key
  uint32_t uiMaxKeys = 0;     // 0: the geometry of created files; else taken as given
  uint32_t uiHalfKeys = 0;    // with uiMaxKeys
  bool fUnique = false;
  bool fDescend = false;
  std::string forText;        // "" none, kForText or kForNumberText
};

struct DefGeometry {
  uint32_t uiMaxKeys;
  uint32_t uiHalfKeys;
  uint32_t uiItemSize;
};

inline DefGeometry GeometryOf(const IndexDef& def) {
  const PageGeometry g = GeometryForKeyLength(def.uiKeyLen);
  if (def.uiMaxKeys == 0) return DefGeometry{g.uiMaxKeys, g.uiHalfKeys, g.uiItemSize};
  return DefGeometry{def.uiMaxKeys, def.uiHalfKeys, g.uiItemSize};
}

// Fills a header page (layout in ntxfile/header.h): flags 6, counter 1,
// the given root and free list, key expression kKeyText.
inline void WriteHeaderPage(uint8_t* header, const IndexDef& def, uint32_t ulRoot, uint32_t ulFreeList) {
  const DefGeometry g = GeometryOf(def);
  std::memset(header, 0, kPageSize);
  PutU16Le(header + kHeaderFlags, kFlagSignature);
  PutU16Le(header + kHeaderChangeCount, 1);
  PutU32Le(header + kHeaderRoot, ulRoot);
  PutU32Le(header + kHeaderFreeList, ulFreeList);
  PutU16Le(header + kHeaderItemSize, g.uiItemSize);
  PutU16Le(header + kHeaderKeyLen, def.uiKeyLen);
  PutU16Le(header + kHeaderKeyDec, def.uiKeyDec);
  PutU16Le(header + kHeaderMaxKeys, g.uiMaxKeys);
  PutU16Le(header + kHeaderHalfKeys, g.uiHalfKeys);
  std::memcpy(header + kHeaderKeyExpr, kKeyText, sizeof kKeyText);
  PutU16Le(header + kHeaderUnique, def.fUnique ? 1 : 0);
  PutU16Le(header + kHeaderDescend, def.fDescend ? 1 : 0);
  std::memcpy(header + kHeaderForExpr, def.forText.c_str(), def.forText.size() + 1);
}

// The image of an empty index: the header and one fresh root leaf at 1024.
inline std::vector<uint8_t> EmptyIndexImage(const IndexDef& def) {
  const DefGeometry g = GeometryOf(def);
  std::vector<uint8_t> image(2 * kPageSize);
  WriteHeaderPage(image.data(), def, kPageSize, 0);
  FormatFreshPage(image.data() + kPageSize, g.uiMaxKeys, g.uiItemSize);
  return image;
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  return bytes;
}

// One record of the fake table.
struct FakeRecord {
  std::string key;                // the key value of a string key
  std::optional<double> number;   // set: the key value is this number instead
  bool fFor = true;               // the FOR condition's result
};

// One error the driver raised through the area's error method.
struct RaisedError {
  ErrorInfo info;  // the description as the error method received it
  uint32_t uiArg;  // the error method's argument
};

class IndexHarness;

namespace fake {

// The codes Compile hands out: only their addresses matter.
inline const char cKeyCode = 'K';
inline const char cForCode = 'F';
inline const char cForNumberCode = 'N';

inline uintptr_t CodeWord(const char& code) { return reinterpret_cast<uintptr_t>(&code); }
inline IndexHarness& Of(WorkArea* area) { return *static_cast<IndexHarness*>(area->pTable); }

Status New(WorkArea*);
Status Close(WorkArea*);
Status Release(WorkArea*);
Status GoTo(WorkArea* area, uint32_t ulRecord);
Status GoTop(WorkArea* area);
Status GoBottom(WorkArea* area);
Status GoHot(WorkArea* area);
Status GoCold(WorkArea* area);
Status Compile(WorkArea* area, const char* szText);
Status EvalBlock(WorkArea* area, const HostValue* pCode);
Status Error(WorkArea* area, ErrorInfo* pError, uint32_t uiArg);

}  // namespace fake

// The work area, its fake table and its orders. REQUIRES: the slot is not
// used by another harness or area while this one lives.
class IndexHarness {
 public:
  static constexpr uint32_t kDefaultSlot = 7;

  // blankKey is what EvalBlock gives for a position without a record (the
  // open evaluates the key on record 1 before any record may exist).
  explicit IndexHarness(std::string blankKey, uint32_t uiSlot = kDefaultSlot) : blankKey_(std::move(blankKey)) {
    table_.assign(kMethodCount, nullptr);
    table_[kSlotNew] = AsMethod<kSlotNew>(fake::New);
    table_[kSlotClose] = AsMethod<kSlotClose>(fake::Close);
    table_[kSlotRelease] = AsMethod<kSlotRelease>(fake::Release);
    table_[kSlotGoTo] = AsMethod<kSlotGoTo>(fake::GoTo);
    table_[kSlotGoTop] = AsMethod<kSlotGoTop>(fake::GoTop);
    table_[kSlotGoBottom] = AsMethod<kSlotGoBottom>(fake::GoBottom);
    table_[kSlotGoHot] = AsMethod<kSlotGoHot>(fake::GoHot);
    table_[kSlotGoCold] = AsMethod<kSlotGoCold>(fake::GoCold);
    table_[kSlotCompile] = AsMethod<kSlotCompile>(fake::Compile);
    table_[kSlotEvalBlock] = AsMethod<kSlotEvalBlock>(fake::EvalBlock);
    table_[kSlotError] = AsMethod<kSlotError>(fake::Error);
    uint32_t size = sizeof(WorkArea);
    DriverDescription desc{};
    registered_ = RDDINIT(kHostLevel, table_.data(), &size, uiSlot, &desc) == 0;
    area_ = static_cast<WorkArea*>(RtAlloc(size));
    area_->uiSlot = uiSlot;
    area_->pMethods = table_.data();
    area_->pTable = this;
    area_->uiAreaSize = size;
    newStatus_ = CallMethod<kSlotNew>(area_->pMethods, area_);
  }

  ~IndexHarness() {
    (void)CallMethod<kSlotClose>(area_->pMethods, area_);
    (void)CallMethod<kSlotRelease>(area_->pMethods, area_);
    if (registered_) {
      uint32_t unloadable = 0;
      (void)DtxExit(&unloadable);
    }
    RtFree(area_);
  }
  IndexHarness(const IndexHarness&) = delete;
  IndexHarness& operator=(const IndexHarness&) = delete;

  // True when registration and New succeeded.
  bool Ready() const { return registered_ && newStatus_ == 0; }
  WorkArea* Area() { return area_; }

  // ---- orders ----
  // Opens the index file as the area's next order (DtxOrderListAdd).
  Status Open(const std::string& path) {
    OrderInfo info{};
    const Status status = DtxOrderListAdd(area_, &info, path.c_str());
    if (status == 0) paths_.push_back(path);
    return status;
  }
  // Writes an empty index of def at path and opens it.
  Status Create(const std::string& path, const IndexDef& def) {
    if (!WriteWholeFile(path, EmptyIndexImage(def))) return -1;
    return Open(path);
  }
  uint32_t OrderCount() const { return AreaOrderList(area_)->uiCount; }
  // REQUIRES: 1 <= n <= OrderCount().
  NtxInfo* Order(uint32_t n = 1) const { return AreaOrder(area_, n); }
  const std::string& PathOf(uint32_t n = 1) const { return paths_[n - 1]; }
  // Closes every order (DtxOrderListDelete); the paths are kept for Reopen.
  Status CloseAll() {
    OrderInfo info{};
    return DtxOrderListDelete(area_, &info);
  }
  // Closes every order and opens the same files again in the same order.
  Status Reopen() {
    if (Status status = CloseAll(); status != 0) return status;
    std::vector<std::string> paths;
    paths.swap(paths_);
    for (const std::string& path : paths) {
      if (Status status = Open(path); status != 0) return status;
    }
    return 0;
  }

  // ---- records ----
  uint32_t RecordCount() const { return static_cast<uint32_t>(records_.size()); }
  // REQUIRES: 1 <= r <= RecordCount().
  FakeRecord& Record(uint32_t r) { return records_[r - 1]; }
  // Sets record r's key and FOR result, making the table r records long if
  // it is shorter. No order hears of it.
  void SetRecord(uint32_t r, std::string key, bool fFor = true) {
    if (r > records_.size()) records_.resize(r);
    records_[r - 1] = FakeRecord{std::move(key), std::nullopt, fFor};
    area_->ulRecCount = RecordCount();
  }
  void SetNumber(uint32_t r, double number, bool fFor = true) {
    SetRecord(r, std::string(), fFor);
    records_[r - 1].number = number;
  }

  // Appends a record as the host does: positioned on it with fNewRecord
  // and a hot buffer, then committed through the area's GoCold.
  Status Append(std::string key, bool fFor = true) {
    const uint32_t r = RecordCount() + 1;
    SetRecord(r, std::move(key), fFor);
    (void)fake::GoTo(area_, r);
    area_->fNewRecord = 1;
    area_->fHotBuffer = 1;
    return CallMethod<kSlotGoCold>(area_->pMethods, area_);
  }
  // Changes record r as the host does: GoHot, the new values, GoCold.
  Status Change(uint32_t r, std::string key, bool fFor) {
    if (Status status = BeginChange(r); status != 0) return status;
    FakeRecord& record = Record(r);
    record.key = std::move(key);
    record.fFor = fFor;
    return CallMethod<kSlotGoCold>(area_->pMethods, area_);
  }
  // GoHot and GoCold on record r without a change.
  Status Touch(uint32_t r) {
    if (Status status = BeginChange(r); status != 0) return status;
    return CallMethod<kSlotGoCold>(area_->pMethods, area_);
  }
  // Positions on r (the parent's GoTo) and announces a change (GoHot).
  Status BeginChange(uint32_t r) {
    (void)fake::GoTo(area_, r);
    return CallMethod<kSlotGoHot>(area_->pMethods, area_);
  }
  // Positions the area on r without any order hearing of it.
  void Position(uint32_t r) { (void)fake::GoTo(area_, r); }
  // Order n learns the key of the current record (DtxKnowKey).
  Status KnowKey(uint32_t n, uint32_t r) { return DtxKnowKey(area_, Order(n), r); }
  // DtxUpdateOrder of order n for record r, positioned on r first.
  Status UpdateOrder(uint32_t n, uint32_t r, uint32_t fNew) {
    Position(r);
    return DtxUpdateOrder(area_, Order(n), r, fNew);
  }

  // ---- what the fake parent saw ----
  std::vector<RaisedError> errors;  // raised errors, oldest first
  uint32_t uiRetryAnswers = 0;      // the next this many errors are answered 1 (retry)
  Status errorAnswer = -1;          // the answer to every other error
  uint32_t uiCommits = 0;           // the parent's GoCold calls
  uint32_t uiDrops = 0;             // those of them made while the area was not hot
  uint32_t uiEvaluations = 0;       // EvalBlock calls

 private:
  friend Status fake::EvalBlock(WorkArea*, const HostValue*);

  std::vector<MethodPtr> table_;
  WorkArea* area_ = nullptr;
  bool registered_ = false;
  Status newStatus_ = -1;
  std::vector<std::string> paths_;
  std::vector<FakeRecord> records_;
  std::string blankKey_;
  std::string evalText_;  // the text EvalBlock's last string result points at
};

namespace fake {

inline Status New(WorkArea*) { return 0; }
inline Status Close(WorkArea*) { return 0; }
inline Status Release(WorkArea*) { return 0; }

inline Status GoTo(WorkArea* area, uint32_t ulRecord) {
  const uint32_t count = Of(area).RecordCount();
  const bool on = ulRecord >= 1 && ulRecord <= count;
  area->ulRecNo = on ? ulRecord : count + 1;
  area->fPositioned = on ? 1 : 0;
  area->fEof = on ? 0 : 1;
  area->fBof = count == 0 ? 1 : 0;
  return 0;
}
inline Status GoTop(WorkArea* area) { return GoTo(area, 1); }
inline Status GoBottom(WorkArea* area) { return GoTo(area, Of(area).RecordCount()); }

inline Status GoHot(WorkArea* area) {
  area->fHotBuffer = 1;
  return 0;
}
inline Status GoCold(WorkArea* area) {
  ++Of(area).uiCommits;
  if (!area->fHotBuffer) ++Of(area).uiDrops;
  area->fHotBuffer = 0;
  area->fNewRecord = 0;
  return 0;
}

inline Status Compile(WorkArea* area, const char* szText) {
  const std::string text = szText;
  const char* code = text == kKeyText         ? &cKeyCode
                     : text == kForText       ? &cForCode
                     : text == kForNumberText ? &cForNumberCode
                                              : nullptr;
  if (code == nullptr) return -1;
  area->valCompiled = HostValue{CodeWord(*code), kTypeCode};
  return 0;
}

inline Status EvalBlock(WorkArea* area, const HostValue* pCode) {
  IndexHarness& h = Of(area);
  ++h.uiEvaluations;
  const FakeRecord* record = area->fPositioned ? &h.Record(area->ulRecNo) : nullptr;
  ValueItem& out = area->valResult;
  out = ValueItem{};
  if (pCode->uData == CodeWord(cForCode)) {
    out.uiType = kTypeLogical;
    out.uiLen = 1;
    out.value.uData = record == nullptr || record->fFor ? 1 : 0;
    return 0;
  }
  if (pCode->uData == CodeWord(cForNumberCode)) {
    out.uiType = kTypeInteger;
    out.uiLen = 10;
    out.value.lInteger = 1;
    return 0;
  }
  if (pCode->uData != CodeWord(cKeyCode)) return -1;
  if (record != nullptr && record->number.has_value()) {
    out.uiType = kTypeDouble;
    out.uiLen = 20;
    out.value.dNumber = *record->number;
    return 0;
  }
  h.evalText_ = record != nullptr ? record->key : h.blankKey_;
  out.uiType = kTypeString;
  out.uiLen = static_cast<uint32_t>(h.evalText_.size());
  out.value.uData = reinterpret_cast<uintptr_t>(h.evalText_.c_str());
  return 0;
}

inline Status Error(WorkArea* area, ErrorInfo* pError, uint32_t uiArg) {
  IndexHarness& h = Of(area);
  h.errors.push_back(RaisedError{*pError, uiArg});
  if (h.uiRetryAnswers > 0) {
    --h.uiRetryAnswers;
    return 1;
  }
  return h.errorAnswer;
}

}  // namespace fake

}  // namespace index_test
