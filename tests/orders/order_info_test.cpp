// The order-information queries, every code at least once, the order
// designation rules, and the record-information and evaluation overrides.
// Two orders over records CAT ANT BEE DOG BEE EEL: order 1 on KEY, order 2
// descending, unique, FOR KEY <> "ANT".
#include <cstring>

#include "orders/order_info.h"
#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

const std::vector<std::string> kKeys = {"CAT", "ANT", "BEE", "DOG", "BEE", "EEL"};

// A result as "tag:value" (strings as their text, the null string as "null").
std::string Describe(const HostValue& v) {
  std::string value;
  if (v.uiType == kTypeString) {
    value = v.uData == 0 ? "null" : reinterpret_cast<const char*>(v.uData);
  } else {
    value = std::to_string(static_cast<intptr_t>(v.uData));
  }
  return std::to_string(v.uiType) + ":" + value;
}

HostValue Number(uintptr_t n) { return HostValue{n, kTypeInteger}; }
HostValue Name(const char* s) { return HostValue{reinterpret_cast<uintptr_t>(s), kTypeString}; }

class OrderInfoTest : public NavigateTest {
 protected:
  void SetUp() override {
    NavigateTest::SetUp();
    ASSERT_EQ(a_.CreateTable(Path("t.dbf"), {}), 0);
    ASSERT_EQ(a_.AddIndex(Path("t.ntx")), 0);
    IndexShape second;
    second.fDescend = true;
    second.fUnique = true;
    second.forText = "KEY <> \"ANT\"";
    ASSERT_EQ(a_.AddIndex(Path("u.ntx"), second), 0);
    for (const std::string& key : kKeys) ASSERT_EQ(a_.Append(key), 0);
    ASSERT_EQ(a_.GoTo(3), 0);
  }
  // Asks code and describes the status and the result words (preset to a
  // marker, so that "no result" shows as the marker).
  std::string Query(uint32_t uiCode, HostValue designation = {}) {
    const HostValue r = a_.Ask(uiCode, designation, HostValue{777, kTypeInteger});
    return std::to_string(a_.LastStatus()) + " " + Describe(r);
  }

  NavArea a_;
};

TEST_F(OrderInfoTest, AnswersEveryCode) {
  const std::string table = Path("t.ntx");
  struct Row {
    uint32_t uiCode;
    HostValue designation;
    std::string expected;
  };
  const Row rows[] = {
      {1, Number(2), "0 7:KEY <> \"ANT\""},
      {1, {}, "0 7:null"},
      {1, Number(3), "-1 1:777"},
      {2, Name("u"), "0 7:KEY"},
      {5, {}, "0 7:T"},
      {5, Number(2), "0 7:U"},
      {6, {}, "0 1:1"},
      {6, Number(99), "0 1:99"},
      {6, Name("U"), "0 1:2"},
      {6, Name("NONE"), "0 1:0"},
      {7, {}, "0 7:null"},
      {7, Number(0), "-1 1:777"},
      {7, Number(9), "0 1:777"},
      {20, Number(1), "0 7:" + table},
      {21, Number(9), "0 18:-1"},
      {22, {}, "0 8:0"},
      {22, Number(2), "0 8:1"},
      {23, Number(2), "0 8:1"},
      {24, {}, "0 1:7"},
      {25, {}, "0 1:6"},
      {26, {}, "0 1:6"},
      {26, Number(2), "0 1:4"},  // unique and without ANT: BEE CAT DOG EEL
      {3, {}, "0 1:2"},
      {3, Number(2), "0 1:4"},   // BEE is the last of EEL DOG CAT BEE
      {28, {}, "0 1:0"},
      {29, {}, "0 8:0"},
      {35, {}, "0 1:1000000000"},
      {38, {}, "0 7:BEE   "},
      {43, Number(2), "0 8:1"},
      {44, {}, "0 1:2"},
      {44, Number(2), "0 1:1"},
      {44, Number(3), "0 1:0"},
      {100, {}, "0 1:1000"},
      {101, {}, "0 1:1000"},
      {102, {}, "0 1:777"},  // no gate offset without the many-readers protocol
      {5, Number(3), "0 1:777"},  // no such order: no answer
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Query(row.uiCode, row.designation), row.expected)
        << "code " << row.uiCode << " designation " << Describe(row.designation);
  }
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(a_.Rec(), 3u);
}

TEST_F(OrderInfoTest, FileHandleAndExtension) {
  OrderInfo info{};
  ASSERT_EQ(a_.Info(21, &info), 0);
  EXPECT_EQ(info.valResult.uiType, kTypeHandle);
  EXPECT_EQ(static_cast<int32_t>(info.valResult.uData), a_.Order(1)->hFile);
  ASSERT_EQ(a_.Info(8, &info), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(&info.valResult), ".NTX");
}

TEST_F(OrderInfoTest, ScopesAreSetReadAndClearedThroughTheDesignatedOrder) {
  EXPECT_EQ(Describe(a_.Ask(39, Number(1), Name("B"))), "7:B");
  EXPECT_EQ(Describe(a_.Ask(39, Number(1))), "7:B");  // tag 0: read only
  // A name that matches no order stands for the controlling order.
  EXPECT_EQ(Describe(a_.Ask(40, Name("NONE"), Name("CZ"))), "7:CZ");
  EXPECT_EQ(Run(a_, "top bottom"), "3 1");
  EXPECT_EQ(a_.KeyCount(), 3u);
  a_.Ask(41);
  EXPECT_EQ(Describe(a_.Ask(39)), "0:0");
  EXPECT_EQ(Run(a_, "top"), "2");
  a_.Ask(42, Name("T"));
  EXPECT_EQ(Run(a_, "bottom"), "6");
  EXPECT_EQ(Errors(), "");
}

TEST_F(OrderInfoTest, NumericScopeOnANumericKey) {
  NavArea n;
  FieldDefinition def{};
  def.szName = "NUM";
  def.bType = 'N';
  def.uiLen = 5;
  ASSERT_EQ(n.Call<kSlotCreateFields>(static_cast<const FieldDefinition*>(&def), 1u), 0);
  const std::string path = Path("n.dbf");
  OpenInfo open{};
  open.szFileName = path.c_str();
  ASSERT_EQ(n.Call<kSlotCreate>(&open), 0);
  IndexShape shape;
  shape.uiKeyLen = 5;
  shape.keyText = "NUM";
  ASSERT_EQ(n.AddIndex(Path("n.ntx"), shape), 0);
  for (double d : {5.0, -3.0, 12.0, 7.0}) {
    ASSERT_EQ(n.Call<kSlotAppend>(0u), 0);
    ValueItem v{};
    v.uiType = kTypeDouble;
    v.value.dNumber = d;
    ASSERT_EQ(n.Call<kSlotPutValue>(1u, static_cast<const ValueItem*>(&v)), 0);
    ASSERT_EQ(n.Call<kSlotGoCold>(), 0);
  }
  n.Ask(39, {}, HostValue{static_cast<uintptr_t>(0), kTypeInteger});
  n.Ask(40, {}, HostValue{7, kTypeInteger});
  EXPECT_EQ(Run(n, "top skip:1 skip:1"), "1 4 0e");  // no key equals 0: the first key inside, without fBof
  EXPECT_EQ(n.KeyCount(), 2u);
  EXPECT_EQ(Errors(), "");
}

TEST_F(OrderInfoTest, LaterOrderWinsAnEqualName) {
  std::filesystem::create_directory(Path("b"));
  ASSERT_EQ(a_.AddIndex(Path("b/t.ntx")), 0);
  EXPECT_EQ(Query(6, Name("t")), "0 1:3");
  EXPECT_EQ(Query(20, Name("T")), "0 7:" + Path("b/t.ntx"));
}

TEST_F(OrderInfoTest, WithoutAControllingOrderTheAreaAnswers) {
  AreaOrderList(a_.get())->uiFocus = 0;
  EXPECT_EQ(Query(3), "0 1:3");   // the record number
  EXPECT_EQ(Query(26), "0 1:6");  // the record count
  EXPECT_EQ(Query(5), "0 1:777");
  EXPECT_EQ(Query(5, Number(2)), "0 7:U");
  EXPECT_EQ(Query(6), "0 1:0");
}

TEST_F(OrderInfoTest, ReplacingTheKeyExpression) {
  ASSERT_EQ(a_.Call<kSlotCompile>("KEY + \"X\""), 0);
  OrderInfo info{};
  info.valNew = a_->valCompiled;
  ASSERT_EQ(a_.Info(27, &info), 0);
  EXPECT_EQ(Describe(info.valResult), "8:1");
  EXPECT_EQ(Query(38), "0 7:BEE   X");
}

// The parent table answers no order information itself: it raises an error
// and leaves the result untouched.
TEST_F(OrderInfoTest, UnknownCodesGoToTheParent) { EXPECT_EQ(Query(9), "-1 1:777"); }

TEST_F(OrderInfoTest, RecordPositionIsTheKeyNumberOfTheCurrentRecord) {
  HostValue other = Number(5);
  HostValue result{};
  EXPECT_EQ(a_.Call<kSlotRecInfo>(&other, kRecInfoKeyPosition, &result), 0);
  EXPECT_EQ(Describe(result), "1:2");  // record 3's key number, whatever record is named
  HostValue none{};
  ASSERT_EQ(a_.Call<kSlotRecInfo>(&none, 3u, &result), 0);  // another code: the parent's
  EXPECT_EQ(result.uiType, kTypeInteger);
  AreaOrderList(a_.get())->uiFocus = 0;
  ASSERT_EQ(a_.Call<kSlotRecInfo>(&none, kRecInfoKeyPosition, &result), 0);
  EXPECT_EQ(Describe(result), "1:3");  // the physical position
}

TEST_F(NavigateTest, KeyStringsPassThroughTheConversionWhileTheSettingHolds) {
  NavArea a;
  Build(a, {"\x81X", "AB"});
  // Keys are built converted only while the setting holds; set it first.
  Change([](HostSettings& s) {
    s.fSeekConvert = true;
    s.conversion = ConversionPair::kCp437ToCp1252;
  });
  ASSERT_EQ(a.Call<kSlotCompile>("KEY"), 0);
  HostValue code = a->valCompiled;
  RtItemHold(&code, 1, 1);  // the next compile drops the area's hold
  ASSERT_EQ(a.GoTo(1), 0);
  ASSERT_EQ(a.Call<kSlotEvalBlock>(&code), 0);
  EXPECT_EQ(static_cast<uint8_t>(ItemText(a->valResult)[0]), 0xFCu);  // converted
  EXPECT_EQ(Describe(a.Ask(38)).substr(0, 4), "7:\x81X");              // given back unconverted
  ASSERT_EQ(a.Call<kSlotCompile>("1 + 1"), 0);
  const HostValue number = a->valCompiled;
  ASSERT_EQ(a.Call<kSlotEvalBlock>(&number), 0);
  EXPECT_EQ(a->valResult.value.dNumber, 2.0);
  a->fNoSeekConvert = 1;
  ASSERT_EQ(a.Call<kSlotEvalBlock>(&code), 0);
  EXPECT_EQ(static_cast<uint8_t>(ItemText(a->valResult)[0]), 0x81u);
  RtItemRelease(&code);
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace nav_test
