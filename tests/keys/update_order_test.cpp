// The record update hooks of keys/update_order.cpp: what DtxUpdateOrder
// does for an appended, unchanged, filtered or missing record, the errors it
// raises, and the order of the writes of one change through DtxGoCold. Each case
// builds a few records over real index files (tests/support/index_harness.h)
// and looks at the order's keys through a forward walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/page_cache.h"
#include "ntxfile/header.h"
#include "abi/coding.h"
#include "tests/support/index_fixture.h"
#include "tests/support/index_harness.h"

using namespace quoril::host;

namespace index_test {
namespace {

constexpr uint32_t kKeyLen = 8;
constexpr size_t kWalkLimit = 100;

std::string Key(const char* text) {
  std::string key = text;
  key.resize(kKeyLen, ' ');
  return key;
}

IndexDef Def(const std::string& forText = "", bool fUnique = false) {
  IndexDef def;
  def.uiKeyLen = kKeyLen;
  def.fUnique = fUnique;
  def.forText = forText;
  return def;
}

// The order's keys as "record:key" words, e.g. "1:ANNA 2:BERT".
std::string Keys(IndexHarness& h, uint32_t n = 1) {
  std::string out;
  for (const TreeEntry& e : WalkForward(h.Area(), h.Order(n), kWalkLimit)) {
    std::string key = e.key;
    key.erase(key.find_last_not_of(' ') + 1);
    out += (out.empty() ? "" : " ") + std::to_string(e.ulRecNo) + ":" + key;
  }
  return out;
}

class UpdateOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h_.Ready());
    (void)TakeDriverReports();
  }

  // Opens an empty index of def as the next order.
  void Open(const IndexDef& def) {
    const std::string path = dir_ / ("order" + std::to_string(h_.OrderCount() + 1) + ".ntx");
    ASSERT_EQ(h_.Create(path, def), 0);
  }

  // The raised errors since the last call, as text.
  std::string TakeErrors() {
    std::string text = DescribeErrors(h_.errors);
    h_.errors.clear();
    return text;
  }

  test_support::ScratchDir dir_;
  IndexHarness h_{Key("")};
};

TEST_F(UpdateOrderTest, AppendedRecordGoesIntoEveryOrderWhoseConditionItPasses) {
  Open(Def());
  Open(Def(kForText));
  ASSERT_EQ(h_.Append(Key("BERT"), true), 0);
  ASSERT_EQ(h_.Append(Key("ANNA"), false), 0);
  EXPECT_EQ(Keys(h_, 1), "2:ANNA 1:BERT");
  EXPECT_EQ(Keys(h_, 2), "1:BERT");
  EXPECT_EQ(h_.uiCommits, 2u + 2u);  // each open commits once, each append once
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(TakeDriverReports(), "");
}

TEST_F(UpdateOrderTest, AppendedRecordSkipsTheOldKeySearch) {
  Open(Def());
  ASSERT_EQ(h_.Append(Key("ANNA")), 0);
  // Record 1 has an entry under ANNA, and the order does not know its key:
  // a new record is neither searched for nor removed, only inserted.
  h_.Order()->lKnownRec = 0;
  h_.Record(1).key = Key("BERT");
  EXPECT_EQ(h_.UpdateOrder(1, 1, 1), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA 1:BERT");
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(TakeDriverReports(), "");
}

// A change that leaves a key and the FOR result as they were (another
// field, a delete mark): an exclusive order is not touched at all, whether
// the record has its entry or stays outside the condition; a unique order,
// which may lack the record and then gives it its entry when the key value
// is free, is searched; none writes anything.
struct UnchangedCase {
  const char* name;
  const char* forText;
  bool fUnique;
  bool fSecondPasses;  // record 2 passes the FOR condition
  bool fSearched;
  const char* keys;    // the order's keys, before and after
};

class UnchangedKeyTest : public UpdateOrderTest, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(UnchangedKeyTest, NothingIsWrittenAndOnlyAUniqueOrderIsSearched) {
  const UnchangedCase& c = GetParam();
  Open(Def(c.forText, c.fUnique));
  ASSERT_EQ(h_.Append(Key("CARL")), 0);
  ASSERT_EQ(h_.Append(Key("ANNA"), c.fSecondPasses), 0);
  ASSERT_EQ(h_.Append(Key("BERT")), 0);
  ASSERT_TRUE(PageFlushFile(h_.Order()->hFile, 1));
  const std::vector<uint8_t> before = ReadWholeFile(h_.PathOf(1));
  h_.Order()->fHot = 0;
  ResetPageCacheStatistics();
  ASSERT_EQ(h_.Touch(2), 0);
  const PageCacheStats stats = PageCacheStatistics();
  EXPECT_EQ(stats.ulHits + stats.ulDiskReads > 0, c.fSearched);
  ASSERT_TRUE(PageFlushFile(h_.Order()->hFile, 1));
  EXPECT_EQ(ReadWholeFile(h_.PathOf(1)), before);
  EXPECT_EQ(h_.Order()->fHot, 0u);
  EXPECT_EQ(Keys(h_), c.keys);
  EXPECT_EQ(TakeErrors(), "");
}

const UnchangedCase kUnchangedCases[] = {
    {"Plain", "", false, true, false, "2:ANNA 3:BERT 1:CARL"},
    {"Conditional", kForText, false, true, false, "2:ANNA 3:BERT 1:CARL"},
    {"OutsideTheCondition", kForText, false, false, false, "3:BERT 1:CARL"},
    {"Unique", "", true, true, true, "2:ANNA 3:BERT 1:CARL"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnchangedKeyTest, ::testing::ValuesIn(kUnchangedCases),
                         [](const ::testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

// The FOR result kept before a change is the buffer's, not one left from
// an earlier change of the record: a record that entered the condition and
// then leaves it loses its entry with its key unchanged.
TEST_F(UpdateOrderTest, AKeptConditionFollowsTheRecordThroughItsChanges) {
  Open(Def(kForText));
  ASSERT_EQ(h_.Append(Key("ANNA"), false), 0);
  ASSERT_EQ(h_.Change(1, Key("ANNA"), true), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA");
  ASSERT_EQ(h_.Change(1, Key("ANNA"), false), 0);
  EXPECT_EQ(Keys(h_), "");
  ASSERT_EQ(h_.Change(1, Key("ANNA"), true), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(UpdateOrderTest, RecordLeavingTheConditionLosesItsEntry) {
  Open(Def(kForText));
  for (const char* name : {"ANNA", "BERT", "CARL"}) ASSERT_EQ(h_.Append(Key(name)), 0);
  ASSERT_EQ(h_.Change(2, Key("BERT"), false), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA 3:CARL");
  // Changing its key while outside the condition adds nothing.
  ASSERT_EQ(h_.Change(2, Key("AAAA"), false), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA 3:CARL");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(UpdateOrderTest, RemovalAloneReachesTheHeaderAtClose) {
  IndexDef def = Def(kForText);
  def.uiMaxKeys = 4;
  def.uiHalfKeys = 2;
  Open(def);
  for (const char* name : {"ANNA", "BERT", "CARL", "DORA", "EMIL"}) ASSERT_EQ(h_.Append(Key(name)), 0);
  ASSERT_EQ(h_.Reopen(), 0);  // a root and two leaves, nothing left to write
  const uint32_t root = h_.Order()->ulRoot;
  ASSERT_EQ(h_.Change(1, Key("ANNA"), false), 0);  // the leaves merge and the root goes
  EXPECT_NE(h_.Order()->ulRoot, root);
  EXPECT_EQ(h_.Order()->fHot, 1u);
  ASSERT_EQ(h_.CloseAll(), 0);
  EXPECT_EQ(DescribeProblems(VerifyClosedFile(h_.PathOf())), "");
  ASSERT_EQ(h_.Reopen(), 0);
  EXPECT_EQ(Keys(h_), "2:BERT 3:CARL 4:DORA 5:EMIL");
}

TEST_F(UpdateOrderTest, RecordEnteringTheConditionIsInsertedWithoutError) {
  Open(Def(kForText));
  ASSERT_EQ(h_.Append(Key("ANNA"), false), 0);
  ASSERT_EQ(h_.Append(Key("CARL"), true), 0);
  EXPECT_EQ(Keys(h_), "2:CARL");
  ASSERT_EQ(h_.Change(1, Key("ANNA"), true), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA 2:CARL");
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(TakeDriverReports(), "");
}

TEST_F(UpdateOrderTest, EqualKeysStayInInsertionOrder) {
  Open(Def());
  for (uint32_t r = 1; r <= 3; ++r) h_.SetRecord(r, Key("SAME"));
  for (uint32_t r : {3u, 1u, 2u}) ASSERT_EQ(h_.UpdateOrder(1, r, 1), 0);
  EXPECT_EQ(Keys(h_), "3:SAME 1:SAME 2:SAME");
}

TEST_F(UpdateOrderTest, UniqueOrderKeepsTheFirstRecordOfAKeyOnly) {
  Open(Def("", true));
  ASSERT_EQ(h_.Append(Key("ANNA")), 0);
  ASSERT_EQ(h_.Append(Key("ANNA")), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA");
  // Record 2 has no entry: its old key is not found, and no error is raised.
  ASSERT_EQ(h_.Change(2, Key("BERT"), true), 0);
  EXPECT_EQ(Keys(h_), "1:ANNA 2:BERT");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(UpdateOrderTest, ConditionOfTheWrongTypeIsAKeyError) {
  Open(Def(kForNumberText));
  h_.SetRecord(1, Key("ANNA"));
  h_.uiRetryAnswers = 1;
  EXPECT_EQ(h_.UpdateOrder(1, 1, 1), 1);   // the error method's answer, not a retry
  EXPECT_EQ(h_.UpdateOrder(1, 1, 1), -1);
  ASSERT_EQ(h_.errors.size(), 2u);
  const ErrorInfo& e = h_.errors[0].info;
  EXPECT_EQ(e.uiGenCode, kGenDataType);
  EXPECT_EQ(e.uiSubCode, kSubKeyFailed);
  EXPECT_EQ(e.uiExpectedType, kTypeLogical);
  EXPECT_EQ(e.uiSeverity, 2u);
  EXPECT_EQ(h_.errors[0].uiArg, 0u);
  EXPECT_EQ(Keys(h_), "");
}

// A record whose entry the old-key search does not find, in an order that
// must hold every record.
struct MissingCase {
  const char* name;
  bool fOtherEntry;     // the record has an entry, under a key other than the known one
  const char* keys;     // the order's keys afterwards
  const char* errors;   // raised errors
};

class MissingRecordTest : public UpdateOrderTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingRecordTest, IsRaisedAndTheNewKeyInsertedAllTheSame) {
  const MissingCase& c = GetParam();
  Open(Def());
  ASSERT_EQ(h_.Append(Key("ANNA")), 0);
  if (c.fOtherEntry) {
    ASSERT_EQ(h_.Append(Key("BERT")), 0);
  } else {
    h_.SetRecord(2, Key("BERT"));  // in the table, never added to the order
  }
  h_.Record(2).key = Key("CARL");  // the known key is not the entry's
  h_.Order()->lKnownRec = 0;
  h_.Position(2);
  ASSERT_EQ(h_.KnowKey(1, 2), 0);
  h_.Record(2).key = Key("DORA");
  EXPECT_EQ(h_.UpdateOrder(1, 2, 0), -1);  // the error method's answer
  ASSERT_EQ(h_.errors.size(), 1u);
  EXPECT_EQ(h_.errors[0].info.uiFlags, 1u);
  EXPECT_EQ(h_.errors[0].info.uiRetryFlags, 1u);
  EXPECT_EQ(TakeErrors(), c.errors);
  EXPECT_EQ(Keys(h_), c.keys);
}

const MissingCase kMissingCases[] = {
    {"NotInTheOrder", false, "1:ANNA 2:DORA", "32/1151 arg 0\n"},
    {"UnderAnotherKey", true, "1:ANNA 2:BERT 2:DORA", "33/1201 arg 0\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MissingRecordTest, ::testing::ValuesIn(kMissingCases),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

// One change through GoCold over orders 1 to 3 (four keys per page), with
// one order failing before the record is written, so that the whole change
// is refused and nothing is written: its key cannot be computed (a FOR
// condition of the wrong type), or, with every root full, its file cannot
// grow by the pages the split would take (found by the room check).
struct GoColdCase {
  const char* name;
  uint32_t uiFailing;        // the order that fails
  bool fKeyFails;            // the key fails; else the file end is refused
  const char* errors;        // raised
  const char* reports;       // told to the host
  bool fWritten;             // the parent wrote the record (else it was asked to drop it)
  uint32_t auiKeysAfter[3];  // each order's keys afterwards
};

class GoColdTest : public UpdateOrderTest, public ::testing::WithParamInterface<GoColdCase> {};

TEST_P(GoColdTest, TakesEveryLockAndKeyFirstThenTheRecordThenTheOrders) {
  const GoColdCase& c = GetParam();
  constexpr uint32_t kFull = 4;
  for (uint32_t n = 1; n <= 3; ++n) {
    IndexDef def = Def(c.fKeyFails && n == c.uiFailing ? kForNumberText : kForText);
    def.uiMaxKeys = kFull;
    def.uiHalfKeys = kFull / 2;
    Open(def);
  }
  for (uint32_t r = 1; r <= kFull && !c.fKeyFails; ++r) {
    ASSERT_EQ(h_.Append(Key(("K" + std::to_string(r)).c_str())), 0);
  }
  NtxInfo* failing = h_.Order(c.uiFailing);
  const uint32_t fileEnd = failing->ulFileEnd;
  if (!c.fKeyFails) failing->ulFileEnd = 0;
  (void)TakeDriverReports();
  const uint32_t drops = h_.uiDrops;
  EXPECT_EQ(h_.Append(Key("K5")), -1);
  failing->ulFileEnd = fileEnd;
  EXPECT_EQ(h_.Area()->fHotBuffer, 0u) << "the change is over either way";
  EXPECT_EQ(h_.uiDrops - drops, c.fWritten ? 0u : 1u) << "a refused change is dropped by the parent";
  EXPECT_EQ(TakeErrors(), c.errors);
  EXPECT_EQ(TakeDriverReports(), c.reports);
  for (uint32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(WalkForward(h_.Area(), h_.Order(n), kWalkLimit).size(), c.auiKeysAfter[n - 1]) << "order " << n;
    EXPECT_EQ(h_.Order(n)->uiWriteLocks, 0u);
  }
}

const GoColdCase kGoColdCases[] = {
    {"FirstKeyFails", 1, true, "33/1202 arg 0\n", "", false, {0, 0, 0}},
    {"LastKeyFails", 3, true, "33/1202 arg 0\n", "", false, {0, 0, 0}},
    {"FirstSplitRefused", 1, false, "24/1216 arg 0\n", "", false, {4, 4, 4}},
    {"MiddleSplitRefused", 2, false, "24/1216 arg 0\n", "", false, {4, 4, 4}},
};

INSTANTIATE_TEST_SUITE_P(Cases, GoColdTest, ::testing::ValuesIn(kGoColdCases),
                         [](const ::testing::TestParamInfo<GoColdCase>& info) { return info.param.name; });

TEST_F(UpdateOrderTest, NumericKeysRunInTheOrderOfTheirValues) {
  IndexDef def = Def();
  def.uiKeyDec = 2;
  Open(def);
  h_.Order()->uiKeyType = kTypeDouble;  // the open found text on the blank record
  const double values[] = {12.5, -3.25, 0, -40, 7};
  for (uint32_t r = 1; r <= 5; ++r) {
    h_.SetNumber(r, values[r - 1]);
    ASSERT_EQ(h_.UpdateOrder(1, r, 1), 0);
  }
  std::string records;
  for (const TreeEntry& e : WalkForward(h_.Area(), h_.Order(), kWalkLimit)) {
    records += std::to_string(e.ulRecNo) + " ";
  }
  EXPECT_EQ(records, "4 2 3 5 1 ");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(UpdateOrderTest, SharedIndexNeverTrustsTheKeyCache) {
  Open(Def());  // exclusive
  h_.Area()->fSharedOpen = 1;
  Open(Def());  // shared
  ASSERT_EQ(h_.Append(Key("ANNA")), 0);
  for (uint32_t n = 1; n <= 2; ++n) {
    const uint32_t evaluations = h_.uiEvaluations;
    ASSERT_EQ(h_.KnowKey(n, 1), 0);
    EXPECT_EQ(h_.uiEvaluations - evaluations, n == 1 ? 0u : 1u) << "order " << n;
  }
}

TEST_F(UpdateOrderTest, SharedIndexPublishesEveryUpdateInTheHeader) {
  h_.Area()->fSharedOpen = 1;
  Open(Def());
  auto prefix = [this] {
    const std::vector<uint8_t> file = ReadWholeFile(h_.PathOf());
    return std::vector<uint32_t>{GetU16Le(file.data() + kHeaderChangeCount), GetU32Le(file.data() + kHeaderRoot)};
  };
  const uint32_t start = prefix()[0];
  ASSERT_EQ(h_.Append(Key("ANNA")), 0);
  EXPECT_EQ(prefix()[0], start + 1);
  ASSERT_EQ(h_.Touch(1), 0);
  EXPECT_EQ(prefix()[0], start + 2) << "an update that changes nothing is published too";
  EXPECT_EQ(h_.Order()->fHot, 0u);
  EXPECT_EQ(h_.Order()->uiWriteLocks, 0u);
  EXPECT_EQ(prefix()[1], h_.Order()->ulRoot);
  EXPECT_EQ(Keys(h_), "1:ANNA");
  EXPECT_EQ(TakeErrors(), "");
}

}  // namespace
}  // namespace index_test
