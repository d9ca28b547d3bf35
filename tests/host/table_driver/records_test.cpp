// Record changes through the parent table driver's method table: Append and
// GoCold write the record, PutValue and Delete go hot through the area's own
// GoHot first, values that do not fit are errors, a change that the area no
// longer announces is dropped by GoCold, and the field descriptions the
// area publishes.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "host/dates.h"
#include "host/dbf/table.h"
#include "tests/host/table_driver/table_driver_support.h"

using namespace quoril::host;

namespace td_test {
namespace {

// Follows a record change from the area's buffer to the table and memo files, and checks the cases
// in which it must not arrive. Append, or the first change to a clean record, makes the buffer
// hot; GoCold, called directly or through a move or a flush, writes it out. Refused values, the
// end position, a read-only table and cleared hot and new flags stop a change. File contents are
// compared byte for byte around a dropped change and around a process that ends early. Field
// numbers given to the area's methods start at 1, as here, while the area's arrays and DbfTable's
// PutText start at 0.
enum FieldNo : uint32_t { kName = 1, kAmount = 2, kBorn = 3, kActive = 4, kNotes = 5 };

// Starts with an empty table of five fields left open in a_. The memo field is what brings in the
// second file, people.dbt. Tests that compare or reopen files close a_ first.
class RecordsTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    path_ = Path("people.dbf");
    ASSERT_EQ(CreateTable(a_, path_,
                          {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0},
                           {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}}),
              0);
  }

  Status Put(uint32_t field, const ValueItem& v) { return CallMethod<kSlotPutValue>(a_.m(), a_.get(), field, &v); }
  Status Append() { return CallMethod<kSlotAppend>(a_.m(), a_.get(), 0u); }
  Status GoCold() { return CallMethod<kSlotGoCold>(a_.m(), a_.get()); }

  std::string path_;
  Area a_;
};

TEST_F(RecordsTest, AppendedRecordIsWrittenByGoColdWithTypedValues) {
  const uint32_t born = DayNumberFromCivil(1990, 7, 14);
  ASSERT_EQ(Append(), 0);
  EXPECT_EQ(a_->ulRecNo, 1u);
  // The new record counts in the area at once, although it is still pending: fNewRecord and
  // fHotBuffer stay set until GoCold.
  EXPECT_EQ(a_->ulRecCount, 1u);
  EXPECT_EQ(a_->fPositioned, 1u);
  EXPECT_EQ(a_->fNewRecord, 1u);
  EXPECT_EQ(a_->fHotBuffer, 1u);
  EXPECT_EQ(a_->fEof, 0u);
  ASSERT_EQ(Put(kName, Text("Ada")), 0);
  ASSERT_EQ(Put(kAmount, Number(-12.5)), 0);
  ASSERT_EQ(Put(kBorn, Date(born)), 0);
  ASSERT_EQ(Put(kActive, Logical(true)), 0);
  ASSERT_EQ(Put(kNotes, Text("first line\r\nsecond")), 0);
  ASSERT_EQ(GoCold(), 0);
  EXPECT_EQ(a_->fHotBuffer, 0u);
  EXPECT_EQ(a_->fNewRecord, 0u);
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);

  // A second area reads the record back from the files, so the values cannot come from the buffer
  // of a_.
  Area b;
  ASSERT_EQ(OpenTable(b, path_), 0);
  EXPECT_EQ(b->ulRecCount, 1u);
  struct Expect { uint32_t field, type, len, dec; };
  // The memo's length is that of its text, 10 + 2 + 6 = 18 bytes, not the 10 of its field. Its
  // value is a plain kTypeString, though the field description gives kTypeStringOther.
  for (const Expect e : {Expect{kName, kTypeString, 10, 0}, Expect{kAmount, kTypeDouble, 8, 2},
                         Expect{kBorn, kTypeDate, 8, 0}, Expect{kActive, kTypeLogical, 1, 0},
                         Expect{kNotes, kTypeString, 18, 0}}) {
    SCOPED_TRACE(e.field);
    ValueItem v{};
    ASSERT_EQ(CallMethod<kSlotGetValue>(b.m(), b.get(), e.field, &v), 0);
    EXPECT_EQ(v.uiType, e.type);
    EXPECT_EQ(v.uiLen, e.len);
    EXPECT_EQ(v.uiDec, e.dec);
  }
  EXPECT_EQ(ValueText(b, kName), "Ada       ");
  ValueItem v{};
  ASSERT_EQ(CallMethod<kSlotGetValue>(b.m(), b.get(), kAmount, &v), 0);
  // -12.5 is exact in binary and fits two decimals, so it survives the trip through text and can
  // be compared for equality.
  EXPECT_EQ(v.value.dNumber, -12.5);
  ASSERT_EQ(CallMethod<kSlotGetValue>(b.m(), b.get(), kBorn, &v), 0);
  EXPECT_EQ(v.value.uData, born);
  EXPECT_EQ(ValueText(b, kActive), "T");
  EXPECT_EQ(ValueText(b, kNotes), "first line\r\nsecond");
}

// Recording GoHot and GoCold, plugged into the area's own table: each logs
// its call and the NAME field as the buffer holds it then.
std::vector<std::string> events;
// The slots receive a bare WorkArea, but ValueText needs the Area, so the recorders reach it
// through this pointer. It must be set before they are plugged in, as both dereference it without
// a check.
const Area* watched = nullptr;
Status RecordingGoHot(WorkArea* area) {
  // Logged before the parent's GoHot runs, so the entry shows the field as it was when the change
  // was announced. The old value here proves that the buffer had not been touched yet.
  events.push_back("GoHot " + ValueText(*watched, kName));
  return CallMethod<kSlotGoHot>(quoril::table::TableDriverMethods(), area);
}
Status RecordingGoCold(WorkArea* area) {
  // A call on a clean buffer has nothing to commit and is left out of the log.
  if (area->fHotBuffer) events.push_back("GoCold " + ValueText(*watched, kName));
  return CallMethod<kSlotGoCold>(quoril::table::TableDriverMethods(), area);
}

TEST_F(RecordsTest, ChangesGoHotThroughTheAreaBeforeTheBufferChanges) {
  // Done before the recorders are plugged in, so these appends leave no events.
  ASSERT_EQ(AppendValues(a_, {Text("old"), Text("other")}), 0);
  ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), 1u), 0);
  watched = &a_;
  a_->pMethods[kSlotGoHot] = AsMethod<kSlotGoHot>(RecordingGoHot);
  a_->pMethods[kSlotGoCold] = AsMethod<kSlotGoCold>(RecordingGoCold);
  events.clear();

  ASSERT_EQ(Put(kName, Text("new")), 0);
  ASSERT_EQ(Put(kName, Text("newer")), 0);  // already hot: no second GoHot
  EXPECT_EQ(a_->fHotBuffer, 1u);
  ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), 2u), 0);  // the move commits through GoCold
  ASSERT_EQ(CallMethod<kSlotDeleteRec>(a_.m(), a_.get()), 0);
  ASSERT_EQ(CallMethod<kSlotFlush>(a_.m(), a_.get()), 0);

  // The first Put logs "old", the second logs nothing, and the GoTo commits "newer". DeleteRec
  // then announces record 2 and Flush commits it, both with "other", since a deletion mark does
  // not alter NAME.
  const std::vector<std::string> expected = {"GoHot old       ", "GoCold newer     ", "GoHot other     ",
                                             "GoCold other     "};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(a_->fHotBuffer, 0u);
  // The mark can still be read after the flush, which keeps the area on record 2.
  uint32_t deleted = 0;
  ASSERT_EQ(CallMethod<kSlotDeleted>(a_.m(), a_.get(), &deleted), 0);
  EXPECT_EQ(deleted, 1u);
}

TEST_F(RecordsTest, ValuesTheFieldCannotHoldAreErrorsAndChangeNothing) {
  ASSERT_EQ(AppendValues(a_, {Text("keep")}), 0);
  // 1.25 is exact in binary too, which allows the equality check at the end.
  ASSERT_EQ(Put(kAmount, Number(1.25)), 0);
  ASSERT_EQ(GoCold(), 0);
  (void)TakeErrors();
  struct Case { uint32_t field; ValueItem value; uint32_t gen; };
  // "eleven char" is 11 bytes for a field of 10. 123456.50 takes 9 characters where AMOUNT has 8.
  // Text "12" is refused for a numeric field, not converted. Fields 0 and 6 lie just outside the
  // valid 1 to 5.
  const Case cases[] = {
      {kName, Text("eleven char"), kGenDataWidth},  // one byte too long: not cut
      {kAmount, Number(123456.5), kGenDataWidth},   // needs more than 8 places with 2 decimals
      {kAmount, Text("12"), kGenDataType},
      {kName, Number(1), kGenDataType},
      {kBorn, Logical(true), kGenDataType},
      {kActive, Date(1), kGenDataType},
      {0, Text("x"), kGenArgument},
      {6, Text("x"), kGenArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " type " << c.value.uiType);
    EXPECT_NE(Put(c.field, c.value), 0);
    // Taking the errors inside the loop empties the list, so the count of one holds for each case
    // by itself.
    const std::vector<HostError> errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].uiGenCode, c.gen);
    EXPECT_FALSE(errors[0].detail.empty());
  }
  // Had a refused Put altered the buffer, the reads below would show it: both the text and the
  // number must be the ones stored before the loop.
  ASSERT_EQ(GoCold(), 0);
  EXPECT_EQ(ValueText(a_, kName), "keep      ");
  ValueItem v{};
  ASSERT_EQ(CallMethod<kSlotGetValue>(a_.m(), a_.get(), kAmount, &v), 0);
  EXPECT_EQ(v.value.dNumber, 1.25);
}

TEST_F(RecordsTest, ChangesAtTheEndPositionOrOfAReadOnlyTableFail) {
  ASSERT_EQ(AppendValues(a_, {Text("a")}), 0);
  // Record 0 leads to the end position, where there is no record to change or delete.
  ASSERT_EQ(CallMethod<kSlotGoTo>(a_.m(), a_.get(), 0u), 0);
  EXPECT_NE(Put(kName, Text("b")), 0);
  EXPECT_NE(CallMethod<kSlotDeleteRec>(a_.m(), a_.get()), 0);
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  (void)TakeErrors();

  Area ro;
  OpenInfo info = OpenRequest(path_);
  info.fReadOnly = 1;
  ASSERT_EQ(CallMethod<kSlotOpen>(ro.m(), ro.get(), &info), 0);
  EXPECT_EQ(ro->fReadOnly, 1u);
  const ValueItem b = Text("b");
  EXPECT_NE(CallMethod<kSlotPutValue>(ro.m(), ro.get(), 1u, &b), 0);
  EXPECT_NE(CallMethod<kSlotAppend>(ro.m(), ro.get(), 0u), 0);
  const std::vector<HostError> errors = TakeErrors();
  // One error for PutValue and one for Append; those from the end position were taken before the
  // reopening.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].uiGenCode, kDbfGenReadOnly);
  EXPECT_EQ(errors[1].uiGenCode, kDbfGenReadOnly);
}

TEST_F(RecordsTest, PutRecReplacesTheBufferThroughGoHot) {
  ASSERT_EQ(AppendValues(a_, {Text("a")}), 0);
  uint8_t* rec = nullptr;
  ASSERT_EQ(CallMethod<kSlotGetRec>(a_.m(), a_.get(), &rec), 0);
  // GetRec hands out the area's own buffer, not a copy. Writing through rec would change the
  // record without GoHot, so the test edits a copy and gives it to PutRec.
  EXPECT_EQ(rec, a_->pRecordBuffer);
  uint32_t recSize = 0;
  ASSERT_EQ(CallMethod<kSlotInfo>(a_.m(), a_.get(), uint32_t{kTableInfoRecordSize}, static_cast<void*>(&recSize)), 0);
  // The size covers the deletion flag and the fields: 1 + 10 + 8 + 8 + 1 + 10 = 38 bytes.
  std::vector<uint8_t> copy(rec, rec + recSize);
  // NAME starts at offset 1, after the flag byte. Three bytes are copied without the terminating
  // zero, and the blanks behind them stay as padding.
  std::memcpy(copy.data() + a_->aFieldOffsets[0], "Zed", 3);
  ASSERT_EQ(CallMethod<kSlotPutRec>(a_.m(), a_.get(), copy.data()), 0);
  EXPECT_EQ(a_->fHotBuffer, 1u);
  EXPECT_EQ(ValueText(a_, kName), "Zed       ");

  copy[0] = 'X';  // neither ' ' nor '*'
  (void)TakeErrors();
  EXPECT_NE(CallMethod<kSlotPutRec>(a_.m(), a_.get(), copy.data()), 0);
  ASSERT_EQ(TakeErrors().size(), 1u);
}

// A driver above that cannot take a change (an index whose lock or key
// cannot be had) clears the area's hot and new flags and calls GoCold: the
// change is dropped, memo included, and nothing of it reaches the files; a
// shared append gives its append lock back.
struct DroppedCase {
  // Becomes the suffix of the test name, so it must be unique and made of letters and digits.
  const char* name;
  // A shared update must hold the record lock before its first Put; an exclusive one needs none.
  bool fShared;
  // True to drop a new record, false to drop a change to record 1.
  bool fAppend;
};

// Adds a parameter to the existing fixture, so each case starts from its own new table.
class DroppedChangeTest : public RecordsTest, public ::testing::WithParamInterface<DroppedCase> {};

// Reads in binary mode, so line ends are not translated. A file that cannot be opened comes back
// as an empty string.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(DroppedChangeTest, NeverReachesTheFiles) {
  const DroppedCase& c = GetParam();
  ASSERT_EQ(AppendValues(a_, {Text("one")}), 0);
  // Closed before the files are read, so the baseline holds the finished record and not a state
  // still in memory.
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  const std::string memoPath = Path("people.dbt");
  const std::string table = Bytes(path_);
  const std::string memo = Bytes(memoPath);
  ASSERT_EQ(OpenTable(a_, path_, nullptr, c.fShared), 0);
  if (c.fAppend) {
    ASSERT_EQ(Append(), 0);
  } else if (c.fShared) {
    ASSERT_EQ(CallMethod<kSlotRawLock>(a_.m(), a_.get(), kRawLockRecord, 1u), 0);
  }
  ASSERT_EQ(Put(kName, Text("CHANGED")), 0);
  ASSERT_EQ(Put(kNotes, Text("a memo of the change")), 0);
  // Clearing the flags is the signal to drop. The table underneath still has its pending change,
  // and GoCold must discard that change instead of writing it or doing nothing.
  a_->fHotBuffer = 0;
  a_->fNewRecord = 0;
  ASSERT_EQ(GoCold(), 0);
  // For an append this means the count has gone back from 2 to 1.
  EXPECT_EQ(a_->ulRecCount, 1u);
  // After a dropped update the buffer must show the stored record again. After a dropped append
  // there is no such record to read, so the buffer is not checked.
  if (!c.fAppend) {
    EXPECT_EQ(ValueText(a_, kName), "one       ");
  }
  if (c.fShared) {
    const std::string path = path_;
    // a_ is still open here, so an append lock it had kept would make the other process fail. The
    // child drops its own append as well, because the files are compared with the baseline below.
    EXPECT_EQ(host_test::RunInChild([&path]() -> int32_t {
                DbfTable other;
                DbfOpenOptions options;
                options.fShared = true;
                if (other.Open(path, options) != 0) return -1;
                uint32_t status = other.Append();  // the append lock is free
                if (status == 0) status = other.DropChange();
                return static_cast<int32_t>(status);
              }),
              0);
  }
  // Close must not write the dropped change either, so the files are compared after it.
  EXPECT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  EXPECT_EQ(Bytes(path_), table);
  EXPECT_EQ(Bytes(memoPath), memo);
  EXPECT_TRUE(TakeErrors().empty());
}

// All four combinations of the two switches; the order is that of the struct: name, fShared,
// fAppend.
const DroppedCase kDroppedCases[] = {
    {"ExclusiveUpdate", false, false},
    {"ExclusiveAppend", false, true},
    {"SharedUpdate", true, false},
    {"SharedAppend", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DroppedChangeTest, ::testing::ValuesIn(kDroppedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A shared append writes nothing before its commit: a process that ends
// between the two (killed, without closing anything) leaves the table as it
// was, and the next append takes the same record number.
TEST_F(RecordsTest, AProcessEndingBetweenAppendAndCommitLeavesTheTableAsItWas) {
  ASSERT_EQ(AppendValues(a_, {Text("one")}), 0);
  ASSERT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  // The state with one record, against which the file is compared twice: while the append is
  // pending and after the process has ended.
  const std::string table = Bytes(path_);
  const std::string path = path_;
  host_test::ChildProcess appender([&path]() -> int32_t {
    auto* pending = new DbfTable;  // never closed: the process ends with its append pending
    DbfOpenOptions options;
    options.fShared = true;
    if (pending->Open(path, options) != 0 || pending->Append() != 0) return -1;
    // Returns the record number the pending append took, which is 2 after the one stored record.
    // Negative values tell a failed open or append (-1) from a failed PutText (-2).
    return pending->PutText(0, "PENDING") == 0 ? static_cast<int32_t>(pending->RecNo()) : -2;
  });
  ASSERT_EQ(appender.Result(), 2);
  // Checked before Finish, while the child still holds its append; the check after Finish covers
  // what ending the process may write.
  EXPECT_EQ(Bytes(path_), table) << "the append wrote before its commit";
  appender.Finish();
  EXPECT_EQ(Bytes(path_), table);
  ASSERT_EQ(OpenTable(a_, path_, nullptr, true), 0);
  // Works just when the ended process has left no append lock behind and no trace in the record
  // count, so "two" gets number 2.
  ASSERT_EQ(AppendValues(a_, {Text("two")}), 0);
  EXPECT_EQ(a_->ulRecNo, 2u);
  EXPECT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
}

TEST_F(RecordsTest, TheAreaDescribesTheFields) {
  ASSERT_EQ(a_->uiFieldCount, 5u);
  struct Expect { const char* name; uint32_t type, len, dec; char letter; uint32_t offset; };
  // Each offset is the previous one plus that field's length, starting at 1 behind the deletion
  // flag: 1 + 10 = 11, 11 + 8 = 19, 19 + 8 = 27, 27 + 1 = 28. For the memo, the length is the 10
  // bytes it takes in the record.
  const Expect expected[] = {{"NAME", kTypeString, 10, 0, 'C', 1},  {"AMOUNT", kTypeDouble, 8, 2, 'N', 11},
                             {"BORN", kTypeDate, 8, 0, 'D', 19},    {"ACTIVE", kTypeLogical, 1, 0, 'L', 27},
                             {"NOTES", kTypeStringOther, 10, 0, 'M', 28}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    const FieldDesc& d = a_->aFields[i];
    EXPECT_EQ(d.symName, RtFieldSym(expected[i].name));
    EXPECT_EQ(d.uiType, expected[i].type);
    EXPECT_EQ(d.uiLen, expected[i].len);
    EXPECT_EQ(d.uiDec, expected[i].dec);
    EXPECT_EQ(d.bDbfType, static_cast<uint8_t>(expected[i].letter));
    EXPECT_EQ(a_->aFieldOffsets[i], expected[i].offset);
    char name[kFieldNameBufferSize] = {};
    // The arrays are indexed from 0 but the methods count fields from 1, hence i + 1. The name is
    // written into the caller's buffer, which needs kFieldNameBufferSize bytes.
    ASSERT_EQ(CallMethod<kSlotFieldName>(a_.m(), a_.get(), i + 1, name), 0);
    EXPECT_STREQ(name, expected[i].name);
    HostValue info{};
    ASSERT_EQ(CallMethod<kSlotFieldInfo>(a_.m(), a_.get(), i + 1, uint32_t{kFieldInfoLen}, &info), 0);
    EXPECT_EQ(info.uData, expected[i].len);
  }
  HostValue info{};
  // An info code the driver does not know gives its own status, so a caller can tell it from
  // success or an ordinary failure.
  EXPECT_EQ(CallMethod<kSlotFieldInfo>(a_.m(), a_.get(), 1u, 99u, &info), kStatusUnknownCode);
  EXPECT_EQ(CallMethod<kSlotClose>(a_.m(), a_.get()), 0);
  // Close withdraws the descriptions and the record buffer, so pointers taken from the area
  // earlier must not be used after it.
  EXPECT_EQ(a_->uiFieldCount, 0u);
  EXPECT_EQ(a_->aFields, nullptr);
  EXPECT_EQ(a_->pRecordBuffer, nullptr);
}

}  // namespace
}  // namespace td_test
