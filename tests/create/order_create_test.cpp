// Order creation: the header page it writes, the order's name, the refusal
// to create over a file an open order uses, the list of a scoped creation,
// and the table-level hooks (create, header write, field description).
#include "host/runtime.h"
#include "host/table_driver/methods.h"
#include "orders/order_info.h"
#include "tests/create/create_test_support.h"
#include "orders/designation.h"

using namespace quoril::host;

namespace create_test {
namespace {

TEST_F(CreateTest, HeaderHoldsTheOrdersDefinition) {
  HostSettings settings = CurrentSettings();
  settings.fMultiReader = true;
  settings.fHighLockOffset = true;
  // Must come before the creation, since the order's lock offset and multi-reader flag, checked
  // below, are expected to reflect these settings.
  SetHostSettings(settings);
  UseNames({"DELTA", "ALPHA", "CHARLIE"});
  condSet = true;
  cond.fActive = 1;
  cond.fDescending = 1;
  SetFor("NAME >= 'B'");
  Request r;
  r.file = PathOf("h.ntx");
  r.unique = true;
  r.name = "ABCDEFGHIJKLMNOPQ";  // 17 characters: cut to 13
  ASSERT_EQ(CreateOrder(r), 0);
  EXPECT_STREQ(RtSymbolName(Order(1)->symOrderName), "ABCDEFGHIJKLM");
  EXPECT_EQ(Order(1)->ulLockOffset, kLockOffsetHigh);
  EXPECT_EQ(Order(1)->fMultiReader, 1u);
  CloseTable();
  const IndexFile file(PathOf("h.ntx"));
  const uint8_t* h = file.Header();
  EXPECT_EQ(GetU16Le(h + kHeaderFlags), 0x37u);
  EXPECT_EQ(GetU16Le(h + kHeaderChangeCount), 1u);
  EXPECT_EQ(GetU32Le(h + kHeaderFreeList), 0u);
  EXPECT_EQ(GetU16Le(h + kHeaderItemSize), 18u);
  EXPECT_EQ(GetU16Le(h + kHeaderKeyLen), 10u);
  EXPECT_EQ(GetU16Le(h + kHeaderKeyDec), 0u);
  // An item is the key of 10 bytes plus a 4-byte child offset and a 4-byte record number, 18 in
  // all. With its 2-byte slot it takes 20, so a 1024-byte page with a 2-byte count has room for
  // 51: 50 keys and one entry for the last child.
  EXPECT_EQ(GetU16Le(h + kHeaderMaxKeys), 50u);
  EXPECT_EQ(GetU16Le(h + kHeaderHalfKeys), 25u);
  EXPECT_EQ(file.Text(kHeaderKeyExpr, kHeaderExprSize), "NAME");
  EXPECT_EQ(GetU16Le(h + kHeaderUnique), 1u);
  EXPECT_EQ(GetU16Le(h + kHeaderDescend), 1u);
  EXPECT_EQ(file.Text(kHeaderForExpr, kHeaderExprSize), "NAME >= 'B'");
  EXPECT_EQ(file.Text(kHeaderOrderName, kHeaderOrderNameSize), "ABCDEFGHIJKLM");
  // The page beyond the header image must be zero, so no leftover memory reaches the file.
  for (uint32_t i = kHeaderImageSize; i < kPageSize; ++i) ASSERT_EQ(h[i], 0) << "byte " << i;
}

TEST_F(CreateTest, ScopedCreationMarksTheOrderCustom) {
  UseNames({"B", "A"});
  condSet = true;
  cond.fScoped = 1;  // not active: the flags still say custom
  ASSERT_EQ(Create("s.ntx"), 0);
  EXPECT_EQ(Order(1)->fCustom, 1u);
  CloseTable();
  // Read from the file after closing, so the custom mark is shown to be stored and not just held
  // in the open order.
  EXPECT_EQ(GetU16Le(IndexFile(PathOf("s.ntx")).Header() + kHeaderFlags), 0x0Fu);
}

// Without a name the order is named after its file at once, so that it can
// be chosen by name.
TEST_F(CreateTest, UnnamedOrderTakesItsFilesBaseName) {
  UseNames({"B", "A"});
  ASSERT_EQ(Create("people.ntx"), 0);
  EXPECT_EQ(DtxOrderByName(Area(), RtSymbol("people")), 1u);
  CloseTable();
  // The name taken from the file lives in the open order alone; the header's name field stays
  // empty.
  EXPECT_EQ(IndexFile(PathOf("people.ntx")).Text(kHeaderOrderName, kHeaderOrderNameSize), "");
}

TEST_F(CreateTest, ExtensionComesFromTheBagNameElseNtx) {
  UseNames({"B", "A"});
  // Zeroed, because the copy of the path below brings no terminator of its own; the key
  // expression's five bytes include one.
  OrderCreateInfo info{};
  const std::string base = PathOf("bag");
  std::memcpy(info.abFileName, base.c_str(), base.size());
  std::memcpy(info.abKeyExpr, "NAME", 5);
  info.symBagName = RtSymbol((base + ".idx").c_str());
  ASSERT_EQ(CallMethod<kSlotOrderCreate>(Area()->pMethods, Area(), &info), 0);
  EXPECT_TRUE(std::filesystem::exists(PathOf("bag.idx")));
  // Zero stands for no bag name. The default extension is written in capitals, which matters where
  // file names are case-sensitive.
  info.symBagName = 0;
  ASSERT_EQ(CallMethod<kSlotOrderCreate>(Area()->pMethods, Area(), &info), 0);
  EXPECT_TRUE(std::filesystem::exists(PathOf("bag.NTX")));
}

// A scoped creation keeps the open orders: one of them must not be
// overwritten, however its path is spelt.
TEST_F(CreateTest, ScopedCreationRefusesTheFileOfAnOpenOrder) {
  UseNames({"B", "A", "C"});
  ASSERT_EQ(Create("a.ntx"), 0);
  condSet = true;
  cond.fScoped = 1;
  // The three spellings lead to the same file, so the refusal cannot rest on comparing the path
  // text. Errors pile up over the passes, hence the look at the last one.
  for (const std::string& spelling : {PathOf("a.ntx"), PathOf("./a.ntx"), PathOf("/a.ntx")}) {
    Request r;
    r.file = spelling;
    EXPECT_NE(CreateOrder(r), 0) << spelling;
    ASSERT_FALSE(rawErrors.empty());
    EXPECT_EQ(rawErrors.back().info.uiGenCode, kGenCreate);
    EXPECT_EQ(rawErrors.back().info.uiSubCode, 1106u);
    EXPECT_EQ(rawErrors.back().info.uiOsCode, kOsSharingViolation);
  }
  EXPECT_EQ(OrderCount(), 1u);
  CloseTable();
  // All three keys are still there: the refusals came before anything in the open order's file was
  // overwritten.
  EXPECT_EQ(IndexFile(PathOf("a.ntx")).Keys().size(), 3u);
}

TEST_F(CreateTest, ScopedCreationRefusesASeventeenthOrder) {
  UseNames({"B", "A"});
  condSet = true;
  cond.fScoped = 1;
  // Scoped creations add to the list instead of replacing it, which is how sixteen orders come to
  // be open together.
  for (int n = 1; n <= 16; ++n) ASSERT_EQ(Create("o" + std::to_string(n) + ".ntx"), 0) << n;
  EXPECT_EQ(OrderCount(), 16u);
  EXPECT_NE(Create("o17.ntx"), 0);
  ASSERT_EQ(rawErrors.size(), 1u);
  EXPECT_EQ(rawErrors[0].info.uiSubCode, 1127u);
  // The limit is checked before the file is made, so a refused creation leaves no stray file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(PathOf("o17.ntx")));
}

// ---- the table-level hooks ----

// Setting 44 marks a new table's version byte; without it an F field's
// host type code 3 becomes 0.
TEST_F(CreateTest, Setting44DecidesTheVersionBitAndTheFFieldTypeCode) {
  for (bool on : {false, true}) {
    HostSettings settings = CurrentSettings();
    settings.fTableFlag = on;
    SetHostSettings(settings);
    Status st = 0;
    WorkArea* area = NewWorkArea(quoril::table::TableDriverMethods(), true, &st);
    ASSERT_NE(area, nullptr);
    FieldDefinition f{"AMOUNT", 'F', {}, kTypeDouble, 10, 2};
    FieldDefinition n{"COUNT", 'N', {}, kTypeDouble, 10, 0};
    EXPECT_EQ(DtxAddField(area, &f), 0);
    EXPECT_EQ(DtxAddField(area, &n), 0);
    // DtxAddField writes the changed type code back into the caller's definition. The N field,
    // given the same code, keeps it under both settings.
    EXPECT_EQ(f.uiTypeCode, on ? kTypeDouble : 0u);
    EXPECT_EQ(n.uiTypeCode, kTypeDouble);
    // A name for each pass, so the second table does not meet the file of the first.
    const std::string path = PathOf(on ? "on.dbf" : "off.dbf");
    OpenInfo info{};
    info.szFileName = path.c_str();
    ASSERT_EQ(CallMethod<kSlotCreate>(area->pMethods, area, &info), 0);
    EXPECT_EQ((TableVersion(area) & 0x04) != 0, on);
    EXPECT_EQ(CallMethod<kSlotClose>(area->pMethods, area), 0);
    EXPECT_EQ(ReleaseWorkArea(area), 0);
  }
}

TEST_F(CreateTest, HeaderWriteClearsBytes14To27AndMarksNoConversion) {
  UseNames({"A"});
  WorkArea* area = Area();
  // Fills bytes 12 to 29, two more on either side of the range to be cleared. Bytes 12 and 28 must
  // keep 0xAB, which catches a clear that starts too early or runs too far.
  std::memset(area->abTableHeader + 12, 0xAB, 18);
  area->fNoSeekConvert = 1;
  // Taken before the write, so the check below allows the 0x04 bit to be added and no other bit to
  // change.
  const uint8_t version = TableVersion(area);
  ASSERT_EQ(CallMethod<kSlotWriteDBHeader>(area->pMethods, area), 0);
  EXPECT_EQ(TableVersion(area), version | 0x04);
  for (uint32_t i = 14; i <= 27; ++i) EXPECT_EQ(area->abTableHeader[i], 0) << i;
  EXPECT_EQ(area->abTableHeader[12], 0xAB);
  EXPECT_EQ(area->abTableHeader[28], 0xAB);
  // Put back before the fixture closes the table, so that the flag affects just the header write
  // under test.
  area->fNoSeekConvert = 0;
}

}  // namespace
}  // namespace create_test
