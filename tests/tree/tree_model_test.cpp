// The B-tree of an order against an in-memory model, through the record
// update of keys/update_order.cpp.
//
// Per page geometry (key lengths 1, 10, 50 and 256 with the geometry of
// created files, 90, 50, 16 and 2 keys per page, and a foreign file of key
// length 160 with an odd maximum of 5 keys and half page 2), one work area
// holds eight orders over the same records: unique or not, ascending or
// descending, with or without a FOR condition. A long random sequence of
// appended records, key changes, unchanged updates and records leaving and
// entering the FOR condition reaches every order, through GoHot/GoCold or
// by calling DtxUpdateOrder directly; the model of each order is a sorted
// multimap of (key, record) kept by the same rules: equal keys in insertion
// order, a unique order keeps only the first record of a key value, and a
// record without an entry (outside the FOR condition, or a duplicate of a
// unique key) gets one, without an error, at its next update that passes
// the condition (when its key value is free, in a unique order).
//
// After every checkpoint's worth of operations, for every order: the file
// on disk passes the verifier and accounts for every page (header + tree
// pages + free pages), a full forward and a full backward walk equal the
// model (record numbers and key bytes), sampled keys are found with
// DtxFindRecord at the position DtxCountBack gives, sampled soft and exact
// searches land where the model says, DtxRefind puts sampled records back on
// their entries, and no error, assertion report or failed update was
// reported. Every few checkpoints the orders are closed, each closed file is
// verified from its own header, and the reopened orders must walk the same.
// The odd geometry runs with the page cache at its smallest (see
// kSmallCacheBytes), so that pages are evicted and read back all the time.
//
// Operation counts per geometry (each operation reaches all eight orders):
//   default        kDefaultOps (5,000): the whole test takes about 12 seconds
//                  under AddressSanitizer
//   QUORIL_LONG=1  kLongOps (200,000): about 25 minutes in a Release build,
//                  half of it for key length 256, whose trees of 2 keys per
//                  page are deep; the old-key searches of records without
//                  an entry, which step to the end of the order when other
//                  records share their key value, take most of the rest
// The fault runs (TreeFaultTest) inject, before some updates of some
// orders, a refused end of file, an unreadable free list, page writes that
// fail from the n-th call on, or a file size limit in a child process, and
// check that each update either goes through or reports a write error and
// leaves its order as it was.
// The random seed is printed; QUORIL_SEED=<n> repeats a run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>

#include "host/page_cache.h"
#include "tests/host/host_test_support.h"
#include "navigate/refind.h"
#include "tree/pages.h"
#include "tests/support/index_fixture.h"
#include "tests/support/index_harness.h"

using namespace quoril::host;

namespace index_test {
namespace {

constexpr uint32_t kDefaultOps = 5000;
constexpr uint32_t kLongOps = 200000;
constexpr uint32_t kDefaultCheckEvery = 250;
constexpr uint32_t kLongCheckEvery = 5000;
constexpr uint32_t kReopenEveryChecks = 3;
constexpr uint32_t kPhaseOps = 700;        // grow and shrink phases alternate this often
constexpr uint32_t kSampledPositions = 4;  // count-back samples per order and checkpoint
constexpr uint32_t kSampledSearches = 4;   // soft/exact search samples per order and checkpoint
constexpr uint32_t kSampledRefinds = 2;    // DtxRefind samples per order and checkpoint
constexpr uint32_t kHotKeys = 3;           // a few key values drawn often: long runs of equal keys
// Per mille of the keys drawn that are hot keys, and operations per key
// value: a long run draws from more values and keeps about as many records
// per hot key as a default run, so that it does not spend its time stepping
// through ever longer runs of equal keys.
constexpr uint32_t kDefaultHotPerMille = 100;
constexpr uint32_t kLongHotPerMille = 3;
constexpr uint32_t kDefaultOpsPerKeyValue = 6;
constexpr uint32_t kLongOpsPerKeyValue = 1;
// One in this many key changes of a shrinking phase takes the key of
// another record; fewer in a long run, whose runs of equal keys would
// otherwise grow without bound (a key held by many records is taken often).
constexpr uint32_t kDefaultTakenKeyOneIn = 2;
constexpr uint32_t kLongTakenKeyOneIn = 16;
constexpr uint32_t kDigitBytes = 4;        // key bytes that carry the key value, at the end of the key

struct GeometryCase {
  const char* name;
  uint32_t uiKeyLen;
  uint32_t uiMaxKeys;      // 0: the geometry of created files
  uint32_t uiHalfKeys;
  bool fSmallCache;        // a default run keeps the page cache at its smallest
  uint32_t uiKeyValues = 0;  // 0: values by the run's length; else this few, in long runs of equal keys
};

const GeometryCase kGeometries[] = {
    {"Key1", 1, 0, 0, false},     {"Key10", 10, 0, 0, false},          {"Key50", 50, 0, 0, false},
    {"Key256", 256, 0, 0, false}, {"Key160OddMax5", 160, 5, 2, true},
    {"Key10FourValues", 10, 0, 0, false, 4},
};

// The page cache of a default run with fSmallCache: its smallest size, so
// that the eight orders' pages are evicted and read again all the time and
// the tree code may rely on nothing but the cache's validity window. A long
// run's trees are large; its cache holds them all instead, for speed.
constexpr uint64_t kSmallCacheBytes = kPageSize;  // rounded up to the cache's minimum
constexpr uint64_t kLongCacheBytes = uint64_t{1} << 30;

struct OrderSetting {
  bool fUnique;
  bool fDescend;
  bool fFor;
};

std::string LabelOf(const OrderSetting& s) {
  return std::string(s.fUnique ? "unique" : "plain") + (s.fDescend ? " descending" : " ascending") +
         (s.fFor ? " with FOR" : "");
}

bool LongRun() {
  const char* value = std::getenv("QUORIL_LONG");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

uint64_t SeedOfRun() {
  static const uint64_t seed = [] {
    const char* given = std::getenv("QUORIL_SEED");
    const uint64_t s = given != nullptr ? std::strtoull(given, nullptr, 0)
                                        : (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    std::fprintf(stderr, "tree model seed: %llu (set QUORIL_SEED to repeat)\n", static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

// The key of key value v: the value's base-255 digits (bytes 1..255, never
// 0, which would end a key text) in the last kDigitBytes bytes, after a
// filler whose first byte also depends on v, so that keys differ both at
// their start and at their very end.
std::string KeyOf(uint32_t v, uint32_t keyLen) {
  std::string key(keyLen, 'k');
  const uint32_t digits = keyLen < kDigitBytes ? keyLen : kDigitBytes;
  uint32_t rest = v;
  for (uint32_t i = 0; i < digits; ++i) {
    key[keyLen - 1 - i] = static_cast<char>(1 + rest % 255);
    rest /= 255;
  }
  if (keyLen > kDigitBytes) key[0] = static_cast<char>('a' + v % 3);
  return key;
}

// Orders keys as the order does: bytewise, reversed when descending.
struct KeyOrder {
  bool fDescend;
  bool operator()(const std::string& a, const std::string& b) const {
    const int c = std::memcmp(a.data(), b.data(), a.size());
    return fDescend ? c > 0 : c < 0;
  }
};

// What one order holds, kept by the rules of DtxUpdateOrder.
class OrderModel {
 public:
  explicit OrderModel(const OrderSetting& setting)
      : setting_(setting), entries_(KeyOrder{setting.fDescend}) {}

  // The update of record r: its old key (when it is not new), its new key
  // and FOR result.
  void Update(uint32_t r, bool isNew, const std::string& oldKey, const std::string& newKey, bool fFor) {
    const bool pass = !setting_.fFor || fFor;
    const bool changed = !isNew && oldKey != newKey;
    if (!isNew) {
      auto it = byRecord_.find(r);
      if (it == byRecord_.end()) {
        isNew = pass;  // no entry: an order that may lack it inserts the key as new
      } else if (changed || !pass) {
        entries_.erase(it->second);
        byRecord_.erase(it);
      } else {
        return;  // unchanged and still passing: the entry stays
      }
    }
    if (!pass || !(isNew || changed)) return;
    if (setting_.fUnique && entries_.count(newKey) != 0) return;
    byRecord_[r] = entries_.emplace(newKey, r);  // after the equal keys already there
  }

  size_t Size() const { return entries_.size(); }

  std::vector<TreeEntry> Entries() const {
    std::vector<TreeEntry> out;
    out.reserve(entries_.size());
    for (const auto& [key, r] : entries_) out.push_back(TreeEntry{r, key});
    return out;
  }

  // The record of the first entry not before key (0 = none), and whether
  // its key equals key.
  std::pair<uint32_t, bool> LowerBound(const std::string& key) const {
    auto it = entries_.lower_bound(key);
    if (it == entries_.end()) return {0, false};
    return {it->second, it->first == key};
  }

  // The key of record r's entry, or nothing when it has none.
  std::optional<std::string> KeyOfRecord(uint32_t r) const {
    auto it = byRecord_.find(r);
    if (it == byRecord_.end()) return std::nullopt;
    return it->second->first;
  }

  const OrderSetting& Setting() const { return setting_; }

 private:
  using Entries_t = std::multimap<std::string, uint32_t, KeyOrder>;
  OrderSetting setting_;
  Entries_t entries_;
  std::unordered_map<uint32_t, Entries_t::iterator> byRecord_;
};

enum class OpKind { kAppend, kChange, kUnchanged, kForOn, kForOff };

class TreeModelTest : public ::testing::TestWithParam<GeometryCase> {
 protected:
  void SetUp() override {
    const GeometryCase& g = GetParam();
    const uint64_t seed = SeedOfRun();
    rng_.seed(seed + g.uiKeyLen);
    ops_ = LongRun() ? kLongOps : kDefaultOps;
    checkEvery_ = LongRun() ? kLongCheckEvery : kDefaultCheckEvery;
    const uint32_t valueLimit = g.uiKeyLen == 1 ? 255 : 1u << 24;
    keyValues_ = std::min(valueLimit, ops_ / (LongRun() ? kLongOpsPerKeyValue : kDefaultOpsPerKeyValue));
    if (g.uiKeyValues != 0) keyValues_ = g.uiKeyValues;
    hotPerMille_ = LongRun() ? kLongHotPerMille : kDefaultHotPerMille;
    takenKeyOneIn_ = LongRun() ? kLongTakenKeyOneIn : kDefaultTakenKeyOneIn;
    savedCacheBytes_ = PageCacheCapacity();
    if (LongRun() || g.fSmallCache) {
      ASSERT_TRUE(SetPageCacheCapacity(LongRun() ? kLongCacheBytes : kSmallCacheBytes));
    }
    ResetPageCacheStatistics();
    harness_ = std::make_unique<IndexHarness>(std::string(g.uiKeyLen, ' '));
    ASSERT_TRUE(harness_->Ready());
    (void)TakeDriverReports();
    for (int u = 0; u < 2; ++u) {
      for (int d = 0; d < 2; ++d) {
        for (int f = 0; f < 2; ++f) {
          const OrderSetting s{u == 1, d == 1, f == 1};
          IndexDef def{g.uiKeyLen, 0, g.uiMaxKeys, g.uiHalfKeys, s.fUnique, s.fDescend, s.fFor ? kForText : ""};
          const std::string path = dir_ / ("order" + std::to_string(models_.size()) + ".ntx");
          ASSERT_EQ(harness_->Create(path, def), 0) << LabelOf(s);
          models_.emplace_back(s);
        }
      }
    }
  }

  void TearDown() override {
    if (GetParam().fSmallCache && !LongRun()) {
      EXPECT_GT(PageCacheStatistics().ulEvictions, 0u) << "the small cache evicted nothing";
    }
    harness_.reset();
    EXPECT_TRUE(SetPageCacheCapacity(savedCacheBytes_));
  }

  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  std::string RandomKey() {
    const uint32_t v = Pick(1000) < hotPerMille_ ? Pick(std::min(kHotKeys, keyValues_)) : Pick(keyValues_);
    return KeyOf(v, GetParam().uiKeyLen);
  }

  bool Growing(uint32_t op) const { return (op / kPhaseOps) % 2 == 0; }

  // Growing phases mostly add entries; shrinking phases mostly take records
  // out of the FOR condition and give records the key of another record
  // (which a unique order then holds already).
  OpKind RandomOp(uint32_t op) {
    const uint32_t roll = Pick(100);
    if (harness_->RecordCount() == 0) return OpKind::kAppend;
    if (Growing(op)) {
      return roll < 45 ? OpKind::kAppend
           : roll < 70 ? OpKind::kChange
           : roll < 80 ? OpKind::kUnchanged
           : roll < 95 ? OpKind::kForOn
                       : OpKind::kForOff;
    }
    return roll < 20 ? OpKind::kChange
         : roll < 25 ? OpKind::kUnchanged
         : roll < 30 ? OpKind::kForOn
                     : OpKind::kForOff;
  }

  // Runs one operation on the harness and the models; false after a failure.
  bool RunOp(uint32_t op) {
    const OpKind kind = RandomOp(op);
    const bool direct = Pick(4) == 0;
    if (kind == OpKind::kAppend) return Append(RandomKey(), Pick(4) != 0, direct);
    const uint32_t r = 1 + Pick(harness_->RecordCount());
    const FakeRecord before = harness_->Record(r);
    const bool toTakenKey = kind == OpKind::kChange && !Growing(op) && Pick(takenKeyOneIn_) == 0;
    std::string key = toTakenKey ? harness_->Record(1 + Pick(harness_->RecordCount())).key
                      : kind == OpKind::kChange ? RandomKey()
                                                : before.key;
    bool fFor = kind == OpKind::kForOn ? true : kind == OpKind::kForOff ? false : before.fFor;
    return Change(r, before, key, fFor, direct);
  }

  bool Append(const std::string& key, bool fFor, bool direct) {
    Status status = 0;
    uint32_t r = harness_->RecordCount() + 1;
    if (direct) {
      harness_->SetRecord(r, key, fFor);
      for (uint32_t n = 1; n <= models_.size() && status == 0; ++n) status = harness_->UpdateOrder(n, r, 1);
    } else {
      status = harness_->Append(key, fFor);
    }
    for (OrderModel& m : models_) m.Update(r, true, "", key, fFor);
    return Succeeded(status, "append of record " + std::to_string(r));
  }

  bool Change(uint32_t r, const FakeRecord& before, const std::string& key, bool fFor, bool direct) {
    Status status = 0;
    if (direct) {
      harness_->Position(r);
      for (uint32_t n = 1; n <= models_.size() && status == 0; ++n) status = harness_->KnowKey(n, r);
      harness_->SetRecord(r, key, fFor);
      for (uint32_t n = 1; n <= models_.size() && status == 0; ++n) status = harness_->UpdateOrder(n, r, 0);
    } else {
      status = harness_->Change(r, key, fFor);
    }
    for (OrderModel& m : models_) m.Update(r, false, before.key, key, fFor);
    return Succeeded(status, "change of record " + std::to_string(r));
  }

  bool Succeeded(Status status, const std::string& what) {
    if (status == 0 && harness_->errors.empty()) return true;
    ADD_FAILURE() << what << ": status " << status << ", raised:\n" << DescribeErrors(harness_->errors);
    return false;
  }

  // Every check of one order; false after a failure.
  bool CheckOrder(uint32_t n) {
    const OrderModel& model = models_[n - 1];
    SCOPED_TRACE(LabelOf(model.Setting()));
    WorkArea* area = harness_->Area();
    NtxInfo* order = harness_->Order(n);
    const VerifyReport report = VerifyOrderFile(harness_->PathOf(n), order);
    EXPECT_EQ(DescribeProblems(report), "");
    EXPECT_EQ(report.ulKeys, model.Size());
    const std::vector<TreeEntry> expected = model.Entries();
    const size_t limit = expected.size() + 10;
    EXPECT_EQ(FirstDifference(WalkForward(area, order, limit), expected), "") << "forward walk";
    const std::vector<TreeEntry> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(FirstDifference(WalkBackward(area, order, limit), reversed), "") << "backward walk";
    for (uint32_t i = 0; i < kSampledPositions && !expected.empty(); ++i) {
      const uint32_t p = Pick(static_cast<uint32_t>(expected.size()));
      const TreeEntry& e = expected[p];
      EXPECT_EQ(PositionByCountBack(area, order, e.key, e.ulRecNo, static_cast<uint32_t>(limit)), p + 1)
          << "count back of record " << e.ulRecNo << " key \"" << Printable(e.key) << "\"";
    }
    for (uint32_t i = 0; i < kSampledSearches; ++i) CheckSearch(model, order, RandomKey());
    for (uint32_t i = 0; i < kSampledRefinds; ++i) {
      CheckRefind(model, order, 1 + Pick(harness_->RecordCount()), i % 2 == 1);
    }
    EXPECT_EQ(TakeDriverReports(), "");
    return !HasFailure();
  }

  void CheckSearch(const OrderModel& model, NtxInfo* order, const std::string& key) {
    WorkArea* area = harness_->Area();
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    const auto [first, equal] = model.LowerBound(key);
    EXPECT_EQ(DtxSearch(area, order, bytes, 0, kDescendSoft), first) << "soft search \"" << Printable(key) << "\"";
    if (first == 0) {
      EXPECT_EQ(order->uiDepth, 0u) << "soft search past the last key";
    }
    EXPECT_EQ(DtxSearch(area, order, bytes, 0, kDescendExact), equal ? first : 0)
        << "exact search \"" << Printable(key) << "\"";
  }

  // Checks every order; with reopen also closes and reopens them all.
  // Finding record r again from an empty path: on its entry, or no
  // position (and no error) when the order has none for it. With
  // fBufferChanged the record's buffer holds another key than its entry (a
  // change not committed yet), so only the scan for the record finds it.
  void CheckRefind(const OrderModel& model, NtxInfo* order, uint32_t r, bool fBufferChanged) {
    FakeRecord& record = harness_->Record(r);
    const std::string committed = record.key;
    if (fBufferChanged) record.key = RandomKey();
    harness_->Position(r);
    order->uiDepth = 0;
    order->lKnownRec = 0;
    EXPECT_EQ(DtxRefind(harness_->Area(), order, r), 0) << "refind of record " << r;
    record.key = committed;
    const std::optional<std::string> key = model.KeyOfRecord(r);
    const std::optional<TreeEntry> at = EntryAtPosition(*order);
    if (key.has_value()) {
      EXPECT_TRUE(at.has_value() && *at == (TreeEntry{r, *key})) << "refind of record " << r;
    } else {
      EXPECT_EQ(order->uiDepth, 0u) << "refind of record " << r << ", which has no entry";
    }
    EXPECT_EQ(DescribeErrors(harness_->errors), "") << "refind of record " << r;
    if (fBufferChanged) order->lKnownRec = 0;  // the key cache may hold the uncommitted key
  }

  bool Checkpoint(bool reopen) {
    for (uint32_t n = 1; n <= models_.size(); ++n) {
      if (!CheckOrder(n)) return false;
    }
    if (!reopen) return true;
    EXPECT_EQ(harness_->CloseAll(), 0);
    for (uint32_t n = 1; n <= models_.size(); ++n) {
      EXPECT_EQ(DescribeProblems(VerifyClosedFile(harness_->PathOf(n))), "")
          << "closed file of " << LabelOf(models_[n - 1].Setting());
    }
    EXPECT_EQ(harness_->Reopen(), 0);
    if (HasFailure()) return false;
    for (uint32_t n = 1; n <= models_.size(); ++n) {
      SCOPED_TRACE("reopened " + LabelOf(models_[n - 1].Setting()));
      const std::vector<TreeEntry> expected = models_[n - 1].Entries();
      EXPECT_EQ(FirstDifference(WalkForward(harness_->Area(), harness_->Order(n), expected.size() + 10), expected),
                "");
    }
    return !HasFailure();
  }

  test_support::ScratchDir dir_;
  std::unique_ptr<IndexHarness> harness_;
  std::vector<OrderModel> models_;
  std::mt19937_64 rng_;
  uint32_t ops_ = 0;
  uint32_t checkEvery_ = 0;
  uint32_t keyValues_ = 0;
  uint32_t hotPerMille_ = 0;
  uint32_t takenKeyOneIn_ = 0;
  uint64_t savedCacheBytes_ = 0;
};

TEST_P(TreeModelTest, RandomUpdatesKeepEveryOrderEqualToItsModel) {
  SCOPED_TRACE("seed " + std::to_string(SeedOfRun()) + " (QUORIL_SEED)");
  uint32_t checkpoint = 0;
  for (uint32_t op = 1; op <= ops_; ++op) {
    if (!RunOp(op)) return;
    if (op % checkEvery_ == 0 || op == ops_) {
      SCOPED_TRACE("after operation " + std::to_string(op));
      const bool reopen = ++checkpoint % kReopenEveryChecks == 0 || op == ops_;
      if (!Checkpoint(reopen)) return;
    }
  }
}

// Faults injected before some updates of some orders, one kind per run:
// the end of the file refused, a free list whose first page cannot be read
// and the end of the file refused (for appends, which free no page, so
// that the list stays as it was), and page writes that fail from the
// n-th call on, as on a full disk (the cache at its smallest, so that an
// update must write pages back to find room for the ones it reads). An
// update that meets the fault reports it (a write error; the corruption
// error for the free list, which leads outside the file), and its order
// verifies and holds exactly what it held before; the same update, retried
// once the fault is gone, succeeds.
enum class Fault { kFileEndRefused, kFreeListUnreadable, kWritesFail };


// Sets the fault up for one order before one update, and takes it away after.
class InjectedFault {
 public:
  InjectedFault(Fault fault, NtxInfo* order, uint32_t uiFirstFailingWrite)
      : fault_(fault), order_(order), ulFileEnd_(order->ulFileEnd), ulFreeList_(order->ulFreeList) {
    switch (fault_) {
      case Fault::kFileEndRefused: order_->ulFileEnd = 0; break;
      case Fault::kFreeListUnreadable:
        // The end of the file too: an unreadable free list alone sends the
        // change to the end of the file for its pages.
        order_->ulFreeList = Unreadable();
        order_->ulFileEnd = 0;
        break;
      case Fault::kWritesFail: PageCacheFailWritesFromCall(uiFirstFailingWrite); break;
    }
  }
  ~InjectedFault() {
    switch (fault_) {
      case Fault::kFileEndRefused: order_->ulFileEnd = ulFileEnd_; break;
      case Fault::kFreeListUnreadable:
        EXPECT_EQ(order_->ulFreeList, Unreadable()) << "a page was taken from the free list";
        order_->ulFreeList = ulFreeList_;
        order_->ulFileEnd = ulFileEnd_;
        break;
      case Fault::kWritesFail:
        PageCacheFailWritesFromCall(0);
        PageClearError(0);
        break;
    }
  }
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;

 private:
  // A page offset past the end of the file: its read fails.
  uint32_t Unreadable() const { return ulFileEnd_ + 16 * kPageSize; }

  Fault fault_;
  NtxInfo* order_;
  uint32_t ulFileEnd_;
  uint32_t ulFreeList_;
};

class TreeFaultTest : public TreeModelTest {
 protected:
  // Operations with fault for one order in kFaultOneIn updates.
  void RunUnderFaults(Fault fault) {
    constexpr uint32_t kFaultOneIn = 4;
    SCOPED_TRACE("seed " + std::to_string(SeedOfRun()) + " (QUORIL_SEED)");
    if (fault == Fault::kWritesFail) {
      ASSERT_TRUE(SetPageCacheCapacity(kSmallCacheBytes));
    }
    uint32_t failed = 0;
    // A fault matters only to an update that needs a page (a split or a
    // merge): a run that met none goes on, up to the full count, until one did.
    auto more = [&](uint32_t op) {
      return op <= ops_ / 4 || (failed == 0 && fault != Fault::kWritesFail && op <= ops_);
    };
    for (uint32_t op = 1; more(op) && !HasFailure(); ++op) {
      const OpKind kind = RandomOp(op);
      const bool isNew = kind == OpKind::kAppend;
      const uint32_t r = isNew ? harness_->RecordCount() + 1 : 1 + Pick(harness_->RecordCount());
      const FakeRecord before = isNew ? FakeRecord{} : harness_->Record(r);
      const std::string key = kind == OpKind::kChange || isNew ? RandomKey() : before.key;
      const bool fFor = kind == OpKind::kForOn ? true : kind == OpKind::kForOff ? false : isNew || before.fFor;
      harness_->Position(r);
      for (uint32_t n = 1; n <= models_.size() && !isNew; ++n) ASSERT_EQ(harness_->KnowKey(n, r), 0);
      harness_->SetRecord(r, key, fFor);
      for (uint32_t n = 1; n <= models_.size(); ++n) {
        const bool inject = Pick(kFaultOneIn) == 0 && (isNew || fault != Fault::kFreeListUnreadable);
        UpdateOnce(inject ? std::optional<Fault>(fault) : std::nullopt, n, r, isNew, &failed);
        models_[n - 1].Update(r, isNew, before.key, key, fFor);
      }
      ASSERT_EQ(DescribeErrors(harness_->errors), "");
    }
    // A write that fails only sends the cache to its next candidate: small
    // trees, or trees whose clean pages make room, may meet no failure.
    if (fault != Fault::kWritesFail) {
      EXPECT_GT(failed, 0u) << "no update met the fault";
    }
    ASSERT_TRUE(Checkpoint(true));
  }

  // One update of order n for record r, under the fault when one is given;
  // on failure checks what it left and (with fRetry) retries. Without the
  // retry the error stays in the harness for the caller.
  void UpdateOnce(std::optional<Fault> fault, uint32_t n, uint32_t r, bool isNew, uint32_t* pFailed,
                  bool fRetry = true) {
    NtxInfo* order = harness_->Order(n);
    Status status = 0;
    if (fault.has_value()) {
      InjectedFault injected(*fault, order, 1 + Pick(3));
      status = harness_->UpdateOrder(n, r, isNew ? 1 : 0);
    } else {
      status = harness_->UpdateOrder(n, r, isNew ? 1 : 0);
    }
    if (status == 0) return;
    ++*pFailed;
    SCOPED_TRACE("failed update of record " + std::to_string(r) + ", " + LabelOf(models_[n - 1].Setting()));
    ASSERT_EQ(harness_->errors.size(), 1u) << DescribeErrors(harness_->errors);
    const uint32_t genCode = fault == Fault::kFreeListUnreadable ? kGenCorruption : kGenWrite;
    EXPECT_EQ(harness_->errors[0].info.uiGenCode, genCode) << DescribeErrors(harness_->errors);
    if (fRetry) harness_->errors.clear();
    // The walk empties the key cache, which the retry needs: kept aside.
    const uint32_t knownRec = order->lKnownRec;
    std::string knownKey(reinterpret_cast<const char*>(order->abKnownKey), kKeyBufferSize);
    EXPECT_EQ(DescribeProblems(VerifyOrderFile(harness_->PathOf(n), order)), "");
    const std::vector<TreeEntry> expected = models_[n - 1].Entries();
    EXPECT_EQ(FirstDifference(WalkForward(harness_->Area(), order, expected.size() + 10), expected), "");
    order->lKnownRec = knownRec;
    std::memcpy(order->abKnownKey, knownKey.data(), kKeyBufferSize);
    if (fRetry) {
      ASSERT_EQ(harness_->UpdateOrder(n, r, isNew ? 1 : 0), 0) << "the retry";
    }
  }
};

TEST_P(TreeFaultTest, UpdatesThatCannotHaveTheirPagesChangeNothing) { RunUnderFaults(Fault::kFileEndRefused); }

// A file size limit (RLIMIT_FSIZE, what a quota or a full disk gives) in a
// child process, at the size the index files have: every update that needs
// a new page fails with a write error and changes nothing, the others go
// through. Once the limit is lifted, the failed updates are made again and
// every order verifies against its model.
TEST_P(TreeFaultTest, UpdatesInFilesThatCannotGrowChangeNothing) {
  SCOPED_TRACE("seed " + std::to_string(SeedOfRun()) + " (QUORIL_SEED)");
  constexpr uint32_t kOpsBefore = 200;
  constexpr uint32_t kOpsUnderLimit = 300;
  for (uint32_t op = 1; op <= kOpsBefore; ++op) ASSERT_TRUE(RunOp(op));
  uint64_t largest = 0;
  for (uint32_t n = 1; n <= models_.size(); ++n) {
    ASSERT_NE(PageFlushFile(harness_->Order(n)->hFile, 1), 0);
    // As a flush does: no fresh page grown ahead of the tree stays for the updates under the limit.
    ASSERT_TRUE(DtxGiveBackUnusedPages(harness_->Order(n)));
    largest = std::max<uint64_t>(largest, harness_->Order(n)->ulFileEnd);
  }
  const int32_t verdict = host_test::RunInChild([&]() -> int32_t {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = largest;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
    uint32_t failed = 0;
    std::vector<std::pair<uint32_t, uint32_t>> again;  // (order, record) of the failed updates
    for (uint32_t op = 1; op <= kOpsUnderLimit && !HasFailure(); ++op) {
      const uint32_t r = harness_->RecordCount() + 1;
      const std::string key = RandomKey();
      harness_->SetRecord(r, key, true);
      for (uint32_t n = 1; n <= models_.size() && !HasFailure(); ++n) {
        UpdateOnce(std::nullopt, n, r, true, &failed, /*fRetry=*/false);
        if (harness_->errors.empty()) {
          models_[n - 1].Update(r, true, "", key, true);
        } else {
          again.emplace_back(n, r);
        }
        harness_->errors.clear();
      }
    }
    limit.rlim_cur = hard;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
    for (const auto& [n, r] : again) {
      if (harness_->UpdateOrder(n, r, 1) != 0) return 3;
      models_[n - 1].Update(r, true, "", harness_->Record(r).key, true);
    }
    for (uint32_t n = 1; n <= models_.size() && !HasFailure(); ++n) (void)CheckOrder(n);
    if (HasFailure()) return 1;
    return failed > 0 ? 0 : 2;
  });
  EXPECT_EQ(verdict, 0) << "1: a check failed (see the child's output), 2: no update met the limit, "
                           "3: an update failed again without the limit";
}
TEST_P(TreeFaultTest, UpdatesThatCannotReadTheFreeListChangeNothing) { RunUnderFaults(Fault::kFreeListUnreadable); }
TEST_P(TreeFaultTest, UpdatesWhosePageWritesFailChangeNothing) { RunUnderFaults(Fault::kWritesFail); }

INSTANTIATE_TEST_SUITE_P(Geometries, TreeModelTest, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Geometries, TreeFaultTest, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace index_test
