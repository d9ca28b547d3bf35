// Moving in key order through quoril::Table: moves, seeks, scopes, counts
// and key numbers as tables of cases over one small table with two indexes,
// then order choice and description, the range loop, and the errors. The
// driver's own tests cover the edge cases of each method; these show that
// the API reaches them with the right values.
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "ntxfile/header.h"
#include "tests/api/api_test_support.h"
#include "tests/support/index_harness.h"
#include "tests/support/shared_child_index.h"

namespace {

using quoril::ErrorKind;
using quoril::Table;
using quoril::Value;

// An empty index file on expr, kept current by the driver as records come.
void WriteEmptyIndex(const std::string& path, const std::string& expr, uint32_t keyLen, uint32_t keyDec = 0) {
  index_test::IndexDef def;
  def.uiKeyLen = keyLen;
  def.uiKeyDec = keyDec;
  std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, expr.data(), expr.size());
  ASSERT_TRUE(index_test::WriteWholeFile(path, image));
}

// Records: 1 Cid 30, 2 Ann 10, 3 Bob 20, 4 Ann 40, 5 Dan 50.
// By NAME: 2 4 3 1 5. By AMOUNT: 2 3 1 4 5.
struct Row {
  const char* name;
  double amount;
};
constexpr Row kRows[] = {{"Cid", 30}, {"Ann", 10}, {"Bob", 20}, {"Ann", 40}, {"Dan", 50}};

class KeyOrderTest : public api_test::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    WriteEmptyIndex(PathOf("byname.ntx"), "NAME", 10);
    WriteEmptyIndex(PathOf("byamount.ntx"), "AMOUNT", 6, 1);
    t_ = runtime_.Create(PathOf("people.dbf"), {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 6, 1}});
    t_->OpenIndex(PathOf("byname.ntx"));
    t_->OpenIndex(PathOf("byamount.ntx"));
    for (const Row& row : kRows) {
      t_->Append();
      t_->Put("NAME", Value::Text(row.name));
      t_->Put("AMOUNT", Value::Number(row.amount));
    }
    t_->Commit();
  }

  std::vector<uint32_t> Walk(bool reverse = false) {
    std::vector<uint32_t> seen;
    for (Table& rec : t_->InOrder(reverse)) seen.push_back(rec.RecNo());
    return seen;
  }

  std::unique_ptr<Table> t_;
};

struct MoveCase {
  const char* what;
  std::function<void(Table&)> move;
  uint32_t recNo;  // 0: the end position
  bool bof = false;
};

TEST_F(KeyOrderTest, MovesFollowTheControllingOrder) {
  const MoveCase cases[] = {
      {"top", [](Table& t) { t.GoTop(); }, 2},
      {"bottom", [](Table& t) { t.GoBottom(); }, 5},
      {"skip 2 from top", [](Table& t) { t.GoTop(); t.Skip(2); }, 3},
      {"skip -1 from bottom", [](Table& t) { t.GoBottom(); t.Skip(-1); }, 1},
      {"skip after goto", [](Table& t) { t.GoTo(3); t.Skip(1); }, 1},
      {"skip -1 from the end", [](Table& t) { t.GoTo(0); t.Skip(-1); }, 5},
      {"before the first", [](Table& t) { t.GoTop(); t.Skip(-1); }, 2, true},
      {"past the last", [](Table& t) { t.GoBottom(); t.Skip(1); }, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.move(*t_);
    EXPECT_EQ(t_->Eof(), c.recNo == 0);
    if (c.recNo != 0) {
      EXPECT_EQ(t_->RecNo(), c.recNo);
    }
    EXPECT_EQ(t_->Bof(), c.bof);
  }
}

struct SeekCase {
  const char* value;
  bool soft, last;
  bool found;
  uint32_t recNo;  // 0: the end position
};

TEST_F(KeyOrderTest, SeeksExactSoftLastAndByPrefix) {
  const SeekCase cases[] = {
      {"Bob", false, false, true, 3},  {"Ann", false, false, true, 2}, {"Ann", false, true, true, 4},
      {"B", false, false, true, 3},    {"Bz", false, false, false, 0}, {"Bz", true, false, false, 1},
      {"Zed", true, false, false, 0},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.soft ? " soft" : "") + (c.last ? " last" : ""));
    EXPECT_EQ(t_->Seek(Value::Text(c.value), {.soft = c.soft, .last = c.last}), c.found);
    EXPECT_EQ(t_->Found(), c.found);
    EXPECT_EQ(t_->Eof(), c.recNo == 0);
    if (c.recNo != 0) {
      EXPECT_EQ(t_->RecNo(), c.recNo);
    }
  }
}

struct ScopeCase {
  Value top, bottom;
  std::vector<uint32_t> inOrder;
  uint32_t count;
  const char* seek;   // then the key number of the record it finds
  uint32_t keyNumber;
};

TEST_F(KeyOrderTest, ScopesLimitMovesCountsAndKeyNumbers) {
  const ScopeCase cases[] = {
      {Value{}, Value{}, {2, 4, 3, 1, 5}, 5, "Cid", 4},
      {Value::Text("Ann"), Value::Text("Bob"), {2, 4, 3}, 3, "Bob", 3},
      {Value::Text("B"), Value::Text("C"), {3, 1}, 2, "Cid", 2},
      {Value::Text("C"), Value{}, {1, 5}, 2, "Dan", 2},
      {Value{}, Value::Text("Ann"), {2, 4}, 2, "Ann", 1},
  };
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(c.top.text + ".." + c.bottom.text);
    t_->SetScope(c.top, c.bottom);
    EXPECT_EQ(Walk(), c.inOrder);
    std::vector<uint32_t> backward(c.inOrder.rbegin(), c.inOrder.rend());
    EXPECT_EQ(Walk(true), backward);
    EXPECT_EQ(t_->KeyCount(), c.count);
    ASSERT_TRUE(t_->Seek(Value::Text(c.seek)));
    EXPECT_EQ(t_->KeyNumber(), c.keyNumber);
  }
  t_->ClearScope();
  EXPECT_EQ(t_->KeyCount(), 5u);
  t_->GoTo(0);
  EXPECT_EQ(t_->KeyNumber(), 0u);
}

TEST_F(KeyOrderTest, HiddenRecordsAreNotCounted) {
  t_->SetFilter("AMOUNT > 15");
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{4, 3, 1, 5}));
  EXPECT_EQ(t_->KeyCount(), 4u);
  t_->GoTo(3);
  EXPECT_EQ(t_->KeyNumber(), 2u);
}

TEST_F(KeyOrderTest, OrdersAreChosenByNumberAndNameAndDescribed) {
  EXPECT_EQ(t_->Order(), 1u);
  t_->GoTo(5);
  t_->SetOrder(2);
  EXPECT_EQ(t_->Order(), 2u);
  EXPECT_EQ(t_->RecNo(), 5u);  // the record stays current
  t_->Skip(-1);
  EXPECT_EQ(t_->RecNo(), 4u);
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{2, 3, 1, 4, 5}));
  EXPECT_TRUE(t_->Seek(Value::Number(40)));
  EXPECT_EQ(t_->RecNo(), 4u);
  t_->Append();  // both indexes stay current whichever controls
  t_->Put("NAME", Value::Text("Abe"));
  t_->Put("AMOUNT", Value::Number(5));
  t_->Commit();
  EXPECT_EQ(Walk().front(), 6u);
  t_->SetOrder("ByName");
  EXPECT_EQ(t_->Order(), 1u);
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{6, 2, 4, 3, 1, 5}));

  const quoril::OrderDescription amount = t_->OrderInfo("BYAMOUNT");
  EXPECT_EQ(amount.number, 2u);
  EXPECT_FALSE(amount.controlling);
  EXPECT_EQ(amount.name, "BYAMOUNT");
  EXPECT_EQ(amount.file, PathOf("byamount.ntx"));
  EXPECT_EQ(amount.key, "AMOUNT");
  EXPECT_EQ(amount.condition, "");
  EXPECT_EQ(amount.keyType, 'N');
  EXPECT_EQ(amount.keyLength, 6u);
  EXPECT_EQ(amount.keyDecimals, 1u);
  EXPECT_FALSE(amount.unique);
  EXPECT_FALSE(amount.descending);
  const quoril::OrderDescription name = t_->OrderInfo();
  EXPECT_TRUE(name.controlling);
  EXPECT_EQ(name.keyType, 'C');
  EXPECT_EQ(name.keyLength, 10u);
  EXPECT_NE(name.lockOffset, 0u);
}

TEST_F(KeyOrderTest, SeekTextFollowsTheUtf8Option) {
  t_->Close();
  quoril::OpenOptions options;
  options.utf8 = true;
  t_ = runtime_.Open(PathOf("people.dbf"), options);
  t_->OpenIndex(PathOf("byname.ntx"));
  t_->GoTo(1);
  t_->Put("NAME", Value::Text("Zoë"));
  t_->Commit();
  EXPECT_TRUE(t_->Seek(Value::Text("Zoë")));
  EXPECT_EQ(t_->RecNo(), 1u);
  EXPECT_EQ(api_test::Thrown([&] { t_->Seek(Value::Text("\xff")); }).Kind(), ErrorKind::kInvalid);
}

// Walks until the loop ends or more than cap records were met (so that an
// endless walk fails instead of hanging); the records met in *pMet.
void WalkAtMost(Table& t, bool reverse, uint64_t cap, uint64_t* pMet) {
  *pMet = 0;
  for (Table& rec : t.InOrder(reverse)) {
    (void)rec;
    ASSERT_LE(++*pMet, cap) << "the walk runs on";
  }
}

// A tree of 16 pages that share their children: a walk meets about 3^15
// keys, though the file's 17 pages hold at most 17 x 51.
TEST_F(KeyOrderTest, AWalkRoundADamagedTreeStopsWithAnError) {
  constexpr uint32_t kPages = 16;
  constexpr uint64_t kLimit = (kPages + 1) * 51;
  const std::string damaged = PathOf("damaged.ntx");
  ASSERT_TRUE(index_test::WriteWholeFile(damaged, index_test::SharedChildIndexImage("NAME", 10, "Ann", kPages, 2)));
  t_->CloseIndexes();
  t_->OpenIndex(damaged);
  const struct {
    const char* what;
    bool reverse;
    bool scoped;
  } walks[] = {{"forward", false, false}, {"backward", true, false}, {"inside a scope", false, true}};
  for (const auto& w : walks) {
    SCOPED_TRACE(w.what);
    if (w.scoped) t_->SetScope(Value::Text("Ann"), Value::Text("Ann"));
    uint64_t met = 0;
    const quoril::Error e = api_test::Thrown([&] { WalkAtMost(*t_, w.reverse, 10 * kLimit, &met); });
    EXPECT_EQ(met, kLimit);
    EXPECT_EQ(e.GenCode(), 32u);
    EXPECT_TRUE(e.Is(quoril::ApiSubCode::kWalkTooLong));
    EXPECT_EQ(e.Kind(), ErrorKind::kRuntime);
    EXPECT_EQ(e.FileName(), damaged);
    EXPECT_THAT(e.what(), testing::HasSubstr("damaged"));
    EXPECT_THAT(e.what(), testing::HasSubstr("quoril check " + PathOf("people.dbf") + " " + damaged));
    EXPECT_THAT(e.what(), testing::HasSubstr("quoril reindex " + PathOf("people.dbf") + " " + damaged));
  }
}

// A single move over records it must pass (deleted ones, hidden) goes round
// such a tree inside the runtime: it stops once it has met more records than
// the table holds.
TEST_F(KeyOrderTest, AMovePastHiddenRecordsRoundADamagedTreeStops) {
  const std::string damaged = PathOf("damaged.ntx");
  ASSERT_TRUE(index_test::WriteWholeFile(damaged, index_test::SharedChildIndexImage("NAME", 10, "Ann", 16, 2)));
  t_->CloseIndexes();
  for (uint32_t r = 1; r <= std::size(kRows); ++r) {
    t_->GoTo(r);
    t_->Delete();
  }
  t_->Commit();
  t_->OpenIndex(damaged);
  runtime_.SetHideDeleted(true);
  const quoril::Error e = api_test::Thrown([&] { t_->GoTop(); });
  runtime_.SetHideDeleted(false);
  EXPECT_EQ(e.GenCode(), 32u);
  EXPECT_EQ(e.Kind(), ErrorKind::kRuntime);
  EXPECT_THAT(e.what(), testing::HasSubstr("met more records than the table holds"));
}

// A sound walk never reaches the limit: an index as full as the sorted
// build makes it, both ways, and one that another table object fills while
// the walk goes on (the file grows past the limit taken at the walk's start).
TEST_F(KeyOrderTest, SoundWalksAreNeverStopped) {
  constexpr uint32_t kRecords = 3000;
  auto big = CreatePeople("big.dbf");
  for (uint32_t r = 1; r <= kRecords; ++r) {
    big->Append();
    big->Put("NAME", Value::Text("N" + std::to_string(r)));
  }
  big->Commit();
  quoril::IndexOptions byName;
  byName.key = "NAME";
  big->CreateIndex(PathOf("big.ntx"), byName);
  for (bool reverse : {false, true}) {
    uint64_t met = 0;
    WalkAtMost(*big, reverse, kRecords, &met);
    EXPECT_EQ(met, kRecords);
  }
  big->Close();

  t_->Close();
  quoril::OpenOptions shared;
  shared.shared = true;
  auto walker = runtime_.Open(PathOf("people.dbf"), shared);
  shared.alias = "WRITER";
  auto writer = runtime_.Open(PathOf("people.dbf"), shared);
  walker->OpenIndex(PathOf("byname.ntx"));
  writer->OpenIndex(PathOf("byname.ntx"));
  constexpr uint32_t kAdded = 2000;  // the file had 2 pages: a limit of 102 keys at the start
  uint64_t met = 0;
  for (Table& rec : walker->InOrder()) {
    if (++met == 1) {
      ASSERT_EQ(rec.Get("NAME").text.substr(0, 3), "Ann");
      for (uint32_t r = 0; r < kAdded; ++r) {
        writer->Append();
        writer->Put("NAME", Value::Text("Z" + std::to_string(r)));
      }
      writer->Commit();
    }
    ASSERT_LE(met, std::size(kRows) + kAdded);
  }
  EXPECT_EQ(met, std::size(kRows) + kAdded);
}

struct ErrorCase {
  const char* what;
  std::function<void(Table&)> call;
  uint32_t genCode, subCode;
};

TEST_F(KeyOrderTest, MisuseIsAnInvalidError) {
  const ErrorCase cases[] = {
      {"number in a text key", [](Table& t) { t.Seek(Value::Number(1)); }, 33,
       static_cast<uint32_t>(quoril::ApiSubCode::kKeyKind)},
      {"date scope in a text key", [](Table& t) { t.SetScope(Value::Date(1), Value{}); }, 33,
       static_cast<uint32_t>(quoril::ApiSubCode::kKeyKind)},
      {"order 3", [](Table& t) { t.SetOrder(3); }, 36, quoril::kOrderSubPosition},
      {"record order", [](Table& t) { t.SetOrder(0u); }, 36, quoril::kOrderSubPosition},
      {"unknown name", [](Table& t) { t.SetOrder("NOPE"); }, 36, quoril::kOrderSubName},
      {"describe order 9", [](Table& t) { (void)t.OrderInfo(9); }, 36, quoril::kOrderSubPosition},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const quoril::Error e = api_test::Thrown([&] { c.call(*t_); });
    EXPECT_EQ(e.Kind(), ErrorKind::kInvalid) << e.what();
    EXPECT_EQ(e.GenCode(), c.genCode);
    EXPECT_EQ(e.SubCode(), c.subCode);
  }
  auto bare = CreatePeople("bare.dbf");
  const quoril::Error e = api_test::Thrown([&] { bare->Seek(Value::Text("x")); });
  EXPECT_EQ(e.Kind(), ErrorKind::kInvalid);
  EXPECT_EQ(e.SubCode(), quoril::kOrderSubNone);
  EXPECT_EQ(bare->KeyCount(), 0u);  // without an index: the record count
}

}  // namespace
