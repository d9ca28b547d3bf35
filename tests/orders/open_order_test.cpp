// Opening an index file into a work area: header acceptance, the failures
// that must leave the order list unchanged and the file closed, order names,
// the lock flags taken from the header, and damaged files that must never
// crash the driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "tests/ntxfile/damage.h"
#include "tests/support/index_fixture.h"

namespace {

using index_test::IndexHarness;
using index_test::IndexDef;

// Equals IndexSpec's default key length, which WriteIndex uses, so the harness's blank key of 10
// spaces has the length the header announces when the open evaluates the key.
constexpr uint32_t kKeyLen = 10;

// Writes an empty index with def, lets mutate change its bytes, and opens it.
class OpenOrderTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir;
  IndexHarness harness{std::string(kKeyLen, ' ')};

  std::string WriteIndex(const std::string& name, void (*mutate)(std::vector<uint8_t>&) = nullptr) {
    std::vector<uint8_t> image = index_test::EmptyIndexImage(IndexDef{});
    if (mutate != nullptr) mutate(image);
    std::string path = dir / name;
    EXPECT_TRUE(index_test::WriteWholeFile(path, image));
    return path;
  }

  // info is taken by value because DtxOrderListAdd gets a mutable pointer to it, so a test can use
  // one OrderInfo for several opens. The path is not noted for the harness's Reopen.
  Status OpenWith(const std::string& path, OrderInfo info) {
    return DtxOrderListAdd(harness.Area(), &info, path.c_str());
  }

  // True when no handle of this process holds the file open: an exclusive
  // open would conflict with any of them.
  static bool ClosedEverywhere(const std::string& path) {
    // Any failed open answers -1, a missing file included, so the path must name a file that
    // exists.
    int32_t h = RtOpen(path.c_str(), "", kOpenReadWrite | kShareExclusive, nullptr, nullptr);
    if (h == -1) return false;
    RtClose(h);
    return true;
  }

  // The harness keeps its errors for its whole life, so after a call that raises nothing this
  // still gives the error of an earlier one.
  std::string LastError() const {
    if (harness.errors.empty()) return "none";
    const ErrorInfo& e = harness.errors.back().info;
    return std::to_string(e.uiGenCode) + "/" + std::to_string(e.uiSubCode);
  }
};

void SetFlags(std::vector<uint8_t>& image, uint32_t flags) { PutU16Le(image.data() + kHeaderFlags, flags); }

TEST_F(OpenOrderTest, HeaderFlagsAcceptance) {
  struct Case {
    uint32_t flags;
    bool accepted;
  };
  const Case cases[] = {{6, true},   {7, true},   {14, true},  {15, true},  {22, true},  {23, true},
                        {30, true},  {31, true},  {38, true},  {39, true},  {46, true},  {47, true},
                        {54, true},  {55, true},  {62, true},  {63, true},  {4, false},  {5, false},
                        {64, false}, {0x0106, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image = index_test::EmptyIndexImage(IndexDef{});
    SetFlags(image, c.flags);
    std::string path = dir / ("flags" + std::to_string(c.flags) + ".ntx");
    ASSERT_TRUE(index_test::WriteWholeFile(path, image));
    uint32_t before = harness.OrderCount();
    Status status = harness.Open(path);
    if (c.accepted) {
      EXPECT_EQ(status, 0) << c.flags;
      EXPECT_EQ(harness.OrderCount(), before + 1) << c.flags;
      ASSERT_EQ(harness.CloseAll(), 0);
    } else {
      EXPECT_NE(status, 0) << c.flags;
      EXPECT_EQ(LastError(), "32/1112") << c.flags;
      EXPECT_EQ(harness.OrderCount(), before) << c.flags;
      EXPECT_TRUE(ClosedEverywhere(path)) << c.flags;
    }
  }
}

TEST_F(OpenOrderTest, RefusedGeometriesLeaveTheListUnchangedAndTheFileClosed) {
  struct Case {
    const char* what;
    uint32_t offset;  // header word to set
    uint32_t value;
    bool wide;        // a 32-bit word
  };
  const Case cases[] = {
      {"key length 0", kHeaderKeyLen, 0, false},
      {"key length 257", kHeaderKeyLen, 257, false},
      {"entry size not key length + 8", kHeaderItemSize, kKeyLen + 9, false},
      {"maximum keys 1", kHeaderMaxKeys, 1, false},
      {"maximum keys that do not fit a page", kHeaderMaxKeys, 51, false},
      {"half page above maximum keys", kHeaderHalfKeys, 51, false},
      {"root not a page offset", kHeaderRoot, 1000, true},
      {"free list not a page offset", kHeaderFreeList, 1500, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = index_test::EmptyIndexImage(IndexDef{});
    if (c.wide) {
      PutU32Le(image.data() + c.offset, c.value);
    } else {
      PutU16Le(image.data() + c.offset, c.value);
    }
    std::string path = dir / "geometry.ntx";
    ASSERT_TRUE(index_test::WriteWholeFile(path, image));
    EXPECT_NE(harness.Open(path), 0) << c.what;
    EXPECT_EQ(LastError(), "32/1112") << c.what;
    EXPECT_EQ(harness.OrderCount(), 0u) << c.what;
    EXPECT_TRUE(ClosedEverywhere(path)) << c.what;
  }
}

TEST_F(OpenOrderTest, FailuresLeaveTheListUnchangedAndTheFileClosed) {
  // A sound order opened first gives the failures below a list and a focus they could disturb; the
  // checks at the end expect exactly this order.
  std::string good = WriteIndex("good.ntx");
  ASSERT_EQ(harness.Open(good), 0);

  std::string noKey = WriteIndex("nokey.ntx", [](std::vector<uint8_t>& image) {
    image[kHeaderKeyExpr] = '\0';
  });
  EXPECT_NE(harness.Open(noKey), 0);
  EXPECT_EQ(LastError(), "32/1112");
  EXPECT_TRUE(ClosedEverywhere(noKey));

  std::string badKey = WriteIndex("badkey.ntx", [](std::vector<uint8_t>& image) {
    std::memcpy(image.data() + kHeaderKeyExpr, "NOSUCH", 7);
  });
  // Counted because LastError would still show the 32/1112 of the file before. The fake Compile
  // does not know NOSUCH and returns -1 without raising.
  size_t raised = harness.errors.size();
  EXPECT_NE(harness.Open(badKey), 0);  // the compile method's status; nothing more raised
  EXPECT_EQ(harness.errors.size(), raised);
  EXPECT_TRUE(ClosedEverywhere(badKey));

  std::string short_ = dir / "short.ntx";
  // 100 bytes end inside the 1024-byte header page.
  ASSERT_TRUE(index_test::WriteWholeFile(short_, std::vector<uint8_t>(100, 0)));
  EXPECT_NE(harness.Open(short_), 0);
  EXPECT_EQ(LastError(), "32/1112");

  OrderInfo info{};
  info.valOrder = HostValue{1, kTypeLogical};  // an order name of another type
  std::string other = WriteIndex("other.ntx");
  EXPECT_NE(OpenWith(other, info), 0);
  EXPECT_TRUE(ClosedEverywhere(other));
  EXPECT_EQ(LastError(), "32/1112");

  EXPECT_NE(harness.Open(dir / "missing"), 0);
  const ErrorInfo& missing = harness.errors.back().info;
  EXPECT_EQ(missing.uiGenCode, kGenOpen);
  EXPECT_EQ(missing.uiSubCode, 1103u);
  EXPECT_EQ(missing.uiOsCode, kOsFileNotFound);
  ASSERT_NE(missing.szFileName, nullptr);
  EXPECT_EQ(std::string(missing.szFileName), dir / "missing.NTX");

  EXPECT_EQ(harness.OrderCount(), 1u);
  EXPECT_EQ(AreaOrderList(harness.Area())->uiFocus, 1u);
}

// An error method that answers 0 to a failed open must not make the driver
// go on with the order it has just taken apart.
TEST_F(OpenOrderTest, AnErrorAnsweredZeroStillFailsTheOpen) {
  std::string good = WriteIndex("good.ntx");
  ASSERT_EQ(harness.Open(good), 0);
  std::string noKey = WriteIndex("nokey.ntx", [](std::vector<uint8_t>& image) { image[kHeaderKeyExpr] = '\0'; });
  std::string same = dir / "same.ntx";
  ASSERT_EQ(::link(good.c_str(), same.c_str()), 0);
  harness.errorAnswer = 0;
  for (const std::string& path : {noKey, dir / "missing", same}) {
    SCOPED_TRACE(path);
    EXPECT_NE(harness.Open(path), 0);
    EXPECT_EQ(harness.OrderCount(), 1u);
  }
}

TEST_F(OpenOrderTest, TheDefaultExtensionFindsTheFile) {
  std::string path = WriteIndex("people.ntx");
  EXPECT_EQ(harness.Open(dir / "people"), 0);  // ".NTX" added, found whatever its case
  EXPECT_EQ(harness.OrderCount(), 1u);
}

// One file, one order: the same file under a second name (another spelling
// of its path, a symbolic link) is refused in both modes, and the first
// order stays open.
TEST_F(OpenOrderTest, TheSameFileUnderASecondNameIsRefused) {
  const std::string path = WriteIndex("people.ntx");
  const std::string link = dir / "link.ntx";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  for (uint32_t shared : {0u, 1u}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    harness.Area()->fSharedOpen = shared;
    ASSERT_EQ(harness.Open(path), 0);
    for (const std::string& other : {dir / "./people.ntx", link}) {
      harness.errors.clear();
      EXPECT_NE(harness.Open(other), 0) << other;
      EXPECT_EQ(LastError(), "21/1103") << other;
      EXPECT_EQ(harness.OrderCount(), 1u) << other;
    }
    EXPECT_FALSE(ClosedEverywhere(path));  // the first order keeps it open
    ASSERT_EQ(harness.CloseAll(), 0);
  }
}

TEST_F(OpenOrderTest, SixteenOrdersOpenTheSeventeenthDoesNot) {
  // Each order gets a file of its own, and the 16 opens must succeed before the limit can be
  // tested.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(harness.Open(WriteIndex("many" + std::to_string(i) + ".ntx")), 0) << i;
  EXPECT_EQ(harness.OrderCount(), 16u);
  std::string path = WriteIndex("seventeenth.ntx");
  EXPECT_NE(harness.Open(path), 0);
  EXPECT_EQ(LastError(), "31/1127");
  EXPECT_EQ(std::string(harness.errors.back().info.szFileName), path);
  EXPECT_EQ(harness.OrderCount(), 16u);
  EXPECT_TRUE(ClosedEverywhere(path));  // never opened
  EXPECT_EQ(AreaOrderList(harness.Area())->uiFocus, 1u);  // the first stays in control
}

TEST_F(OpenOrderTest, OrderNames) {
  std::string plain = WriteIndex("Plain.ntx");
  std::string plain2 = WriteIndex("plain2.ntx");
  std::string named = WriteIndex("named.ntx", [](std::vector<uint8_t>& image) {
    std::memcpy(image.data() + kHeaderOrderName, "BYNAME", 7);
  });
  // Neither the header nor valOrder gives a name here, so it comes from the file: directory and
  // extension dropped, then upper case, Plain.ntx to PLAIN.
  OrderInfo byBag{};
  byBag.symBagName = RtSymbol(plain.c_str());
  ASSERT_EQ(OpenWith(plain, byBag), 0);
  EXPECT_STREQ(RtSymbolName(harness.Order(1)->symOrderName), "PLAIN");

  OrderInfo byText{};
  // The value holds only a pointer to the text; a string literal stays valid for both opens that
  // use it.
  byText.valOrder = HostValue{reinterpret_cast<uintptr_t>("given"), kTypeString};
  ASSERT_EQ(OpenWith(plain2, byText), 0);
  EXPECT_STREQ(RtSymbolName(harness.Order(2)->symOrderName), "GIVEN");

  ASSERT_EQ(OpenWith(named, byText), 0);  // the header's name wins
  EXPECT_STREQ(RtSymbolName(harness.Order(3)->symOrderName), "BYNAME");
}

TEST_F(OpenOrderTest, FlagsSetTheLockStateAndTheCustomFlag) {
  std::string multi = WriteIndex("multi.ntx", [](std::vector<uint8_t>& image) {
    SetFlags(image, kFlagSignature | kFlagMultiReader | kFlagHighLockOffset | kFlagCustom);
  });
  harness.Area()->fSharedOpen = 1;
  ASSERT_EQ(harness.Open(multi), 0);
  const NtxInfo* order = harness.Order(1);
  EXPECT_EQ(order->fMultiReader, 1u);
  EXPECT_EQ(order->fShared, 1u);
  EXPECT_NE(order->lockInfo.ulSlot, 0u);  // a reader slot reserved before joining the list
  EXPECT_EQ(order->ulLockOffset, 0xFFFFFFFFu);
  EXPECT_EQ(order->fCustom, 1u);
  EXPECT_EQ(order->iKeyField, -1);
  // The header page plus one root leaf: 2048 bytes.
  EXPECT_EQ(order->ulFileEnd, 2 * kPageSize);
}

// Damaged files open with an error or work; walking whatever opened never
// crashes and always ends.
TEST_F(OpenOrderTest, DamagedFilesNeverCrash) {
  const uint64_t seed = DamageSeed();
  // Building the tree and damaging it draw from one generator, so an added or moved draw changes
  // the damage that follows it, even with the same seed.
  DamageRng rng(seed);
  TreeImageShape shape;
  shape.ulKeys = 300;
  shape.ulFreePages = 2;
  const Image sound = BuildTreeImage(shape, rng);
  const std::string path = dir / "damaged.ntx";
  for (int i = 0; i < 300; ++i) {
    const DamageKind kind = kAllDamageKinds[i % std::size(kAllDamageKinds)];
    // Each round damages a copy of the sound image, so damage does not pile up. The same path is
    // rewritten, which is why an opened order is closed before the next round.
    ASSERT_TRUE(index_test::WriteWholeFile(path, Damaged(sound, kind, rng)));
    if (harness.Open(path) != 0) continue;
    NtxInfo* order = harness.Order(1);
    // DtxDescend is called directly from the root, so the path is emptied by hand first.
    order->uiDepth = 0;
    uint32_t r = DtxDescend(harness.Area(), order, nullptr, 0, kDescendFirst, order->ulRoot);
    // The tree was built with 300 keys, so 10000 steps leave ample room for a sound walk while a
    // cycle still ends.
    for (int steps = 0; r != 0 && steps < 10000; ++steps) r = DtxStep(harness.Area(), order, 0, 1);
    // The forward walk may have stopped at the step limit with its path still set.
    order->uiDepth = 0;
    r = DtxDescend(harness.Area(), order, nullptr, 0, kDescendLast, order->ulRoot);
    for (int steps = 0; r != 0 && steps < 10000; ++steps) r = DtxStep(harness.Area(), order, 0, -1);
    order->fHot = 0;  // nothing changed: leave the damaged header as it is
    ASSERT_EQ(harness.CloseAll(), 0);
    // A read error met in this file must not carry over into the next round.
    PageClearError(0);
  }
}

}  // namespace
