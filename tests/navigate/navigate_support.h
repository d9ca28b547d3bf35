// Test support for moving in key order: a real work area (the parent table
// driver with the index driver registered) over a small DBF table with one
// character field KEY, indexes written by hand (an empty tree, filled by
// the driver's own key insertion as records are appended), and the moves,
// seeks, scopes and order queries a host makes, each through the area's
// method table.
//
// Every test gets a scratch directory, default settings and an empty error
// record; NavigateTest::TearDown puts the settings back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "host/error_policy.h"
#include "host/runtime.h"
#include "host/settings.h"
#include "host/table_driver/methods.h"
#include "ntxfile/header.h"
#include "tests/support/index_harness.h"

using namespace quoril::host;

namespace nav_test {

// An index over KEY (or another expression) as the tests write it.
struct IndexShape {
  uint32_t uiKeyLen = 6;
  bool fDescend = false;
  bool fUnique = false;
  std::string keyText = "KEY";
  std::string forText;
  uint32_t uiFlags = kFlagSignature;  // header flags (kFlagMultiReader: the many-readers protocol)
};

inline ValueItem TextItem(const std::string& s) {
  ValueItem v{};
  v.uiType = kTypeString;
  v.uiLen = static_cast<uint32_t>(s.size());
  v.value.uData = reinterpret_cast<uintptr_t>(s.c_str());
  return v;
}

// A work area over a table of records with one KEY field.
class NavArea {
 public:
  explicit NavArea(uint32_t uiKeyWidth = 6) : uiKeyWidth_(uiKeyWidth) {
    Status st = 0;
    area_ = NewWorkArea(quoril::table::TableDriverMethods(), true, &st);
  }
  ~NavArea() {
    if (area_ == nullptr) return;
    (void)Call<kSlotClose>();
    (void)ReleaseWorkArea(area_);
  }
  NavArea(const NavArea&) = delete;
  NavArea& operator=(const NavArea&) = delete;

  WorkArea* get() const { return area_; }
  WorkArea* operator->() const { return area_; }

  template <uint32_t Slot, class... Args>
  Status Call(Args... args) const {
    return CallMethod<Slot>(area_->pMethods, area_, args...);
  }

  // Creates the table (opened exclusively) with the given keys, one record each.
  Status CreateTable(const std::string& path, const std::vector<std::string>& keys) {
    FieldDefinition def{};
    def.szName = "KEY";
    def.bType = 'C';
    def.uiLen = uiKeyWidth_;
    if (Status st = Call<kSlotCreateFields>(static_cast<const FieldDefinition*>(&def), 1u); st != 0) return st;
    OpenInfo info{};
    info.szFileName = path.c_str();
    if (Status st = Call<kSlotCreate>(&info); st != 0) return st;
    for (const std::string& key : keys) {
      if (Status st = Append(key); st != 0) return st;
    }
    return 0;
  }
  // Opens an existing table.
  Status OpenTable(const std::string& path, bool fShared) {
    OpenInfo info{};
    info.szFileName = path.c_str();
    info.fShared = fShared ? 1 : 0;
    return Call<kSlotOpen>(&info);
  }
  Status Append(const std::string& key) {
    if (Status st = Call<kSlotAppend>(0u); st != 0) return st;
    ValueItem v = TextItem(key);
    if (Status st = Call<kSlotPutValue>(1u, static_cast<const ValueItem*>(&v)); st != 0) return st;
    return Call<kSlotGoCold>();
  }
  // Writes an empty index of shape at path and opens it as the next order.
  Status AddIndex(const std::string& path, const IndexShape& shape = {}) {
    index_test::IndexDef def;
    def.uiKeyLen = shape.uiKeyLen;
    def.fDescend = shape.fDescend;
    def.fUnique = shape.fUnique;
    def.forText = shape.forText;
    std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
    std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
    std::memcpy(image.data() + kHeaderKeyExpr, shape.keyText.c_str(), shape.keyText.size());
    PutU16Le(image.data() + kHeaderFlags, shape.uiFlags);
    if (!index_test::WriteWholeFile(path, image)) return -1;
    return OpenIndex(path);
  }
  Status OpenIndex(const std::string& path) {
    OrderInfo info{};
    return Call<kSlotOrderListAdd>(&info, path.c_str());
  }
  NtxInfo* Order(uint32_t n = 1) const { return AreaOrder(area_, n); }

  Status Delete(uint32_t r) {
    if (Status st = Call<kSlotGoTo>(r); st != 0) return st;
    if (Status st = Call<kSlotDeleteRec>(); st != 0) return st;
    return Call<kSlotGoCold>();
  }
  // Sets the filter to a compiled condition (an empty text clears it).
  Status Filter(const std::string& text) {
    if (text.empty()) return Call<kSlotClearFilter>();
    if (Status st = Call<kSlotCompile>(text.c_str()); st != 0) return st;
    FilterInfo info{area_->valCompiled, text.c_str()};
    return Call<kSlotSetFilter>(&info);
  }

  // ---- moves ----
  Status GoTop() { return Call<kSlotGoTop>(); }
  Status GoBottom() { return Call<kSlotGoBottom>(); }
  Status GoTo(uint32_t r) { return Call<kSlotGoTo>(r); }
  Status Skip(int32_t n) { return Call<kSlotSkip>(n); }
  Status SkipRaw(int32_t n) { return Call<kSlotSkipRaw>(n); }
  Status Seek(const std::string& value, bool fSoft = false, bool fLast = false) {
    ValueItem item = TextItem(value);
    SeekInfo info{&item, fSoft ? 1u : 0u, fLast ? 1u : 0u};
    return Call<kSlotSeek>(&info);
  }
  // The record the area stands on, 0 at the end position.
  uint32_t Rec() const { return area_->fPositioned ? area_->ulRecNo : 0; }

  // ---- order information ----
  // Asks code about the designated order (tag 0: the controlling one).
  Status Info(uint32_t uiCode, OrderInfo* info) { return Call<kSlotOrderInfo>(uiCode, info); }
  HostValue Ask(uint32_t uiCode, HostValue designation = {}, HostValue in = {}) {
    OrderInfo info{};
    info.valOrder = designation;
    info.valResult = in;
    last_ = Info(uiCode, &info);
    return info.valResult;
  }
  Status LastStatus() const { return last_; }
  // Sets a scope to a string (39 top, 40 bottom); "" clears it (41, 42).
  void Scope(uint32_t uiWhich, const std::string& value) {
    if (value.empty()) {
      (void)Ask(uiWhich + 2);
      return;
    }
    (void)Ask(uiWhich, HostValue{}, HostValue{reinterpret_cast<uintptr_t>(value.c_str()), kTypeString});
  }
  uint32_t KeyNo() { return static_cast<uint32_t>(Ask(3).uData); }
  uint32_t KeyCount() { return static_cast<uint32_t>(Ask(26).uData); }

 private:
  WorkArea* area_ = nullptr;
  uint32_t uiKeyWidth_;
  Status last_ = 0;
};

class NavigateTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetHostSettings();
    SetErrorHandler({});
    SetLockTimeoutMs(0);
    (void)TakeErrors();
  }
  void TearDown() override { ResetHostSettings(); }

  static void SetHide(bool fHide) { Change([&](HostSettings& s) { s.fHideDeleted = fHide; }); }
  static void SetPrefix(bool fPrefix) { Change([&](HostSettings& s) { s.fPrefixSeek = fPrefix; }); }
  template <class F>
  static void Change(F f) {
    HostSettings s = CurrentSettings();
    f(s);
    SetHostSettings(s);
  }

  // "gen/sub" of every error recorded since the last call, one per line.
  static std::string Errors() {
    std::string out;
    for (const HostError& e : TakeErrors()) out += std::to_string(e.uiGenCode) + "/" + std::to_string(e.uiSubCode) + "\n";
    return out;
  }

  // Hides records: "deleted" deletes records 2 and 5 and hides deleted
  // records; any other nonempty text is set as the filter.
  void Hide(NavArea& a, const std::string& how) {
    if (how == "deleted") {
      ASSERT_EQ(a.Delete(2), 0);
      ASSERT_EQ(a.Delete(5), 0);
      SetHide(true);
    } else if (!how.empty()) {
      ASSERT_EQ(a.Filter(how), 0);
    }
  }

  // A table of keys (record r has keys[r-1]) with one index over KEY.
  void Build(NavArea& a, const std::vector<std::string>& keys, const IndexShape& shape = {}) {
    ASSERT_EQ(a.CreateTable(Path("t.dbf"), {}), 0);
    ASSERT_EQ(a.AddIndex(Path("t.ntx"), shape), 0);
    for (const std::string& key : keys) ASSERT_EQ(a.Append(key), 0);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // Runs a program of moves, one word each, and reports where each left the
  // area: the record (0 at the end position), then "b" when fBof and "e"
  // when fEof are set. Words: top, bottom, goto:R, skip:N (the host's
  // skip, which passes hidden records), raw:N (the driver's raw skip),
  // seek:V, soft:V, last:V, softlast:V (V may end in '_' for a blank).
  static std::string Run(NavArea& a, const std::string& program) {
    std::string out;
    size_t pos = 0;
    while (pos < program.size()) {
      size_t end = program.find(' ', pos);
      if (end == std::string::npos) end = program.size();
      const std::string word = program.substr(pos, end - pos);
      pos = end + 1;
      if (word.empty()) continue;
      const size_t colon = word.find(':');
      const std::string op = word.substr(0, colon);
      std::string arg = colon == std::string::npos ? "" : word.substr(colon + 1);
      for (char& c : arg) {
        if (c == '_') c = ' ';
      }
      Status st = 0;
      if (op == "top") st = a.GoTop();
      else if (op == "bottom") st = a.GoBottom();
      else if (op == "goto") st = a.GoTo(static_cast<uint32_t>(std::stoul(arg)));
      else if (op == "skip") st = a.Skip(std::stoi(arg));
      else if (op == "raw") st = a.SkipRaw(std::stoi(arg));
      else if (op == "seek") st = a.Seek(arg);
      else if (op == "soft") st = a.Seek(arg, true);
      else if (op == "last") st = a.Seek(arg, false, true);
      else if (op == "softlast") st = a.Seek(arg, true, true);
      else ADD_FAILURE() << "unknown word " << word;
      if (!out.empty()) out += ' ';
      out += std::to_string(a.Rec());
      if (op == "seek" || op == "soft" || op == "last" || op == "softlast") out += a->fFound ? "f" : "";
      if (a->fBof) out += 'b';
      if (a->fEof) out += 'e';
      if (st != 0) out += "!" + std::to_string(st);
    }
    return out;
  }

  test_support::ScratchDir dir_;
};

}  // namespace nav_test
