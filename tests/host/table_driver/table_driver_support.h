// Test support for the parent table driver: work areas made from its method
// table (no index driver), small tables built through the methods, value
// items, and the errors the runtime recorded.
//
// Every test gets a fresh scratch directory, default settings with few lock
// attempts, and an empty error record (TableDriverTest::SetUp).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/error_policy.h"
#include "host/runtime.h"
#include "host/settings.h"
#include "host/table_driver/methods.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace td_test {

// A work area over the parent table driver (with the index driver's
// overrides when withDriver); closed and released at the end.
class Area {
 public:
  explicit Area(bool withDriver = false) {
    Status st = 0;
    area_ = NewWorkArea(quoril::table::TableDriverMethods(), withDriver, &st);
    status_ = st;
  }
  ~Area() {
    if (area_ == nullptr) return;
    (void)CallMethod<kSlotClose>(area_->pMethods, area_);
    (void)ReleaseWorkArea(area_);
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  WorkArea* get() const { return area_; }
  WorkArea* operator->() const { return area_; }
  const MethodPtr* m() const { return area_->pMethods; }
  Status newStatus() const { return status_; }

 private:
  WorkArea* area_ = nullptr;
  Status status_ = 0;
};

inline ValueItem Text(const char* s) {
  ValueItem v{};
  v.uiType = kTypeString;
  v.uiLen = static_cast<uint32_t>(std::strlen(s));
  v.value.uData = reinterpret_cast<uintptr_t>(s);
  return v;
}

inline ValueItem Number(double d) {
  ValueItem v{};
  v.uiType = kTypeDouble;
  v.value.dNumber = d;
  return v;
}

inline ValueItem Logical(bool b) {
  ValueItem v{};
  v.uiType = kTypeLogical;
  v.value.uData = b ? 1 : 0;
  return v;
}

inline ValueItem Date(uint32_t day) {
  ValueItem v{};
  v.uiType = kTypeDate;
  v.value.uData = day;
  return v;
}

inline OpenInfo OpenRequest(const std::string& path, const char* alias = nullptr) {
  OpenInfo info{};
  info.szFileName = path.c_str();
  info.szAlias = alias;
  return info;
}

struct Field {
  const char* name;
  char type;
  uint32_t len;
  uint32_t dec;
};

// Creates path with fields through CreateFields and Create (open exclusive, as `alias`).
inline Status CreateTable(const Area& a, const std::string& path, const std::vector<Field>& fields,
                          const char* alias = nullptr) {
  std::vector<FieldDefinition> defs;
  for (const Field& f : fields) {
    FieldDefinition d{};
    d.szName = f.name;
    d.bType = static_cast<uint8_t>(f.type);
    d.uiLen = f.len;
    d.uiDec = f.dec;
    defs.push_back(d);
  }
  if (Status st = CallMethod<kSlotCreateFields>(a.m(), a.get(), static_cast<const FieldDefinition*>(defs.data()),
                                                static_cast<uint32_t>(defs.size()));
      st != 0) {
    return st;
  }
  OpenInfo info = OpenRequest(path, alias);
  return CallMethod<kSlotCreate>(a.m(), a.get(), &info);
}

inline Status OpenTable(const Area& a, const std::string& path, const char* alias = nullptr,
                        bool shared = false) {
  OpenInfo info = OpenRequest(path, alias);
  info.fShared = shared ? 1 : 0;
  return CallMethod<kSlotOpen>(a.m(), a.get(), &info);
}

// Appends one record per value into field 1 and commits each.
inline Status AppendValues(const Area& a, const std::vector<ValueItem>& values) {
  for (const ValueItem& v : values) {
    if (Status st = CallMethod<kSlotAppend>(a.m(), a.get(), 0u); st != 0) return st;
    if (Status st = CallMethod<kSlotPutValue>(a.m(), a.get(), 1u, &v); st != 0) return st;
    if (Status st = CallMethod<kSlotGoCold>(a.m(), a.get()); st != 0) return st;
  }
  return 0;
}

// Field `field` of the current record as text (numbers as %g).
inline std::string ValueText(const Area& a, uint32_t field) {
  ValueItem v{};
  if (CallMethod<kSlotGetValue>(a.m(), a.get(), field, &v) != 0) return "<error>";
  if (IsStringType(v.uiType)) return std::string(ItemText(v), v.uiLen);
  if (v.uiType == kTypeDouble) return std::to_string(static_cast<long long>(v.value.dNumber));
  if (v.uiType == kTypeLogical) return v.value.uData ? "T" : "F";
  return std::to_string(v.value.uData);
}

// Compiles text in the area and returns the compiled value (the area keeps its reference).
inline HostValue CompileIn(const Area& a, const char* text) {
  EXPECT_EQ(CallMethod<kSlotCompile>(a.m(), a.get(), text), 0) << text;
  return a->valCompiled;
}

class TableDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetHostSettings();
    HostSettings s = CurrentSettings();
    s.uiLockTries = 3;
    SetHostSettings(s);
    SetErrorHandler({});
    SetLockTimeoutMs(0);
    (void)TakeErrors();
    (void)TakeWarnings();
  }
  void TearDown() override { ResetHostSettings(); }

  static void SetHide(bool hide) {
    HostSettings s = CurrentSettings();
    s.fHideDeleted = hide;
    SetHostSettings(s);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  test_support::ScratchDir dir_;
};

}  // namespace td_test
