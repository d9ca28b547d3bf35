// Tests of the item registry and the result pool (host/items.cpp): counting
// holds and releases, destruction at zero, values that are not items, and
// the pool freeing the strings it handed out (run under ASan to see no leak).
#include "host/items.h"

#include <cstring>

#include <gtest/gtest.h>

#include "abi/host_services.h"

using namespace quoril::host;

namespace {

// An object whose destruction the test can see.
struct Probe {
  static int destroyed;
  static void Destroy(uintptr_t uData) {
    ++destroyed;
    delete reinterpret_cast<Probe*>(uData);
  }
};
int Probe::destroyed = 0;

class ItemsTest : public testing::Test {
 protected:
  void SetUp() override {
    ResultPoolClear();
    Probe::destroyed = 0;
    baseline_ = RegisteredItemCount();
  }
  void TearDown() override {
    ResultPoolClear();
    EXPECT_EQ(RegisteredItemCount(), baseline_) << "items left registered";
  }

  static HostValue NewProbe(uint32_t uiType, uint32_t uiRefs) {
    uintptr_t uData = reinterpret_cast<uintptr_t>(new Probe);
    RegisterItem(uData, Probe::Destroy, uiRefs);
    return HostValue{uData, uiType};
  }

  size_t baseline_ = 0;
};

TEST_F(ItemsTest, HoldAndReleaseCountUntilDestroyAtZero) {
  HostValue code = NewProbe(kTypeCode, 1);
  RtItemHold(&code, 1, 1);
  RtItemHold(&code, 1, 1);
  EXPECT_EQ(ItemRefCount(code.uData), 3u);
  RtItemRelease(&code);
  RtItemRelease(&code);
  EXPECT_EQ(Probe::destroyed, 0);
  RtItemRelease(&code);
  EXPECT_EQ(Probe::destroyed, 1);
  EXPECT_EQ(ItemRefCount(code.uData), 0u);
  RtItemRelease(&code);  // a stale release of a destroyed item does nothing
  EXPECT_EQ(Probe::destroyed, 1);
}

TEST_F(ItemsTest, ValuesThatAreNotItemsAreIgnored) {
  HostValue held = NewProbe(kTypeCode, 1);
  HostValue cases[] = {
      {0, kTypeNone},
      {held.uData, kTypeCodeUnheld},  // the same object, marked not held
      {held.uData, kTypeInteger},     // an integer that happens to equal the address
      {held.uData, kTypeLogical},
      {reinterpret_cast<uintptr_t>("literal"), kTypeString},  // never registered
      {0, kTypeString},
  };
  for (HostValue& v : cases) {
    RtItemHold(&v, 1, 1);
    RtItemRelease(&v);
    RtItemRelease(&v);
  }
  RtItemHold(nullptr, 1, 1);
  RtItemRelease(nullptr);
  EXPECT_EQ(ItemRefCount(held.uData), 1u);
  EXPECT_EQ(Probe::destroyed, 0);
  RtItemRelease(&held);
  EXPECT_EQ(Probe::destroyed, 1);
}

TEST_F(ItemsTest, BoxedDoubles) {
  HostValue d = MakeDoubleValue(-2.5);
  EXPECT_EQ(d.uiType, kTypeDouble);
  EXPECT_EQ(DoubleOfValue(d), -2.5);
  EXPECT_EQ(ItemRefCount(d.uData), 1u);
  HostValue numeric{d.uData, kTypeNumeric};
  EXPECT_EQ(DoubleOfValue(numeric), -2.5);
  RtItemHold(&numeric, 1, 1);
  RtItemRelease(&d);
  EXPECT_EQ(DoubleOfValue(numeric), -2.5);  // still held through the other value
  RtItemRelease(&numeric);
  EXPECT_EQ(DoubleOfValue(HostValue{static_cast<uintptr_t>(intptr_t{-7}), kTypeInteger}), -7.0);
  EXPECT_EQ(DoubleOfValue(HostValue{0, kTypeDouble}), 0.0);
  EXPECT_EQ(DoubleOfValue(HostValue{1, kTypeLogical}), 0.0);
}

TEST_F(ItemsTest, PoolStringsLiveUntilClearOrLastRelease) {
  char source[] = "ORDER1";
  uintptr_t first = RtStringValue(source);
  uintptr_t kept = RtStringValue("kept");
  source[0] = 'X';  // the value is a copy
  EXPECT_STREQ(reinterpret_cast<const char*>(first), "ORDER1");
  EXPECT_EQ(RegisteredItemCount(), baseline_ + 2);

  HostValue held{kept, kTypeString};
  RtItemHold(&held, 1, 1);
  ResultPoolClear();
  EXPECT_EQ(ItemRefCount(first), 0u);  // freed: ASan would flag a later read
  EXPECT_STREQ(reinterpret_cast<const char*>(kept), "kept");
  RtItemRelease(&held);
  EXPECT_EQ(ItemRefCount(kept), 0u);
  EXPECT_EQ(RtStringValue(nullptr), 0u);
}

TEST_F(ItemsTest, ManyCallsLeaveNothingBehind) {
  for (int call = 0; call < 1000; ++call) {
    ResultPoolClear();  // what the API does at the start of every call
    RtStringValue("a result string of some length");
  }
  ResultPoolClear();
  EXPECT_EQ(RegisteredItemCount(), baseline_);
}

TEST(MemoryTest, AllocIsZeroFilledAndFreeAcceptsNull) {
  auto* block = static_cast<unsigned char*>(RtAlloc(64));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  RtFree(block);
  RtFree(nullptr);
  RtFree(RtAlloc(0));
}

TEST(MemoryTest, CopiesMayOverlap) {
  char text[16] = "abcdef";
  RtMemCopy(text + 1, text, 6);
  EXPECT_STREQ(text, "aabcdef");
  RtStrCopy(text, text + 2);
  EXPECT_STREQ(text, "bcdef");
}

TEST(KeyCompareTest, UnsignedBytesOverTheCountOnly) {
  EXPECT_EQ(RtKeyCompare("\x80", "\x7F", 1), 1);   // bytes compare unsigned
  EXPECT_EQ(RtKeyCompare(",", "0", 1), -1);         // negative keys sort first
  EXPECT_EQ(RtKeyCompare("abcX", "abcY", 3), 0);
  EXPECT_EQ(RtKeyCompare("abc", "abd", 3), -1);
  EXPECT_EQ(RtKeyCompare("x", "y", 0), 0);
}

}  // namespace
