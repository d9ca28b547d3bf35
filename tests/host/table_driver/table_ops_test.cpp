// Whole-table methods through the parent table driver's method table: Pack,
// Zap and Sort, the header image (written when an override changed it, and
// checked through the area's ReadDBHeader at open), and the Info, RecInfo
// and order queries of a table without indexes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/areas.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "tests/host/table_driver/table_driver_support.h"

using namespace quoril::host;

namespace td_test {
namespace {

// Runs the operations that rewrite, reorder or describe a whole table and checks the result
// through the area's state, a reopened file or a second area. The fixture fills one numeric field
// with 1 to 5 under the alias OPS, so a value read back names the record it came from. Column
// walks a table from the top and turns its contents into a list the tests can compare. Because the
// fixture's table is open exclusive, tests that reopen its file close the area first.
constexpr uint32_t kRecords = 5;

class TableOpsTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    path_ = Path("ops.dbf");
    ASSERT_EQ(CreateTable(a_, path_, {{"N", 'N', 5, 0}}, "OPS"), 0);
    std::vector<ValueItem> values;
    // Record i holds the value i, so a list of values shows which records survived and in what
    // order.
    for (uint32_t i = 1; i <= kRecords; ++i) values.push_back(Number(i));
    ASSERT_EQ(AppendValues(a_, values), 0);
  }

  // Moves the area: it starts at the top and stops when a Skip leaves no record, so the area ends
  // past the last one and checks of its position must come before this call. EXPECT is used
  // because the ASSERT macros need a function returning void.
  std::vector<std::string> Column(const Area& a) {
    std::vector<std::string> out;
    EXPECT_EQ(CallMethod<kSlotGoTop>(a.m(), a.get()), 0);
    while (a->fPositioned) {
      out.push_back(ValueText(a, 1));
      EXPECT_EQ(CallMethod<kSlotSkip>(a.m(), a.get(), 1), 0);
    }
    return out;
  }

  std::string path_;
  Area a_;
};

TEST_F(TableOpsTest, PackRemovesDeletedRecordsAndGoesToTheTop) {
  // Moving to record 4 commits the deletion of record 2, so only the deletion of record 4 is still
  // uncommitted when the loop ends.
  for (uint32_t r : {2u, 4u}) {
    ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), r), 0);
    ASSERT_EQ(CallMethod<kSlotDeleteRec>(a_.m(), a_.get()), 0);
  }
  // Still hot: Pack commits the deletion first.
  ASSERT_EQ(CallMethod<kSlotPack>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->ulRecCount, 3u);
  EXPECT_EQ(a_->ulRecNo, 1u);
  EXPECT_EQ(a_->fTop, 1u);
  EXPECT_EQ(Column(a_), (std::vector<std::string>{"1", "3", "5"}));
}

TEST_F(TableOpsTest, ZapEmptiesTheTable) {
  ASSERT_EQ(CallMethod<kSlotZap>(a_.m(), a_.get()), 0);
  EXPECT_EQ(a_->ulRecCount, 0u);
  // With no records left, the area stands at the beginning and the end at once.
  EXPECT_EQ(a_->fBof, 1u);
  EXPECT_EQ(a_->fEof, 1u);
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  Area b;
  ASSERT_EQ(OpenTable(b, path_), 0);
  EXPECT_EQ(b->ulRecCount, 0u);
}

TEST_F(TableOpsTest, PackAndZapOfASharedTableFail) {
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  // Creating a table opens it exclusive, so it has to be closed and opened again as shared to
  // reach the refusal.
  ASSERT_EQ(OpenTable(a_, path_, nullptr, true), 0);
  EXPECT_NE(CallMethod<kSlotPack>(a_.m(), a_.get()), 0);
  EXPECT_NE(CallMethod<kSlotZap>(a_.m(), a_.get()), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].uiGenCode, kDbfGenShared);
  EXPECT_EQ(a_->ulRecCount, kRecords);
}

TEST_F(TableOpsTest, SortWritesTheRecordsInKeyOrder) {
  const std::string target = Path("sorted.dbf");
  const uint32_t fields[] = {1};
  const uint32_t flags[] = {kSortDescending};
  // The request holds only pointers, so the path and both arrays must live until Sort returns. The
  // flags run parallel to the field numbers, which count from 1.
  SortRequest request{target.c_str(), 1, fields, flags};
  ASSERT_EQ(CallMethod<kSlotSort>(a_.m(), a_.get(), &request), 0);
  Area sorted;
  ASSERT_EQ(OpenTable(sorted, target), 0);
  EXPECT_EQ(Column(sorted), (std::vector<std::string>{"5", "4", "3", "2", "1"}));

  // The table has a single field, so number 2 names none and Sort must fail with one recorded
  // error.
  const uint32_t bad[] = {2};
  SortRequest wrong{target.c_str(), 1, bad, nullptr};
  EXPECT_NE(CallMethod<kSlotSort>(a_.m(), a_.get(), &wrong), 0);
  ASSERT_EQ(TakeErrors().size(), 1u);
}

TEST_F(TableOpsTest, SortFoldsCaseOnRequestAndKeepsTiesInRecordOrder) {
  Area words;
  ASSERT_EQ(CreateTable(words, Path("words.dbf"), {{"W", 'C', 1, 0}}), 0);
  ASSERT_EQ(AppendValues(words, {Text("b"), Text("A"), Text("a"), Text("B")}), 0);
  const std::string target = Path("folded.dbf");
  const uint32_t fields[] = {1};
  const uint32_t flags[] = {kSortCaseInsensitive};
  SortRequest request{target.c_str(), 1, fields, flags};
  ASSERT_EQ(CallMethod<kSlotSort>(words.m(), words.get(), &request), 0);
  Area sorted;
  ASSERT_EQ(OpenTable(sorted, target), 0);
  // With case folded, "A" (record 2) ties with "a" (record 3), and "b" (record 1) with "B" (record
  // 4); each pair keeps its record order.
  EXPECT_EQ(Column(sorted), (std::vector<std::string>{"A", "a", "b", "B"}));
}

TEST_F(TableOpsTest, AChangedHeaderImageIsWrittenAtFlush) {
  constexpr uint8_t kMarked = kDbfVersionPlain | kDbfVersionFlag;
  // TableVersion gives access to the header image in the area itself. No record is changed here,
  // so Flush has to notice the altered header without a hot buffer.
  TableVersion(a_.get()) |= kDbfVersionFlag;  // as the index driver marks tables for the legacy runtime
  ASSERT_EQ(CallMethod<kSlotFlush>(a_.m(), a_.get()), 0);
  std::ifstream file(path_, std::ios::binary);
  // The version is the first byte of a DBF file, so one get() reads it.
  EXPECT_EQ(file.get(), kMarked);
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  Area b;
  ASSERT_EQ(OpenTable(b, path_), 0);
  EXPECT_EQ(TableVersion(b.get()), kMarked);
  EXPECT_EQ(b->ulRecCount, kRecords);
}

Status RefusingReadDBHeader(WorkArea* area) {
  if (Status st = CallMethod<kSlotReadDBHeader>(quoril::table::TableDriverMethods(), area); st != 0) return st;
  return TableVersion(area) == kDbfVersionPlain ? -7 : 0;
}

TEST_F(TableOpsTest, OpenChecksTheHeaderThroughTheAreasReadDBHeader) {
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  a_->pMethods[kSlotReadDBHeader] = AsMethod<kSlotReadDBHeader>(RefusingReadDBHeader);
  EXPECT_EQ(OpenTable(a_, path_), -7);
  EXPECT_EQ(a_->uiFieldCount, 0u);
  EXPECT_EQ(FindAreaByAlias("OPS"), nullptr);
  a_->pMethods[kSlotReadDBHeader] = quoril::table::TableDriverMethods()[kSlotReadDBHeader];
  ASSERT_EQ(OpenTable(a_, path_), 0);
  EXPECT_EQ(FindAreaByAlias("ops"), a_.get());
  EXPECT_EQ(a_->ulRecNo, 1u);
}

TEST_F(TableOpsTest, TheAliasIsTheBaseNameByDefaultAndMustBeFree) {
  Area b;
  ASSERT_EQ(CreateTable(b, Path("Second.dbf"), {{"N", 'N', 5, 0}}), 0);
  EXPECT_EQ(FindAreaByAlias("SECOND"), b.get());
  Area c;
  // "second" clashes with the alias taken from Second.dbf, though the two differ in case.
  EXPECT_NE(CreateTable(c, Path("third.dbf"), {{"N", 'N', 5, 0}}, "second"), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubAlias);
  EXPECT_FALSE(std::ifstream(Path("third.dbf")).good());  // refused before anything was created
  ASSERT_EQ(CallMethod<kSlotClose>(b.m(), b.get()), 0);
  EXPECT_EQ(FindAreaByAlias("SECOND"), nullptr);
}

TEST_F(TableOpsTest, InfoAnswersItsCodesAndRefusesOthersQuietly) {
  uint32_t number = 0;
  ASSERT_EQ(CallMethod<kSlotInfo>(a_.m(), a_.get(), uint32_t{kTableInfoHeaderSize}, static_cast<void*>(&number)), 0);
  EXPECT_EQ(number, 65u);  // 32 + one 32-byte descriptor + the terminator
  ASSERT_EQ(CallMethod<kSlotInfo>(a_.m(), a_.get(), uint32_t{kTableInfoRecordSize}, static_cast<void*>(&number)), 0);
  // One byte for the deletion mark plus the five of field N.
  EXPECT_EQ(number, 6u);
  ASSERT_EQ(CallMethod<kSlotInfo>(a_.m(), a_.get(), uint32_t{kTableInfoShared}, static_cast<void*>(&number)), 0);
  EXPECT_EQ(number, 0u);
  // This local type hides the Text() helper inside the test.
  struct Text { uint32_t code; std::string expected; };
  for (const Text& t : {Text{kTableInfoMemoExt, ".DBT"}, Text{kTableInfoTableExt, ".DBF"},
                        Text{kTableInfoFullPath, path_}}) {
    char buffer[300] = {};
    ASSERT_EQ(CallMethod<kSlotInfo>(a_.m(), a_.get(), t.code, static_cast<void*>(buffer)), 0);
    EXPECT_EQ(std::string(buffer), t.expected);
  }
  // A recognisable value, to show that an unknown code leaves the output alone; it also records no
  // error, unlike a failed operation.
  number = 12345;
  EXPECT_EQ(CallMethod<kSlotInfo>(a_.m(), a_.get(), 999u, static_cast<void*>(&number)), kStatusUnknownCode);
  EXPECT_EQ(number, 12345u);
  EXPECT_TRUE(TakeErrors().empty());

  ASSERT_EQ(CallMethod<kSlotStructSize>(a_.m(), a_.get(), &number), 0);
  EXPECT_EQ(number, sizeof(WorkArea));
  char name[kSysNameBufferSize] = {};
  ASSERT_EQ(CallMethod<kSlotSysName>(a_.m(), a_.get(), name), 0);
  EXPECT_STREQ(name, "DBF");
}

TEST_F(TableOpsTest, RecInfoAnswersForTheCurrentRecord) {
  ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), 3u), 0);
  // The deletion is left uncommitted on purpose, so that the record also reports as updated. It
  // reports as locked without any lock call, the table being open exclusive.
  ASSERT_EQ(CallMethod<kSlotDeleteRec>(a_.m(), a_.get()), 0);
  struct Case { uint32_t code; HostValue expected; };
  for (const Case c : {Case{kRecInfoPosition, {3, kTypeInteger}}, Case{kRecInfoDeleted, {1, kTypeLogical}},
                       Case{kRecInfoUpdated, {1, kTypeLogical}}, Case{kRecInfoLocked, {1, kTypeLogical}},
                       Case{kRecInfoRecSize, {6, kTypeInteger}}}) {
    SCOPED_TRACE(c.code);
    HostValue id{3, kTypeInteger};
    HostValue result{};
    ASSERT_EQ(CallMethod<kSlotRecInfo>(a_.m(), a_.get(), &id, c.code, &result), 0);
    EXPECT_EQ(result.uData, c.expected.uData);
    EXPECT_EQ(result.uiType, c.expected.uiType);
  }
  // Record 2 exists but is not the current one, so asking about it is an error. A null id, as used
  // below, means the current record.
  HostValue other{2, kTypeInteger};
  HostValue result{77, kTypeInteger};
  EXPECT_NE(CallMethod<kSlotRecInfo>(a_.m(), a_.get(), &other, uint32_t{kRecInfoDeleted}, &result), 0);
  EXPECT_EQ(TakeErrors().size(), 1u);
  EXPECT_EQ(CallMethod<kSlotRecInfo>(a_.m(), a_.get(), nullptr, 99u, &result), kStatusUnknownCode);
  EXPECT_EQ(result.uData, 77u);
  ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), 0u), 0);
  ASSERT_EQ(CallMethod<kSlotRecInfo>(a_.m(), a_.get(), nullptr, uint32_t{kRecInfoPosition}, &result), 0);
  // At the end position the record number is one past the last, 5 + 1 = 6.
  EXPECT_EQ(result.uData, kRecords + 1);
}

TEST_F(TableOpsTest, OrderSlotsFailAsATableWithoutIndexes) {
  OrderInfo info{};
  info.valResult = HostValue{42, kTypeInteger};
  EXPECT_NE(CallMethod<kSlotOrderInfo>(a_.m(), a_.get(), 26u, &info), 0);
  EXPECT_EQ(info.valResult.uData, 42u);
  EXPECT_NE(CallMethod<kSlotOrdDestroy>(a_.m(), a_.get(), &info), 0);
  ValueItem key = Number(1);
  SeekInfo seek{&key, 0, 0};
  EXPECT_NE(CallMethod<kSlotSeek>(a_.m(), a_.get(), &seek), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 3u);
  for (const HostError& error : errors) EXPECT_EQ(error.uiGenCode, kGenNoOrder);
  EXPECT_NE(errors[0].detail.find("code 26"), std::string::npos) << errors[0].detail;
}

}  // namespace
}  // namespace td_test
