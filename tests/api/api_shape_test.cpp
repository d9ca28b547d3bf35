// The shape of the API: InOrder's iterator with the standard algorithms,
// the lock guards, decimal values of N fields, one Runtime per process, the
// file an order reports, a second open of a file this program holds, and
// the subcodes under their old names.
#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "tests/api/api_test_support.h"

namespace {

quoril::IndexOptions KeyOf(const char* key) {
  quoril::IndexOptions options;
  options.key = key;
  return options;
}

using api_test::Thrown;
using quoril::Value;

class ApiShapeTest : public api_test::ApiTest {
 protected:
  // people.dbf with the amounts, in record order, and NAME "Pn" for record n.
  std::unique_ptr<quoril::Table> People(const std::vector<double>& amounts, bool shared = false) {
    {
      // The new table is closed before it is opened again below, because a file this program still
      // holds cannot be opened a second time unless both opens are shared. The caller gets the
      // reopened table with only the mode of `shared` chosen.
      auto t = CreatePeople();
      for (size_t i = 0; i < amounts.size(); ++i) {
        t->Append();
        t->Put("NAME", Value::Text("P" + std::to_string(i + 1)));
        t->Put("AMOUNT", Value::Number(amounts[i]));
      }
      t->Close();
    }
    quoril::OpenOptions options;
    options.shared = shared;
    return runtime_.Open(PathOf("people.dbf"), options);
  }
};

// Dereferencing gives the table itself, moved to the record, so a range can be read in one pass
// only and claims no more than an input iterator.
static_assert(std::input_iterator<quoril::Table::RecordRange::Iterator>);

TEST_F(ApiShapeTest, InOrderWorksWithTheStandardAlgorithms) {
  // Amounts 5, 4 and 3 are above 2, which makes the count 3. No index is open yet, so this range
  // runs in record order.
  auto t = People({5, 1, 4, 2, 3});
  auto range = t->InOrder();
  EXPECT_EQ(std::count_if(range.begin(), range.end(), [](quoril::Table& r) { return r.Get("AMOUNT").number > 2; }),
            3);
  // The new index becomes the current order, and a range made after it follows the keys: amounts
  // 1, 2, 3, 4, 5 stand in records 2, 4, 5, 3, 1.
  t->CreateIndex(PathOf("amount"), KeyOf("AMOUNT"));
  std::vector<uint32_t> order;
  auto byAmount = t->InOrder();
  std::transform(byAmount.begin(), byAmount.end(), std::back_inserter(order),
                 [](quoril::Table& r) { return r.RecNo(); });
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 4, 5, 3, 1}));
  auto backward = t->InOrder(true);
  const auto found =
      std::find_if(backward.begin(), backward.end(), [](quoril::Table& r) { return r.Get("AMOUNT").number < 4; });
  ASSERT_NE(found, backward.end());
  EXPECT_EQ(t->RecNo(), 5u);  // the table stands on the record found: amount 3, the first below 4 going down
  EXPECT_EQ(found->Get("NAME").text, "P5");
}

TEST_F(ApiShapeTest, LockGuardsReleaseOnScopeExitAndOnExceptions) {
  // With no waiting time a lock held elsewhere is refused at once, so the refusals below do not
  // slow the test.
  runtime_.SetLockTimeoutMs(0);
  auto holder = People({1, 2, 3}, true);
  quoril::OpenOptions shared;
  shared.shared = true;
  // The second open of the file gets an alias of its own. It is cleared afterwards because the
  // same options reopen `holder` later, while `other` still has this alias.
  shared.alias = "OTHER";
  auto other = runtime_.Open(PathOf("people.dbf"), shared);
  shared.alias = "";
  {
    // A RecordLock made without a number locks the current record, so the table must stand on
    // record 2 first.
    holder->GoTo(2);
    quoril::RecordLock lock(*holder);
    EXPECT_EQ(lock.RecNo(), 2u);
    holder->Put("AMOUNT", Value::Number(20));
    // The two ways to lock report a conflict differently: LockRecord returns false, while the
    // guard's constructor throws, since a guard that holds nothing must not exist.
    EXPECT_FALSE(other->LockRecord(2));
    EXPECT_EQ(Thrown([&] { quoril::RecordLock second(*other, 2); }).Kind(), quoril::ErrorKind::kLocked);
  }
  ASSERT_TRUE(other->LockRecord(2));  // released at scope exit, the change written
  other->GoTo(2);
  EXPECT_EQ(other->Get("AMOUNT").number, 20);
  other->UnlockRecord(2);
  try {
    // This guard names its record instead of using the current one. Unwinding destroys it before
    // the handler runs, so record 3 is free again by the next check.
    quoril::RecordLock lock(*holder, 3);
    throw std::runtime_error("a failure in the middle");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(other->LockRecord(3));
  other->UnlockAll();

  // Both tables must have the same index file open to compete for its lock, so it is created
  // first, `holder` is reopened, and each then opens it as order 1.
  holder->CreateIndex(PathOf("name"), KeyOf("NAME"));
  holder->Close();
  holder = runtime_.Open(PathOf("people.dbf"), shared);
  holder->OpenIndex(PathOf("name"));
  other->OpenIndex(PathOf("name"));
  try {
    quoril::IndexLock hold(*holder, 1, quoril::IndexLockMode::kWrite);
    EXPECT_FALSE(other->LockIndex(1, false));
    throw std::runtime_error("a failure in the middle");
  } catch (const std::runtime_error&) {
  }
  // The roles are now reversed: `other` has the index lock and the guard on `holder` must throw.
  // The test stops here if the lock is not obtained, since the next check would mean nothing
  // without it.
  ASSERT_TRUE(other->LockIndex(1, false));
  EXPECT_EQ(Thrown([&] { quoril::IndexLock hold(*holder, 1, quoril::IndexLockMode::kWrite); }).Kind(),
            quoril::ErrorKind::kLocked);
  other->UnlockIndex(1, false);
  { quoril::IndexLock hold(*holder, 1, quoril::IndexLockMode::kWrite); }
  EXPECT_TRUE(other->LockIndex(1, false));  // the guard's scope ended
  other->UnlockIndex(1, false);
}

TEST_F(ApiShapeTest, DecimalsAreWrittenExactlyOrRefused) {
  auto t = runtime_.Create(PathOf("money.dbf"),
                           {{"PRICE", 'N', 10, 2}, {"COUNT", 'N', 5, 0}, {"BIG", 'N', 20, 2}, {"SMALL", 'N', 4, 2}});
  t->Append();
  // A row with genCode 0 must be stored as `stored`; any other row must be refused with that code
  // and leave the field alone.
  struct Row {
    const char* field;
    Value value;
    const char* stored;  // the field's bytes afterwards; "" when refused
    uint32_t genCode;    // of the refusal
    const char* words;   // in the refusal's message
  };
  // Trailing zeros do not count as decimals, so +12.340 fits two of them, but 1.005 does not (33).
  // The width is measured with the decimals filled in: 12345678.5 becomes 12345678.50, 11
  // characters for a field of 10 (34). In SMALL, -0.50 would need 5 characters, so the zero before
  // the point is dropped to fit 4; 10.50 has nothing to drop.
  const Row rows[] = {
      {"PRICE", Value::Decimal("12.34"), "     12.34", 0, ""},
      {"PRICE", Value::Decimal("+12.340"), "     12.34", 0, ""},
      {"PRICE", Value::Decimal(1234, 2), "     12.34", 0, ""},
      {"PRICE", Value::Decimal("-.5"), "     -0.50", 0, ""},
      {"PRICE", Value::Decimal("-0.00"), "      0.00", 0, ""},
      {"PRICE", Value::Decimal("1.005"), "", 33, "PRICE: 1.005 has more decimals than the field (N 10.2)"},
      {"PRICE", Value::Decimal(-5, 3), "", 33, "PRICE: -0.005 has more decimals"},
      {"PRICE", Value::Decimal("12345678.5"), "", 34, "PRICE: 12345678.5 is wider than the field (N 10.2)"},
      {"COUNT", Value::Decimal("7"), "    7", 0, ""},
      {"COUNT", Value::Decimal("7.5"), "", 33, "COUNT: 7.5 has more decimals than the field (N 5)"},
      {"BIG", Value::Decimal("1234567890123456.78"), " 1234567890123456.78", 0, ""},
      {"SMALL", Value::Decimal("0.5"), "0.50", 0, ""},
      {"SMALL", Value::Decimal("-0.5"), "-.50", 0, ""},
      {"SMALL", Value::Decimal("10.5"), "", 34, "is wider than the field (N 4.2)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " " + row.value.decimal);
    // The field still holds the last accepted row's bytes, such as "    7" when 7.5 is tried in
    // COUNT, so a refused Put that blanked or partly wrote it would show.
    const std::string before = t->RawText(row.field);
    if (row.genCode == 0) {
      t->Put(row.field, row.value);
      EXPECT_EQ(t->RawText(row.field), row.stored);
      t->Commit();
      continue;
    }
    const quoril::Error e = Thrown([&] { t->Put(row.field, row.value); });
    EXPECT_EQ(e.GenCode(), row.genCode);
    EXPECT_TRUE(e.Is(quoril::ApiSubCode::kDecimal));
    EXPECT_EQ(e.Kind(), quoril::ErrorKind::kInvalid);
    EXPECT_NE(std::string(e.what()).find(row.words), std::string::npos) << e.what();
    EXPECT_EQ(t->RawText(row.field), before);
  }
  // Read back exactly, and written back exactly.
  t->Put("BIG", Value::Decimal("-98765432109876.54"));
  EXPECT_EQ(t->Get("BIG").decimal, "");  // Get gives the double alone, as it always has
  EXPECT_EQ(t->GetDecimal("BIG").decimal, "-98765432109876.54");
  const Value big = t->GetDecimal("BIG");
  // Zero is written in between so that the bytes checked next must come from writing `big` back,
  // not from the first Put.
  t->Put("BIG", Value::Decimal("0"));
  t->Put("BIG", big);
  EXPECT_EQ(t->RawText("BIG"), "  -98765432109876.54");
  // The last accepted row left "-.50" in SMALL, as 10.5 was refused; reading it puts the zero
  // before the point back.
  EXPECT_EQ(t->GetDecimal("SMALL").decimal, "-0.50");
  t->Put("SMALL", Value{});
  EXPECT_EQ(t->GetDecimal("SMALL").kind, Value::Kind::kNull);
  // The table has four fields, so number 99 names none.
  EXPECT_EQ(Thrown([&] { (void)t->GetDecimal(99); }).GenCode(), 1u);
  // Making the value already fails, before any field is involved: a decimal needs at least one
  // digit, and exponents, second points and leading spaces are refused.
  for (const char* bad : {"", "1e5", "1.2.3", " 1", "-", "."}) {
    EXPECT_TRUE(Thrown([&] { (void)Value::Decimal(bad); }).Is(quoril::ApiSubCode::kDecimal)) << bad;
  }
}

// Programs written before ApiSubCode was scoped keep building (with a
// deprecation warning) and mean the same subcodes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
static_assert(quoril::kApiSubCodePage == static_cast<uint32_t>(quoril::ApiSubCode::kCodePage));
static_assert(quoril::kApiSubDecimal == static_cast<uint32_t>(quoril::ApiSubCode::kDecimal));
#pragma GCC diagnostic pop

TEST_F(ApiShapeTest, ASecondRuntimeIsRefusedAndChangesNothing) {
  runtime_.SetHideDeleted(true);
  // The fixture's runtime_ is alive throughout, so this constructor must throw.
  const quoril::Error e = Thrown([] { quoril::Runtime second(quoril::RuntimeOptions{}); });
  EXPECT_EQ(e.GenCode(), 1u);
  EXPECT_TRUE(e.Is(quoril::ApiSubCode::kSecondRuntime));
  auto t = People({1, 2});
  t->GoTo(1);
  t->Delete();
  // Record 1 is marked deleted and hidden, so the top is record 2; had the refused Runtime reset
  // the setting, it would be record 1.
  t->GoTop();
  EXPECT_EQ(t->RecNo(), 2u);  // the first Runtime's setting stands
}

TEST_F(ApiShapeTest, AnOrderNamesTheFileOpened) {
  auto t = People({1});
  // The path is given without an extension, and the order must report the name with .ntx added,
  // both after creating the index and after opening it.
  t->CreateIndex(PathOf("byname"), KeyOf("NAME"));
  EXPECT_EQ(t->OrderInfo(1).file, PathOf("byname.ntx"));
  t->CloseIndexes();
  t->OpenIndex(PathOf("byname"));
  EXPECT_EQ(t->OrderInfo().file, PathOf("byname.ntx"));
  EXPECT_NE(Thrown([&] { t->OpenIndex(PathOf("byname")); }).Detail().find("open already in this table"),
            std::string::npos);
}

TEST_F(ApiShapeTest, ASecondOpenOfAFileThisProgramHoldsSaysSo) {
  auto t = People({1});
  t->CreateIndex(PathOf("byname.ntx"), KeyOf("NAME"));
  quoril::OpenOptions again;
  // A different alias leaves the file itself as the only reason for the refusal.
  again.alias = "AGAIN";
  const quoril::Error table = Thrown([&] { (void)runtime_.Open(PathOf("people.dbf"), again); });
  EXPECT_EQ(table.Kind(), quoril::ErrorKind::kInUse);
  EXPECT_NE(std::string(table.what()).find("open already in this program"), std::string::npos) << table.what();
  EXPECT_EQ(std::string(table.what()).find("another program"), std::string::npos) << table.what();
  auto twin = CreatePeople("twin.dbf");
  const std::string heldBy = "open already in this program by the table " + PathOf("people.dbf");
  // Opening and re-creating an index that another table of this program holds must both be
  // refused, with a message that names the holding table. `t` keeps the index open throughout.
  for (const auto& second : std::vector<std::function<void()>>{
           [&] { twin->OpenIndex(PathOf("byname.ntx")); },
           [&] { twin->CreateIndex(PathOf("byname.ntx"), KeyOf("NAME")); }}) {
    const quoril::Error index = Thrown(second);
    EXPECT_EQ(index.Kind(), quoril::ErrorKind::kInUse);
    EXPECT_NE(std::string(index.what()).find(heldBy), std::string::npos) << index.what();
    EXPECT_EQ(std::string(index.what()).find("another program"), std::string::npos) << index.what();
  }
}

}  // namespace
