// A change whose index file cannot grow as far as its new key needs (a
// file size limit, in a child process, at the index file's size) is refused
// before its record is written: the error names the index file, and the
// table file and the index file stay byte for byte as they were. Without
// the limit the same change goes through and grows the index, which shows
// that it needed the room.
//
// And the stages one by one: the room check refuses a file end that cannot
// grow, and a file that stops growing after the check passed still fails
// the tree change whole.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api/quoril.h"
#include "keys/update_order.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_fixture.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keys so long that a page holds a few: the index built over the records
// has full leaves, and a key before all others needs a split.
constexpr uint32_t kNameLen = 250;
constexpr uint32_t kRecords = 12;
const char kFirstKey[] = "AAAA";

struct RoomCase {
  const char* name;
  bool fShared;
  bool fAppend;  // else the last record's key changes
};

// What the child found.
enum ChildResult : int32_t {
  kRefusedAsExpected = 0,
  kNoLimit = 1,
  kNotRefused = 2,   // the change went through
  kWrongError = 3,   // another error, or one that does not name the index file
  kRecordsMoved = 4, // the table's record count or the record changed
};

class IndexRoomTest : public testing::TestWithParam<RoomCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    auto table = runtime_.Create(Table(), {{"NAME", 'C', kNameLen, 0}});
    for (uint32_t r = 1; r <= kRecords; ++r) {
      table->Append();
      table->Put("NAME", quoril::Value::Text("R" + std::to_string(100 + r)));
    }
    quoril::IndexOptions options;
    options.key = "NAME";
    table->CreateIndex(Index(), options);
    table->Close();
  }

  // Opens the table with its index and makes the case's change; throws
  // what the change throws.
  std::unique_ptr<quoril::Table> Change(quoril::Runtime& runtime) const {
    quoril::OpenOptions open;
    open.shared = GetParam().fShared;
    auto table = runtime.Open(Table(), open);
    table->OpenIndex(Index());
    if (GetParam().fAppend) {
      table->Append();
    } else {
      table->GoTo(kRecords);
      if (GetParam().fShared) table->LockRecord(kRecords);
    }
    table->Put("NAME", quoril::Value::Text(kFirstKey));
    table->Commit();
    return table;
  }

  std::string Table() const { return dir_ / "t.dbf"; }
  std::string Index() const { return dir_ / "k.ntx"; }

  test_support::ScratchDir dir_;
  quoril::Runtime runtime_;
};

TEST_P(IndexRoomTest, IsRefusedBeforeTheRecordIsWritten) {
  const std::string table = ReadFile(Table()), index = ReadFile(Index());
  const uint64_t limit = index.size();
  ASSERT_LT(table.size() + kNameLen + 1, limit) << "the table must have room for the change";

  const int32_t verdict = host_test::RunInChild([&]() -> int32_t {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return kNoLimit;
    quoril::Runtime runtime;
    std::unique_ptr<quoril::Table> opened;
    try {
      opened = Change(runtime);
      return kNotRefused;
    } catch (const quoril::Error& e) {
      if (e.GenCode() != 24 || e.SubCode() != 1216 || e.FileName().find("k.ntx") == std::string::npos) {
        return kWrongError;
      }
    }
    quoril::OpenOptions open;
    open.shared = GetParam().fShared;
    auto reopened = runtime.Open(Table(), open);
    reopened->GoTo(kRecords);
    if (reopened->RecCount() != kRecords || reopened->Get("NAME").text.rfind("R1", 0) != 0) return kRecordsMoved;
    return kRefusedAsExpected;
  });
  ASSERT_EQ(verdict, kRefusedAsExpected) << "see ChildResult";
  EXPECT_TRUE(ReadFile(Table()) == table) << "the table file changed";
  EXPECT_TRUE(ReadFile(Index()) == index) << "the index file changed";

  auto changed = Change(runtime_);
  EXPECT_EQ(changed->KeyCount(), changed->RecCount());
  changed->Close();
  EXPECT_GT(std::filesystem::file_size(Index()), limit) << "the change needed no new page";
}

const RoomCase kRoomCases[] = {
    {"Append", false, true},
    {"AppendShared", true, true},
    {"KeyChange", false, false},
    {"KeyChangeShared", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, IndexRoomTest, testing::ValuesIn(kRoomCases),
                         [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

// Four keys per page, every one taken: the fifth key needs a split.
TEST(IndexRoomStagesTest, TheCheckRefusesAndTheTreeChangeStillFailsWholeAfterIt) {
  using index_test::IndexHarness;
  constexpr uint32_t kFull = 4;
  const std::string blank(8, ' ');
  IndexHarness h(blank);
  ASSERT_TRUE(h.Ready());
  test_support::ScratchDir dir;
  index_test::IndexDef def;
  def.uiKeyLen = 8;
  def.uiMaxKeys = kFull;
  def.uiHalfKeys = kFull / 2;
  ASSERT_EQ(h.Create(dir / "k.ntx", def), 0);
  for (uint32_t r = 1; r <= kFull; ++r) ASSERT_EQ(h.Append(("K" + std::to_string(r) + "      ").substr(0, 8)), 0);
  NtxInfo* order = h.Order(1);
  const uint32_t fileEnd = order->ulFileEnd;
  const uint32_t r = kFull + 1;
  h.SetRecord(r, "K5      ");
  h.Position(r);
  auto keys = [&] { return index_test::WalkForward(h.Area(), order, 100).size(); };

  OrderUpdate update;
  ASSERT_EQ(DtxLockForUpdate(h.Area(), order, &update), 0);
  ASSERT_EQ(DtxComputeNewKey(h.Area(), order, &update), 0);
  order->ulFileEnd = 0;  // no page can be added at the end
  EXPECT_NE(DtxCheckRoomForKey(h.Area(), order, 1, &update), 0);
  order->ulFileEnd = fileEnd;
  EXPECT_EQ(index_test::DescribeErrors(h.errors), "24/1216 arg 0\n");
  h.errors.clear();

  EXPECT_EQ(DtxCheckRoomForKey(h.Area(), order, 1, &update), 0);
  order->ulFileEnd = 0;  // the file stopped growing since the check
  EXPECT_NE(DtxChangeForRecord(h.Area(), order, r, 1, update), 0);
  order->ulFileEnd = fileEnd;
  EXPECT_EQ(index_test::DescribeErrors(h.errors), "24/1216 arg 0\n");
  h.errors.clear();
  EXPECT_EQ(keys(), kFull) << "the failed tree change changed the tree";
  EXPECT_EQ(order->ulFileEnd, fileEnd);

  EXPECT_EQ(DtxChangeForRecord(h.Area(), order, r, 1, update), 0);
  EXPECT_EQ(keys(), kFull + 1);
  EXPECT_GT(order->ulFileEnd, fileEnd);
}

}  // namespace
