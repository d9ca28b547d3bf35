// Rebuilding a table's indexes through the API: Reindex, Pack and Zap
// build every index beside its file and rename it over. A rebuild that
// fails (a full disk) leaves every index file byte for byte and no
// temporary file, the indexes still open and current; one that succeeds
// keeps the indexes' numbers, the controlling one and its scopes. A shared
// table's index is rewritten in place under its write lock, an exclusive
// table's renamed over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>

#include "abi/host_services.h"
#include "api/quoril.h"
#include "tests/api/api_test_support.h"

namespace {

using quoril::IndexOptions;
using quoril::Value;
namespace fs = std::filesystem;

constexpr int kRecords = 60;

IndexOptions Key(const std::string& key) {
  IndexOptions options;
  options.key = key;
  return options;
}

std::string NameOf(int n) { return "name" + std::to_string(1000 + n); }

class IndexRebuildTest : public api_test::ApiTest {
 protected:
  // people.dbf with kRecords names and every fifth record deleted; two
  // indexes: byfirst.ntx (a one-byte key: one page, 2048 bytes) and
  // byname.ntx (four pages), both open, byname controlling.
  void SetUp() override {
    ApiTest::SetUp();
    table_ = CreatePeople();
    for (int n = 1; n <= kRecords; ++n) {
      table_->Append();
      table_->Put("NAME", Value::Text(NameOf(n)));
      table_->Commit();
      if (n % 5 == 0) table_->Delete();
    }
    table_->CreateIndex(PathOf("byfirst.ntx"), Key("LEFT(NAME,1)"));
    table_->CloseIndexes();
    table_->CreateIndex(PathOf("byname.ntx"), Key("NAME"));
    table_->CloseIndexes();
    table_->Close();
    ASSERT_EQ(fs::file_size(PathOf("byfirst.ntx")), 2u * kPageSize);
    ASSERT_EQ(fs::file_size(PathOf("byname.ntx")), 4u * kPageSize);
    OpenBoth();
  }

  void OpenBoth(bool shared = false) {
    quoril::OpenOptions options;
    options.shared = shared;
    table_ = runtime_.Open(PathOf("people.dbf"), options);
    table_->OpenIndex(PathOf("byfirst.ntx"));
    table_->OpenIndex(PathOf("byname.ntx"));
    table_->SetOrder(2);
  }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.insert(entry.path().filename().string());
    return names;
  }

  std::unique_ptr<quoril::Table> table_;
};

// Runs fn in a child process whose files may not grow past limit bytes.
int32_t WithFileLimit(uint64_t limit, const std::function<int32_t()>& fn) {
  return host_test::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return -1000;
    return fn();
  });
}

// What the child found after the failed call (kSound when all held).
enum Found : int32_t {
  kSound = 0,
  kNoError = 1,          // the call succeeded
  kOtherError = 2,       // an Error of another general code, or naming a temporary file
  kOrdersChanged = 3,    // the indexes open afterwards are not those of before
  kIndexUnusable = 4,    // a seek or an append through the old indexes failed
};

TEST_F(IndexRebuildTest, AFailedRebuildLeavesEveryIndexFileAsItWasAndNoTemporaryFile) {
  const struct {
    const char* call;
    uint64_t limit;  // the table's own rewrite fits, the second index's (or the first's) new file does not
    bool ordersKept;  // a failed Reindex leaves both indexes open and current
    std::function<void(quoril::Table&)> run;
  } cases[] = {
      {"Reindex", 3 * kPageSize, true, [](quoril::Table& t) { t.Reindex(); }},
      {"Reindex with progress", 3 * kPageSize, true,
       [](quoril::Table& t) { t.Reindex([](uint64_t) { return true; }, 7); }},
      {"Pack", 3 * kPageSize, false, [](quoril::Table& t) { t.Pack(); }},
      {"Zap", kPageSize + kPageSize / 2, false, [](quoril::Table& t) { t.Zap(); }},
  };
  const std::string byfirst = Bytes("byfirst.ntx"), byname = Bytes("byname.ntx");
  const std::set<std::string> names = Names();
  table_->Close();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const int32_t found = WithFileLimit(c.limit, [&]() -> int32_t {
      OpenBoth();
      try {
        c.run(*table_);
        return kNoError;
      } catch (const quoril::Error& e) {
        if (e.GenCode() != 24 || std::string(e.what()).find(".tmp") != std::string::npos) return kOtherError;
      }
      if (!c.ordersKept) return table_->IndexCount() == 0 ? kSound : kOrdersChanged;
      if (table_->IndexCount() != 2 || table_->Order() != 2 || table_->OrderInfo(1).file != PathOf("byfirst.ntx")) {
        return kOrdersChanged;
      }
      try {
        if (!table_->Seek(Value::Text(NameOf(7))) || table_->RecNo() != 7) return kIndexUnusable;
      } catch (const quoril::Error&) {
        return kIndexUnusable;
      }
      return kSound;
    });
    EXPECT_EQ(found, kSound) << "1: no error, 2: another error, 3: the indexes open changed, 4: unusable";
    EXPECT_TRUE(Bytes("byfirst.ntx") == byfirst) << "byfirst.ntx changed";
    EXPECT_TRUE(Bytes("byname.ntx") == byname) << "byname.ntx changed";
    EXPECT_EQ(Names(), names);
  }
}

TEST_F(IndexRebuildTest, ARebuildKeepsTheIndexesNumbersFocusAndScopes) {
  table_->SetScope(Value::Text(NameOf(10)), Value::Text(NameOf(19)));
  ASSERT_EQ(table_->KeyCount(), 10u);
  table_->Reindex();
  EXPECT_EQ(table_->Order(), 2u);
  EXPECT_EQ(table_->OrderInfo(1).file, PathOf("byfirst.ntx"));
  EXPECT_EQ(table_->OrderInfo(2).file, PathOf("byname.ntx"));
  EXPECT_EQ(table_->KeyCount(), 10u);
  EXPECT_EQ(table_->RecNo(), 10u);  // on the first key inside the scope
  EXPECT_EQ(Names(), (std::set<std::string>{"byfirst.ntx", "byname.ntx", "people.dbf", "people.dbt"}));

  const struct {
    const char* call;
    std::function<void(quoril::Table&)> run;
    uint32_t keys;
  } cases[] = {
      {"Pack", [](quoril::Table& t) { t.Pack(); }, kRecords - kRecords / 5},
      {"Zap", [](quoril::Table& t) { t.Zap(); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    table_->ClearScope();
    c.run(*table_);
    EXPECT_EQ(table_->Order(), 2u);
    EXPECT_EQ(table_->KeyCount(), c.keys);
    table_->SetOrder(1);
    EXPECT_EQ(table_->KeyCount(), c.keys);
    table_->SetOrder(2);
  }
  table_->Append();  // reaches both rebuilt indexes
  table_->Put("NAME", Value::Text("Abel"));
  table_->Commit();
  EXPECT_TRUE(table_->Seek(Value::Text("Abel")));
  table_->Close();
  OpenBoth();
  EXPECT_EQ(table_->KeyCount(), 1u);
  EXPECT_EQ(Names(), (std::set<std::string>{"byfirst.ntx", "byname.ntx", "people.dbf", "people.dbt"}));
}

TEST_F(IndexRebuildTest, TheProgressCallbacksExceptionEndsTheRebuildAndLeavesTheFiles) {
  const std::string byname = Bytes("byname.ntx");
  const std::set<std::string> names = Names();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    table_->Close();
    OpenBoth(shared);
    EXPECT_THROW(table_->Reindex([](uint64_t) -> bool { throw std::out_of_range("stop"); }, 1), std::out_of_range);
    EXPECT_TRUE(Bytes("byname.ntx") == byname);
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(table_->IndexCount(), 2u);
    EXPECT_EQ(table_->Order(), 2u);
  }
}

// A shared table's index stays the same file (other programs have it open),
// rewritten under its write lock with the change counter advanced; on an
// exclusive table an index open elsewhere is refused.
TEST_F(IndexRebuildTest, AnIndexAnotherProgramHasOpenIsRewrittenInPlaceOnlyWhenShared) {
  table_->Close();  // (a child forked while the table is open would hold its files too)
  const std::string path = PathOf("byname.ntx");
  const std::string before = Bytes("byname.ntx");
  struct stat old {};
  ASSERT_EQ(stat(path.c_str(), &old), 0);
  host_test::ChildProcess other([&] {
    return RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareDenyNone, nullptr, nullptr) >= 0 ? 0 : 1;
  });
  ASSERT_EQ(other.Result(), 0);

  table_ = runtime_.Open(PathOf("people.dbf"));
  table_->OpenIndex(PathOf("byfirst.ntx"));
  const quoril::Error e = api_test::Thrown([&] { table_->OpenIndex(path); });
  EXPECT_EQ(e.Kind(), quoril::ErrorKind::kInUse) << e.what();  // nor can an exclusive table open it
  table_->Close();

  OpenBoth(true);
  table_->SetScope(Value::Text(NameOf(10)), Value{});
  table_->Reindex();
  EXPECT_EQ(table_->Order(), 2u);
  EXPECT_EQ(table_->KeyCount(), static_cast<uint32_t>(kRecords - 9));
  const std::string after = Bytes("byname.ntx");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(static_cast<uint8_t>(after[2]), static_cast<uint8_t>(before[2] + 1));  // the change counter
  struct stat now {};
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, old.st_ino);
  EXPECT_EQ(Names(), (std::set<std::string>{"byfirst.ntx", "byname.ntx", "people.dbf", "people.dbt"}));
  other.Finish();
}

TEST_F(IndexRebuildTest, ASharedRebuildWaitsForNoLockAnotherProgramHolds) {
  table_->Close();
  const std::string before = Bytes("byname.ntx");
  host_test::ChildProcess other([&]() -> int32_t {
    quoril::OpenOptions shared;
    shared.shared = true;
    static std::unique_ptr<quoril::Table> holder;  // kept open until the child is released
    holder = runtime_.Open(PathOf("people.dbf"), shared);
    holder->OpenIndex(PathOf("byname.ntx"));
    return holder->LockIndex(1, true) ? 0 : 1;
  });
  ASSERT_EQ(other.Result(), 0);
  runtime_.SetLockTimeoutMs(100);
  OpenBoth(true);
  const quoril::Error e = api_test::Thrown([&] { table_->Reindex(); });
  EXPECT_EQ(e.Kind(), quoril::ErrorKind::kLocked) << e.what();
  EXPECT_TRUE(Bytes("byname.ntx") == before);
  EXPECT_EQ(table_->IndexCount(), 2u);
  EXPECT_EQ(Names(), (std::set<std::string>{"byfirst.ntx", "byname.ntx", "people.dbf", "people.dbt"}));
  other.Finish();
  table_->Reindex();
  EXPECT_EQ(table_->KeyCount(), static_cast<uint32_t>(kRecords));
}

}  // namespace
