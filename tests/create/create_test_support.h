// Test support for index creation: a table in a scratch directory (written
// by hand when it is large, so that the tests stay fast), its work area with
// the driver registered (through the API's runtime), order creation through
// the area's method table, and a reader that decodes a closed index file
// page by page. Hooks on the area's EvalBlock and error methods give the
// tests scripted WHILE and progress blocks and the raw error records.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "abi/coding.h"
#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "api/quoril.h"
#include "api/table_access.h"
#include "host/error_policy.h"
#include "host/settings.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_fixture.h"

using namespace quoril::host;

namespace create_test {

// One column of a hand-written table: character or numeric.
struct Column {
  std::string name;
  char type;     // 'C' or 'N'
  uint32_t len;
  uint32_t dec;
};

// The text of a value as the table stores it: a character value padded
// with blanks, a number right-aligned with its decimals.
inline std::string CharText(const std::string& s, uint32_t len) {
  std::string out = s.substr(0, len);
  out.resize(len, ' ');
  return out;
}
inline std::string NumberText(double v, uint32_t len, uint32_t dec) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(len), static_cast<int>(dec), v);
  return text;
}

// Writes a table: rows hold each column's stored text (CharText, NumberText).
inline bool WriteTable(const std::string& path, const std::vector<Column>& columns,
                       const std::vector<std::vector<std::string>>& rows) {
  uint32_t recordSize = 1;
  for (const Column& c : columns) recordSize += c.len;
  const uint32_t headerSize = 32 + 32 * static_cast<uint32_t>(columns.size()) + 1;
  std::vector<uint8_t> bytes(headerSize, 0);
  bytes[0] = 0x03;
  bytes[1] = 124;  // 2024-01-01
  bytes[2] = 1;
  bytes[3] = 1;
  PutU32Le(&bytes[4], static_cast<uint32_t>(rows.size()));
  PutU16Le(&bytes[8], headerSize);
  PutU16Le(&bytes[10], recordSize);
  bytes[29] = 0x03;  // code page 1252
  for (size_t i = 0; i < columns.size(); ++i) {
    uint8_t* d = &bytes[32 + 32 * i];
    std::memcpy(d, columns[i].name.c_str(), columns[i].name.size());
    d[11] = static_cast<uint8_t>(columns[i].type);
    d[16] = static_cast<uint8_t>(columns[i].len);
    d[17] = static_cast<uint8_t>(columns[i].dec);
  }
  bytes[headerSize - 1] = 0x0D;
  bytes.reserve(headerSize + rows.size() * recordSize + 1);
  for (const auto& row : rows) {
    bytes.push_back(' ');
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string text = CharText(row[i], columns[i].len);
      bytes.insert(bytes.end(), text.begin(), text.end());
    }
  }
  bytes.push_back(0x1A);
  return index_test::WriteWholeFile(path, bytes);
}

// One page of a closed index file, decoded.
struct DecodedPage {
  uint32_t uiCount = 0;
  std::vector<uint32_t> children;                       // n + 1 child offsets
  std::vector<std::pair<std::string, uint32_t>> keys;   // (key bytes, record)
};

// A closed index file read from disk.
class IndexFile {
 public:
  explicit IndexFile(const std::string& path) : bytes_(index_test::ReadWholeFile(path)) {}
  bool Readable() const { return bytes_.size() >= kPageSize; }
  size_t Size() const { return bytes_.size(); }
  const uint8_t* Header() const { return bytes_.data(); }
  uint32_t Root() const { return GetU32Le(Header() + kHeaderRoot); }
  uint32_t KeyLen() const { return GetU16Le(Header() + kHeaderKeyLen); }
  uint32_t MaxKeys() const { return GetU16Le(Header() + kHeaderMaxKeys); }
  std::string Text(uint32_t offset, uint32_t size) const {
    const char* p = reinterpret_cast<const char*>(Header() + offset);
    return std::string(p, strnlen(p, size));
  }

  // REQUIRES: offset addresses a whole page of the file.
  DecodedPage Page(uint32_t offset) const {
    const uint8_t* page = bytes_.data() + offset;
    DecodedPage out;
    out.uiCount = KeyCount(page);
    for (uint32_t k = 0; k <= out.uiCount && k <= MaxKeys(); ++k) {
      out.children.push_back(Child(page, k));
      if (k < out.uiCount) {
        out.keys.emplace_back(std::string(reinterpret_cast<const char*>(KeyBytes(page, k)), KeyLen()),
                              RecNo(page, k));
      }
    }
    return out;
  }

  // Every (key, record) in tree order, from the root; at most limit entries.
  std::vector<std::pair<std::string, uint32_t>> Keys(size_t limit = 10'000'000) const {
    std::vector<std::pair<std::string, uint32_t>> out;
    Walk(Root(), limit, 0, &out);
    return out;
  }

 private:
  void Walk(uint32_t offset, size_t limit, int depth,
            std::vector<std::pair<std::string, uint32_t>>* out) const {
    if (offset == 0 || offset % kPageSize != 0 || offset + kPageSize > bytes_.size() || depth > 30 ||
        out->size() > limit) {
      return;
    }
    const DecodedPage page = Page(offset);
    for (uint32_t k = 0; k < page.children.size(); ++k) {
      Walk(page.children[k], limit, depth + 1, out);
      if (k < page.keys.size()) out->push_back(page.keys[k]);
    }
  }

  std::vector<uint8_t> bytes_;
};

// The raw error records the area's error method received.
struct RawError {
  ErrorInfo info;
  uint32_t uiArg;
};

// A scripted block: answers 1 (true), 0 (false), -1 (the evaluation fails)
// or 2 (a number instead of a logical) for the current record.
struct ScriptedBlock {
  std::function<int(uint32_t ulRecNo)> answer = [](uint32_t) { return 1; };
  std::vector<uint32_t> records;  // the records it was evaluated on
};

class CreateTest : public testing::Test {
 protected:
  // The process's one Runtime, for a test that opens a table of its own.
  quoril::Runtime& TheRuntime() { return runtime_; }
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ResetHostSettings();
    HostSettings settings = CurrentSettings();
    settings.sortTempFolder = SortFolder();
    SetHostSettings(settings);
    std::filesystem::create_directories(SortFolder());
    (void)TakeErrors();
  }
  void TearDown() override {
    Unhook();
    table_.reset();
    ResetHostSettings();
    (void)TakeErrors();
  }

  std::string PathOf(const std::string& name) const { return dir_ / name; }
  std::string SortFolder() const { return dir_ / "sort"; }
  size_t SortFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(SortFolder())) n += e.is_regular_file();
    return n;
  }

  // Writes the table and opens it; the area is then Area().
  void UseTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                bool shared = false) {
    if (table_ != nullptr) CloseTable();
    ASSERT_TRUE(WriteTable(PathOf("t.dbf"), columns, rows));
    quoril::OpenOptions options;
    options.shared = shared;
    table_ = runtime_.Open(PathOf("t.dbf"), options);
    Hook();
  }
  // A table of one C 10 column NAME with the given values.
  void UseNames(const std::vector<std::string>& names, bool shared = false) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& n : names) rows.push_back({n});
    UseTable({{"NAME", 'C', 10, 0}}, rows, shared);
  }
  WorkArea* Area() const { return quoril::detail::AreaOf(*table_); }
  quoril::Table& Table() { return *table_; }
  // Closes the table (and its orders): their files are then complete on disk.
  void CloseTable() {
    Unhook();
    table_->Close();
  }

  // The request of the next creation; cond applies when condSet.
  struct Request {
    std::string file;
    std::string key = "NAME";
    bool unique = false;
    const char* name = nullptr;
    HostValue code{};  // the key expression as code, when of a code type
  };
  OrderCondInfo cond{};
  bool condSet = false;

  Status CreateOrder(const Request& r) {
    OrderCreateInfo info{};
    std::memcpy(info.abFileName, r.file.c_str(), std::min<size_t>(r.file.size(), kCreateFileNameSize - 1));
    std::memcpy(info.abKeyExpr, r.key.c_str(), std::min<size_t>(r.key.size(), kExprTextSize));
    if (r.name != nullptr) info.valOrderName = HostValue{reinterpret_cast<uintptr_t>(r.name), kTypeString};
    info.fUnique = r.unique ? 1 : 0;
    info.valKeyExpr = r.code;
    Area()->pCondInfo = condSet ? &cond : nullptr;
    const Status status = CallMethod<kSlotOrderCreate>(Area()->pMethods, Area(), &info);
    Area()->pCondInfo = nullptr;
    return status;
  }
  Status Create(const std::string& file, const std::string& key = "NAME") {
    Request r;
    r.file = PathOf(file);
    r.key = key;
    return CreateOrder(r);
  }
  // Sets the FOR condition of cond (text and code).
  void SetFor(const std::string& text) {
    std::memcpy(cond.abForExpr, text.c_str(), text.size() + 1);
    cond.valFor = Compile(text);
  }
  HostValue Compile(const std::string& text) {
    EXPECT_EQ(CallMethod<kSlotCompile>(Area()->pMethods, Area(), text.c_str()), 0) << text;
    return Area()->valCompiled;
  }
  uint32_t OrderCount() const { return AreaOrderList(Area())->uiCount; }
  NtxInfo* Order(uint32_t n) const { return AreaOrder(Area(), n); }
  Status Rebuild() {
    Area()->pCondInfo = condSet ? &cond : nullptr;
    const Status status = CallMethod<kSlotOrderListRebuild>(Area()->pMethods, Area());
    Area()->pCondInfo = nullptr;
    return status;
  }

  // The scripted WHILE and progress blocks: cond.valWhile / cond.valEval
  // refer to them after UseWhile / UseProgress.
  ScriptedBlock whileBlock, progressBlock;
  void UseWhile() { cond.valWhile = HostValue{reinterpret_cast<uintptr_t>(&whileBlock), kTypeCodeUnheld}; }
  void UseProgress(int32_t every) {
    cond.valEval = HostValue{reinterpret_cast<uintptr_t>(&progressBlock), kTypeCodeUnheld};
    cond.lEvery = every;
  }
  std::vector<RawError> rawErrors;

  // The keys of the records of the table as the key expression NAME gives
  // them, in the order of (key, record).
  static std::vector<std::pair<std::string, uint32_t>> Sorted(std::vector<std::pair<std::string, uint32_t>> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  static CreateTest*& Current() {
    static CreateTest* current = nullptr;
    return current;
  }
  static Status HookedEval(WorkArea* area, const HostValue* pCode) {
    CreateTest* t = Current();
    for (ScriptedBlock* block : {&t->whileBlock, &t->progressBlock}) {
      if (pCode->uData != reinterpret_cast<uintptr_t>(block)) continue;
      block->records.push_back(area->ulRecNo);
      const int answer = block->answer(area->ulRecNo);
      if (answer < 0) return -1;
      area->valResult = ValueItem{};
      area->valResult.uiType = answer == 2 ? kTypeInteger : kTypeLogical;
      area->valResult.uiLen = 1;
      area->valResult.value.uData = answer == 1 ? 1 : 0;
      return 0;
    }
    return reinterpret_cast<MethodSig<kSlotEvalBlock>::Fn>(t->savedEval_)(area, pCode);
  }
  static Status HookedError(WorkArea* area, ErrorInfo* pError, uint32_t uiArg) {
    CreateTest* t = Current();
    t->rawErrors.push_back(RawError{*pError, uiArg});
    return reinterpret_cast<MethodSig<kSlotError>::Fn>(t->savedError_)(area, pError, uiArg);
  }
  void Hook() {
    Current() = this;
    MethodPtr* m = Area()->pMethods;
    savedEval_ = m[kSlotEvalBlock];
    savedError_ = m[kSlotError];
    m[kSlotEvalBlock] = AsMethod<kSlotEvalBlock>(HookedEval);
    m[kSlotError] = AsMethod<kSlotError>(HookedError);
  }
  void Unhook() {
    if (savedEval_ == nullptr) return;
    MethodPtr* m = Area()->pMethods;
    m[kSlotEvalBlock] = savedEval_;
    m[kSlotError] = savedError_;
    savedEval_ = savedError_ = nullptr;
  }

  test_support::ScratchDir dir_;
  quoril::Runtime runtime_;
  std::unique_ptr<quoril::Table> table_;
  MethodPtr savedEval_ = nullptr;
  MethodPtr savedError_ = nullptr;
};

}  // namespace create_test
