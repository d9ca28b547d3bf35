// Tests of the settings (host/settings.cpp) as the driver reads them, and of
// the diagnostics (host/diagnostics.cpp): check reports, index update
// failures and the method-table merge.
#include "host/settings.h"

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/diagnostics.h"

using namespace quoril::host;

namespace {

// Settings are shared state that SetHostSettings replaces as a whole, so whatever a test sets
// would carry over into the next one. The reset after each test is what lets Defaults pass in any
// order.
class SettingsTest : public testing::Test {
 protected:
  void TearDown() override { ResetHostSettings(); }
};

void ExpectSetting(uint32_t uiId, uint32_t uiValue) {
  // Both words start at 7, a value no caller expects, so a word that the call leaves unwritten
  // fails the checks. The second word must come back as 0 for each id tried, set or not.
  uint32_t out[2] = {7, 7};
  RtGetSetting(uiId, out);
  EXPECT_EQ(out[0], uiValue) << "setting " << uiId;
  EXPECT_EQ(out[1], 0u) << "setting " << uiId;
}

TEST_F(SettingsTest, Defaults) {
  for (uint32_t id : {44u, 106u, 107u, 0u, 45u, 999u}) ExpectSetting(id, 0);
  EXPECT_EQ(RtHideSetting(), 0);
  EXPECT_EQ(RtSeekConvSetting(1, 0, 0), 0);
  EXPECT_EQ(RtPrefixSetting(), 0);
  EXPECT_EQ(GetLockTries(0), 1000u);
  EXPECT_EQ(CurrentSettings().uiLockTimeoutMs, 10000u);
  EXPECT_EQ(CurrentSettings().conversion, ConversionPair::kIdentity);
}

TEST_F(SettingsTest, SettersReachTheDriversView) {
  HostSettings s;
  s.fTableFlag = true;
  s.fMultiReader = true;
  s.fHighLockOffset = true;
  s.fHideDeleted = true;
  s.fPrefixSeek = true;
  s.uiLockTries = 5;
  s.uiLockTimeoutMs = 250;
  SetHostSettings(s);
  for (uint32_t id : {44u, 106u, 107u}) ExpectSetting(id, 1);
  ExpectSetting(108, 0);
  EXPECT_EQ(RtHideSetting(), 1);
  EXPECT_EQ(RtPrefixSetting(), 1);
  EXPECT_EQ(GetLockTries(1), 5u);
  EXPECT_EQ(CurrentSettings().uiLockTimeoutMs, 250u);
  // Resetting inside the test shows that the reset itself takes effect: id 106 goes from 1 back to
  // 0.
  ResetHostSettings();
  ExpectSetting(106, 0);
}

TEST_F(SettingsTest, SeekConversionNeedsTheSettingAndARealPair) {
  struct Case {
    bool fOn;
    ConversionPair pair;
    int32_t iExpected;
  };
  const Case kCases[] = {
      {false, ConversionPair::kIdentity, 0},
      {true, ConversionPair::kIdentity, 0},  // nothing would change: keys stay as they are
      {false, ConversionPair::kCp437ToCp1252, 0},
      {true, ConversionPair::kCp437ToCp1252, 1},
      {true, ConversionPair::kCp850ToCp1252, 1},
  };
  for (const Case& c : kCases) {
    // A fresh HostSettings for each case keeps the flag and the pair of the previous row out of
    // this one.
    HostSettings s;
    s.fSeekConvert = c.fOn;
    s.conversion = c.pair;
    SetHostSettings(s);
    EXPECT_EQ(RtSeekConvSetting(1, 0, 0), c.iExpected);
  }
}

class DiagnosticsTest : public testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override {
    // The sink a test installs may capture its locals by reference, as the counter below is
    // captured. It has to be removed before a later report calls it.
    SetAssertSink({});
    Clear();
  }
  static void Clear() {
    // The results are dropped on purpose: taking the reports or the count is what empties them.
    TakeAssertReports();
    TakeOrderUpdateFailures();
  }
};

TEST_F(DiagnosticsTest, AssertReportsAreRecordedAndSunk) {
  int sunk = 0;
  SetAssertSink([&](const AssertReport& r) {
    ++sunk;
    EXPECT_EQ(r.module, "DTX1");
  });
  RtAssertFail("!lpNtxInfo->uiWriteLocks", "Attempting read lock while holding write lock", "DTX1",
               5058);
  // Null texts must still produce a report, with the expression recorded as an empty string.
  RtAssertFail(nullptr, nullptr, "DTX1", 0);
  EXPECT_EQ(sunk, 2);
  // Starts at 9 so that the 0 expected below proves the call wrote it.
  uint32_t dropped = 9;
  std::vector<AssertReport> reports = TakeAssertReports(&dropped);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(reports[0].expression, "!lpNtxInfo->uiWriteLocks");
  EXPECT_EQ(reports[0].message, "Attempting read lock while holding write lock");
  EXPECT_EQ(reports[0].uiLine, 5058u);
  EXPECT_EQ(reports[1].expression, "");
  EXPECT_TRUE(TakeAssertReports().empty());
}

TEST_F(DiagnosticsTest, ReportsBeyondTheLimitAreCounted) {
  for (uint32_t i = 0; i < kMaxAssertReports + 10; ++i) RtAssertFail("x", "y", "DTX1", i);
  uint32_t dropped = 0;
  std::vector<AssertReport> reports = TakeAssertReports(&dropped);
  EXPECT_EQ(reports.size(), kMaxAssertReports);
  EXPECT_EQ(reports.front().uiLine, 0u);
  EXPECT_EQ(dropped, 10u);
}

TEST_F(DiagnosticsTest, OrderUpdateFailuresAreCountedUntilTaken) {
  EXPECT_EQ(TakeOrderUpdateFailures(), 0u);
  RtOrderUpdateFailed(1, 1, 8);
  // The same arguments again: repeated failures are counted one by one, not merged.
  RtOrderUpdateFailed(1, 1, 8);
  EXPECT_EQ(TakeOrderUpdateFailures(), 2u);
  EXPECT_EQ(TakeOrderUpdateFailures(), 0u);
}

// These are only compared by address, never called.
void MethodA() {}
void MethodB() {}
void MethodC() {}

TEST(InstallMethodsTest, OwnEntriesOverBase) {
  MethodPtr base[3] = {MethodA, MethodA, nullptr};
  MethodPtr own[3] = {nullptr, MethodB, MethodC};
  MethodPtr target[3] = {};
  // A null entry in own lets the base entry through: slot 0 gets MethodA from base, slot 1 has
  // MethodB replace MethodA, and slot 2 gets MethodC where base has nothing.
  RtInstallMethods(target, base, own, 3);
  EXPECT_EQ(target[0], MethodA);
  EXPECT_EQ(target[1], MethodB);
  EXPECT_EQ(target[2], MethodC);
  RtInstallMethods(base, base, own, 3);  // the host installs over its own table
  EXPECT_EQ(base[0], MethodA);
  EXPECT_EQ(base[1], MethodB);
}

}  // namespace
