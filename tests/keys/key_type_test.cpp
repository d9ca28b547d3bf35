// An order's keys all have its key type, the type of the key value on the
// first record: a record whose key value has another type has no key, and
// the key cache refuses it (33/1202, nothing known).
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

}  // namespace
}  // namespace create_test
