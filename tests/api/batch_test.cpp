// quoril::Batch: appends and changes in a batch, with an index open, give
// the table and index files that the same calls give without one; a batch
// left unfinished writes too, and its failure reaches the table's next call;
// a shared table refuses a batch.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "tests/api/api_test_support.h"

namespace {

constexpr uint32_t kRecords = 3000;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string NameOf(uint32_t k) { return "N" + std::to_string((k * 7919) % 1000); }

class BatchApiTest : public api_test::ApiTest {
 protected:
  // Appends kRecords records, renames some and deletes one, with an index
  // on NAME open, in a batch or not, then closes the table.
  void Load(const std::string& table, const std::string& index, bool batched) {
    auto t = runtime_.Create(PathOf(table), {{"NAME", 'C', 400, 0}, {"AMOUNT", 'N', 10, 2}});
    quoril::IndexOptions byName;
    byName.key = "UPPER(NAME)";
    t->CreateIndex(PathOf(index), byName);
    std::optional<quoril::Batch> batch;
    if (batched) batch.emplace(*t);
    for (uint32_t k = 1; k <= kRecords; ++k) {
      t->Append();
      t->Put("NAME", quoril::Value::Text(NameOf(k)));
      t->Put("AMOUNT", quoril::Value::Number(k));
    }
    for (uint32_t k = 5; k <= kRecords; k += 97) {
      t->GoTo(k);
      t->Put("NAME", quoril::Value::Text("renamed"));
      t->Commit();
    }
    t->GoTo(11);
    t->Delete();
    if (batch) batch->Finish();
    t->Close();
  }
};

TEST_F(BatchApiTest, WritesWhatTheSameCallsWriteWithoutIt) {
  Load("plain.dbf", "plain.ntx", false);
  Load("batched.dbf", "batched.ntx", true);
  EXPECT_EQ(Bytes(PathOf("plain.dbf")), Bytes(PathOf("batched.dbf")));
  EXPECT_EQ(Bytes(PathOf("plain.ntx")), Bytes(PathOf("batched.ntx")));
  auto t = runtime_.Open(PathOf("batched.dbf"));
  t->OpenIndex(PathOf("batched.ntx"));
  EXPECT_TRUE(t->Seek(quoril::Value::Text("RENAMED")));
  EXPECT_EQ(t->RecNo(), 5u);
}

TEST_F(BatchApiTest, AnUnfinishedBatchWritesToo) {
  {
    auto t = CreatePeople();
    {
      quoril::Batch batch(*t);
      t->Append();
      t->Put("NAME", quoril::Value::Text("kept"));
    }
    t->Close();
  }
  auto t = runtime_.Open(PathOf("people.dbf"));
  EXPECT_EQ(t->RecCount(), 1u);
  EXPECT_EQ(t->Get("NAME").text.substr(0, 4), "kept");
}

TEST_F(BatchApiTest, ASharedTableRefusesABatch) {
  CreatePeople()->Close();
  quoril::OpenOptions shared;
  shared.shared = true;
  auto t = runtime_.Open(PathOf("people.dbf"), shared);
  const quoril::Error e = api_test::Thrown([&] { quoril::Batch batch(*t); });
  EXPECT_EQ(e.GenCode(), 37u);
}

// The held records cannot be written (a file size limit): Finish throws,
// or, for a batch destroyed unfinished, the table's next call does.
TEST_F(BatchApiTest, AFailedWriteIsThrownByFinishOrTheNextCall) {
  CreatePeople()->Close();
  const uint64_t limit = std::filesystem::file_size(PathOf("people.dbf")) + 2000;
  for (const bool fFinish : {true, false}) {
    const int32_t verdict = host_test::RunInChild([&]() -> int32_t {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 10;
      quoril::Runtime runtime;
      auto t = runtime.Open(PathOf("people.dbf"));
      std::optional<quoril::Batch> batch(std::in_place, *t);
      for (int k = 0; k < 100; ++k) {
        t->Append();
        t->Put("NAME", quoril::Value::Text("row"));
      }
      try {
        if (fFinish) {
          batch->Finish();
        } else {
          batch.reset();
          t->GoTop();
        }
      } catch (const quoril::Error& e) {
        return e.GenCode() == 24 && t->RecCount() == 0 ? 0 : 12;
      }
      return 11;
    });
    EXPECT_EQ(verdict, 0) << (fFinish ? "Finish" : "the next call");
  }
}

// A process killed inside a batch: the table opens strict with the records
// it held before the batch, whatever the batch had written.
TEST_F(BatchApiTest, AKillInsideABatchLeavesASoundTable) {
  Load("killed.dbf", "killed.ntx", false);
  const int32_t verdict = host_test::RunInChild([&]() -> int32_t {
    quoril::Runtime runtime;
    auto t = runtime.Open(PathOf("killed.dbf"));
    quoril::Batch batch(*t);
    for (uint32_t k = 1; k <= kRecords; ++k) {
      t->Append();
      t->Put("NAME", quoril::Value::Text("late"));
    }
    _exit(0);  // dies: no destructor, no Finish, no Close
  });
  EXPECT_EQ(verdict, host_test::ChildProcess::kDied);
  auto t = runtime_.Open(PathOf("killed.dbf"));
  EXPECT_EQ(t->RecCount(), kRecords);
  t->GoTo(kRecords);
  EXPECT_EQ(t->Get("AMOUNT").number, kRecords);
}

}  // namespace
