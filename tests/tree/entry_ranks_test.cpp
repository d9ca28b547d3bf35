// The ranks of equal keys (tree/entry_ranks.h): orders whose records share
// four key values, so that every run of equal keys spans many pages
// (key length 50, 16 keys per page), changed by key changes, records
// leaving and entering a FOR condition (entries removed, pages merged) and
// appends (pages split). Checked:
//  - the tree against a model (equal keys in insertion order), in an
//    ascending, a descending and a conditional order, with ranks made
//    wrong on purpose now and then (they must never lead a change astray);
//  - the files byte for byte against those of the same operations with
//    the ranks dropped before every operation (the walk of the run alone);
//  - a second open of a shared file changing it: the first open's ranks
//    are dropped at its next change, kept across its own publishes, and
//    its tree still matches the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/index_fixture.h"
#include "tests/support/index_harness.h"
#include "ntxfile/order_lock.h"
#include "tree/entry_ranks.h"
#include "tree/tree_page.h"

namespace index_test {
namespace {

constexpr uint32_t kKeyLen = 50;
constexpr size_t kWalkLimit = 100000;
constexpr uint32_t kFirstRecords = 600;
constexpr int kOperations = 1500;
constexpr int kCheckEvery = 250;
constexpr uint32_t kSeed = 20270104;

std::string Key(uint32_t value) {
  static const char* const kValues[] = {"AMBER", "BLUE", "CYAN", "DUSK"};
  std::string key = kValues[value % 4];
  key.resize(kKeyLen, ' ');
  return key;
}

IndexDef Def(bool fDescend, const std::string& forText) {
  IndexDef def;
  def.uiKeyLen = kKeyLen;
  def.fDescend = fDescend;
  def.forText = forText;
  return def;
}

// The entries an order should hold: per record its key and the sequence
// number of its entry's insertion.
class Model {
 public:
  Model(bool fDescend, bool fConditional) : fDescend_(fDescend), fConditional_(fConditional) {}

  // Record r's key and FOR result after an update: a new entry when the
  // key changed or the record came into the order.
  void Update(uint32_t r, const std::string& key, bool fFor) {
    auto it = entries_.find(r);
    const bool in = !fConditional_ || fFor;
    if (!in) {
      if (it != entries_.end()) entries_.erase(it);
      return;
    }
    if (it != entries_.end() && it->second.first == key) return;
    entries_[r] = {key, ++sequence_};
  }

  std::vector<TreeEntry> Expected() const {
    std::vector<std::tuple<std::string, uint64_t, uint32_t>> sorted;
    for (const auto& [r, entry] : entries_) sorted.emplace_back(entry.first, entry.second, r);
    std::sort(sorted.begin(), sorted.end(), [this](const auto& a, const auto& b) {
      if (std::get<0>(a) != std::get<0>(b)) return fDescend_ ? std::get<0>(a) > std::get<0>(b) : std::get<0>(a) < std::get<0>(b);
      return std::get<1>(a) < std::get<1>(b);
    });
    std::vector<TreeEntry> out;
    for (const auto& [key, seq, r] : sorted) out.push_back(TreeEntry{r, key});
    return out;
  }

 private:
  bool fDescend_;
  bool fConditional_;
  uint64_t sequence_ = 0;
  std::map<uint32_t, std::pair<std::string, uint64_t>> entries_;
};

// One operation of the random sequence, the same for every run of a seed.
struct Operation {
  enum Kind { kAppend, kChange } kind;
  uint32_t ulRecord;  // kChange: 1..records
  uint32_t uiValue;
  bool fFor;
};

std::vector<Operation> Sequence(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Operation> ops;
  uint32_t records = 0;
  for (uint32_t i = 0; i < kFirstRecords; ++i) ops.push_back({Operation::kAppend, ++records, static_cast<uint32_t>(rng() % 4), rng() % 5 != 0});
  for (int i = 0; i < kOperations; ++i) {
    const uint32_t pick = rng() % 10;
    if (pick < 2) {
      ops.push_back({Operation::kAppend, ++records, static_cast<uint32_t>(rng() % 4), rng() % 5 != 0});
    } else {
      // A key change, a FOR change (the conditional order loses or gains
      // an entry), or both; the first half of the sequence leaves the
      // condition more often than it enters it, so that pages merge.
      const bool leaving = i < kOperations / 2;
      ops.push_back({Operation::kChange, static_cast<uint32_t>(1 + rng() % records), static_cast<uint32_t>(rng() % 4),
                     rng() % (leaving ? 3 : 5) != 0});
    }
  }
  return ops;
}

// A work area with orders over one set of records: ascending, descending,
// conditional (the first uiOrders of them).
class RankedOrders {
 public:
  static constexpr uint32_t kOrders = 3;

  explicit RankedOrders(const std::string& dir, uint32_t uiOrders = kOrders,
                        uint32_t uiSlot = IndexHarness::kDefaultSlot)
      : h_(Key(0), uiSlot), uiOrders_(uiOrders) {
    EXPECT_TRUE(h_.Ready());
    for (uint32_t n = 1; n <= uiOrders_; ++n) paths_.push_back(dir + "/order" + std::to_string(n) + ".ntx");
  }

  void Create() {
    const IndexDef defs[kOrders] = {Def(false, ""), Def(true, ""), Def(false, kForText)};
    for (uint32_t n = 1; n <= uiOrders_; ++n) EXPECT_EQ(h_.Create(paths_[n - 1], defs[n - 1]), 0);
  }

  void Apply(const Operation& op) {
    const std::string key = Key(op.uiValue);
    if (op.kind == Operation::kAppend) {
      EXPECT_EQ(h_.Append(key, op.fFor), 0) << op.ulRecord;
    } else {
      EXPECT_EQ(h_.Change(op.ulRecord, key, op.fFor), 0) << op.ulRecord;
    }
    Note(op);
  }

  // The models learn of an operation that another open made.
  void Note(const Operation& op) {
    for (Model& m : models_) m.Update(op.ulRecord, Key(op.uiValue), op.fFor);
  }

  // Every order walks as its model says, and nothing was raised.
  void Check(const std::string& when) {
    for (uint32_t n = 1; n <= uiOrders_; ++n) {
      const std::vector<TreeEntry> walk = WalkForward(h_.Area(), h_.Order(n), kWalkLimit);
      EXPECT_EQ(FirstDifference(walk, models_[n - 1].Expected()), "") << "order " << n << ", " << when;
    }
    EXPECT_EQ(DescribeErrors(h_.errors), "") << when;
    h_.errors.clear();
    EXPECT_EQ(TakeDriverReports(), "") << when;
  }

  IndexHarness& Harness() { return h_; }
  const std::string& PathOf(uint32_t n) const { return paths_[n - 1]; }

 private:
  IndexHarness h_;
  uint32_t uiOrders_;
  std::vector<std::string> paths_;
  std::vector<Model> models_{Model(false, false), Model(true, false), Model(false, true)};
};

// Gives a few random records of the order the newest rank, which breaks
// the order of ranks in their runs: ranks that no longer describe the tree.
void Scramble(NtxInfo& order, std::mt19937& rng, uint32_t records) {
  if (order.pEntryRanks == nullptr) return;
  for (int i = 0; i < 5; ++i) (void)order.pEntryRanks->Next(1 + rng() % records, DtxRankLimit(order));
}

class EntryRanksTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)TakeDriverReports(); }
  test_support::ScratchDir dir_;
};

TEST_F(EntryRanksTest, ChangesAmongFourKeysFollowTheModelAndWriteWhatTheWalkWrites) {
  const std::vector<Operation> ops = Sequence(kSeed);
  std::filesystem::create_directories(dir_ / "ranked");
  std::filesystem::create_directories(dir_ / "walked");
  std::mt19937 rng(kSeed);
  std::vector<std::vector<uint8_t>> walkedFiles;
  for (const bool ranked : {false, true}) {
    RankedOrders orders(dir_ / (ranked ? "ranked" : "walked"));
    orders.Create();
    bool madeRanks = false;
    for (size_t i = 0; i < ops.size(); ++i) {
      orders.Apply(ops[i]);
      for (uint32_t n = 1; n <= RankedOrders::kOrders; ++n) {
        NtxInfo& order = *orders.Harness().Order(n);
        if (!ranked) {
          DtxDropRanks(order);  // every search walks its run
        } else {
          madeRanks = madeRanks || order.pEntryRanks != nullptr;
          if (i % 97 == 0) Scramble(order, rng, orders.Harness().RecordCount());
        }
      }
      if (i % kCheckEvery == 0) orders.Check("operation " + std::to_string(i));
    }
    orders.Check("the end");
    if (ranked) {
      EXPECT_TRUE(madeRanks) << "no order ever ranked its keys";
    }
    ASSERT_EQ(orders.Harness().CloseAll(), 0);
    for (uint32_t n = 1; n <= RankedOrders::kOrders; ++n) {
      EXPECT_EQ(DescribeProblems(VerifyClosedFile(orders.PathOf(n))), "") << "order " << n;
      const std::vector<uint8_t> bytes = ReadWholeFile(orders.PathOf(n));
      if (!ranked) {
        walkedFiles.push_back(bytes);
      } else {
        EXPECT_TRUE(bytes == walkedFiles[n - 1]) << "order " << n << " differs from the file the walk writes";
      }
    }
  }
}

// The ranks as the order's next change sees them: under its lock, which
// reads the header's change counter.
bool RanksSurviveLock(IndexHarness& h) {
  NtxInfo& order = *h.Order(1);
  EXPECT_EQ(DtxWriteLock(h.Area(), &order), 0);
  const bool kept = DtxCurrentRanks(order) != nullptr;
  EXPECT_EQ(DtxWriteUnlock(h.Area(), &order), 0);
  return kept;
}

TEST_F(EntryRanksTest, AnotherOpenChangingTheFileDropsTheRanks) {
  const std::vector<Operation> ops = Sequence(kSeed + 1);
  RankedOrders mine(dir_.path(), 1);
  mine.Harness().Area()->fSharedOpen = 1;
  mine.Create();
  IndexHarness theirs(Key(0), IndexHarness::kDefaultSlot + 1);
  ASSERT_TRUE(theirs.Ready());
  theirs.Area()->fSharedOpen = 1;
  ASSERT_EQ(theirs.Open(mine.PathOf(1)), 0);
  size_t i = 0;
  for (; i < kFirstRecords + 200; ++i) mine.Apply(ops[i]);
  ASSERT_NE(mine.Harness().Order(1)->pEntryRanks, nullptr) << "the changes made no ranks";
  EXPECT_TRUE(RanksSurviveLock(mine.Harness())) << "this process's own publishes dropped its ranks";
  int rounds = 0;
  while (i + 10 < ops.size()) {
    // The other open changes a few records of the same table.
    for (uint32_t r = 1; r <= mine.Harness().RecordCount(); ++r) {
      const FakeRecord& record = mine.Harness().Record(r);
      theirs.SetRecord(r, record.key, record.fFor);
    }
    for (int k = 0; k < 3; ++k, ++i) {
      const Operation& op = ops[i];
      if (op.kind == Operation::kAppend) {
        ASSERT_EQ(theirs.Append(Key(op.uiValue), op.fFor), 0);
        mine.Harness().SetRecord(op.ulRecord, Key(op.uiValue), op.fFor);
      } else {
        ASSERT_EQ(theirs.Change(op.ulRecord, Key(op.uiValue), op.fFor), 0);
        mine.Harness().Record(op.ulRecord) = theirs.Record(op.ulRecord);
      }
      mine.Note(op);
    }
    EXPECT_FALSE(RanksSurviveLock(mine.Harness())) << "round " << rounds;
    for (int k = 0; k < 60 && i < ops.size(); ++k, ++i) mine.Apply(ops[i]);
    mine.Check("round " + std::to_string(rounds));
    ++rounds;
  }
  EXPECT_GT(rounds, 5);
  EXPECT_EQ(DescribeErrors(theirs.errors), "");
}

}  // namespace
}  // namespace index_test
