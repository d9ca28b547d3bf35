// An order's keys all have its key type, the type of the key value on the
// first record: a record whose key value has another type has no key. The
// key cache refuses it (33/1202, nothing known), and a change or append
// whose new key has another type is refused whole: the record stays as the
// file holds it and the index keeps its keys.
#include "base/driver.h"
#include "base/ntx_info.h"
#include "keys/key_cache.h"
#include "tests/create/create_test_support.h"

namespace create_test {
namespace {

// A record over 60 gives a number where the others give text.
const std::vector<Column> kColumns = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}};
const std::string kKey = "IIF(AGE > 60, 97, NAME)";

class KeyTypeTest : public CreateTest {
 protected:
  // The table's names by the index, in key order.
  std::vector<std::string> NamesInOrder() {
    std::vector<std::string> names;
    for (quoril::Table& record : Table().InOrder()) names.push_back(record.RawText("NAME"));
    return names;
  }
  void ExpectOneFailedKey() {
    ASSERT_EQ(rawErrors.size(), 1u);
    EXPECT_EQ(rawErrors[0].info.uiGenCode, kGenDataType);
    EXPECT_EQ(rawErrors[0].info.uiSubCode, 1202u);
    rawErrors.clear();
  }
};

TEST_F(KeyTypeTest, KeyCacheRefusesAValueOfAnotherType) {
  UseTable(kColumns, {{"ANNA", "40"}, {"BERT", "50"}});
  quoril::IndexOptions options;
  options.key = kKey;
  Table().CreateIndex(PathOf("k.ntx"), options);
  // Record 2 changed behind the index's back.
  UseTable(kColumns, {{"ANNA", "40"}, {"BERT", "70"}});
  Table().OpenIndex(PathOf("k.ntx"));
  rawErrors.clear();
  NtxInfo* order = Order(1);
  ASSERT_EQ(CallMethod<kSlotGoTo>(SuperTable(Area()), Area(), 1u), 0);
  EXPECT_EQ(DtxKnowKey(Area(), order, 1), 0);
  EXPECT_EQ(order->lKnownRec, 1u);
  ASSERT_EQ(CallMethod<kSlotGoTo>(SuperTable(Area()), Area(), 2u), 0);
  (void)DtxKnowKey(Area(), order, 2);  // the handler's answer
  ExpectOneFailedKey();
  EXPECT_EQ(order->lKnownRec, 0u);
}

struct ChangeCase {
  const char* what;
  bool shared;
  bool append;  // else record 1 is changed
};

class RefusedChangeTest : public KeyTypeTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(RefusedChangeTest, WritesNothing) {
  const ChangeCase& c = GetParam();
  UseTable(kColumns, {{"BERT", "40"}, {"ANNA", "50"}}, c.shared);
  quoril::IndexOptions options;
  options.key = kKey;
  Table().CreateIndex(PathOf("k.ntx"), options);
  rawErrors.clear();
  if (c.append) {
    Table().Append();
    Table().Put("NAME", quoril::Value::Text("CARL"));
  } else {
    Table().GoTo(1);
  }
  // A change of a shared record that the caller has not locked is committed by Put itself.
  EXPECT_THROW(
      {
        Table().Put("AGE", quoril::Value::Number(70));
        Table().Commit();
      },
      quoril::Error);
  ExpectOneFailedKey();
  EXPECT_EQ(Table().RecCount(), 2u);
  Table().GoTo(1);
  EXPECT_EQ(Table().Get("AGE").number, 40);
  EXPECT_EQ(NamesInOrder(), (std::vector<std::string>{"ANNA      ", "BERT      "}));
  EXPECT_EQ(Table().KeyCount(), 2u);
  EXPECT_TRUE(rawErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedChangeTest,
                         testing::Values(ChangeCase{"Change", false, false}, ChangeCase{"ChangeShared", true, false},
                                         ChangeCase{"Append", false, true}, ChangeCase{"AppendShared", true, true}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace create_test
