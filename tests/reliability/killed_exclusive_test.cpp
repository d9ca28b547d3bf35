// A writer of an exclusive table and index killed before it flushed: the
// records it committed are in the file past the header's count, and the
// index holds some of its changes (the pages the cache wrote back early)
// under an old header. The check names what the kill left; the repair takes
// the committed records in and the rebuild makes the index hold them: no
// committed record is lost. Also after a kill in the middle of the index's
// flush (a file size limit stops it half-way).
#include <signal.h>
#include <sys/resource.h>

#include <set>

#include "api/index_check.h"
#include "tests/api/api_test_support.h"

namespace {

constexpr uint32_t kBefore = 50;    // records flushed before the writer starts
constexpr uint32_t kAppended = 400;  // records the killed writer commits
constexpr uint32_t kChanged = 30;    // records it gives a new name

std::string NameOf(const std::string& who, uint32_t n) { return who + std::to_string(n); }

// What the killed writer commits: kAppended new records, then kChanged
// records renamed.
void CommitTheWritersChanges(quoril::Table& t) {
  for (uint32_t n = 1; n <= kAppended; ++n) {
    t.Append();
    t.Put("NAME", quoril::Value::Text(NameOf("NEW", n)));
    t.Commit();
  }
  for (uint32_t n = 1; n <= kChanged; ++n) {
    t.GoTo(n);
    t.Put("NAME", quoril::Value::Text(NameOf("CHG", n)));
    t.Commit();
  }
}

class KilledExclusiveTest : public api_test::ApiTest {
 protected:
  std::string Table() const { return PathOf("people.dbf"); }
  std::string Index() const { return PathOf("byname.ntx"); }

  void Build() {
    auto t = runtime_.Create(Table(), {{"NAME", 'C', 10, 0}});
    for (uint32_t n = 1; n <= kBefore; ++n) {
      t->Append();
      t->Put("NAME", quoril::Value::Text(NameOf("OLD", n)));
    }
    quoril::IndexOptions byName;
    byName.key = "NAME";
    t->CreateIndex(Index(), byName);
    t->Close();
  }

  // The writer: commits its changes, then dies without a flush or a close.
  void KillAWriter() {
    const int32_t result = host_test::RunInChild([&]() -> int32_t {
      quoril::Runtime runtime;
      auto t = runtime.Open(Table());
      t->OpenIndex(Index());
      CommitTheWritersChanges(*t);
      raise(SIGKILL);
      return 0;
    });
    ASSERT_EQ(result, host_test::ChildProcess::kDied);
  }

  // What the check finds, kind by kind, table and index.
  std::set<std::string> Findings() {
    quoril::OpenOptions readOnly;
    readOnly.readOnly = true;
    readOnly.lenient = true;
    auto t = runtime_.Open(Table(), readOnly);
    std::set<std::string> kinds;
    for (const auto& [kind, n] : quoril::CheckTable(*t).counts) kinds.insert("table " + kind);
    for (const auto& [kind, n] : quoril::CheckIndex(*t, Index()).counts) kinds.insert("index " + kind);
    return kinds;
  }

  // What check --repair does: the table, then the index rebuilt.
  void Repair() {
    quoril::OpenOptions lenient;
    lenient.lenient = true;
    auto t = runtime_.Open(Table(), lenient);
    for (const quoril::TableRepair& r : quoril::RepairTable(*t, quoril::CheckTable(*t))) {
      EXPECT_TRUE(r.repaired) << r.kind << ": " << r.words;
    }
    t->OpenIndex(Index());
    t->Reindex();
    t->Close();
  }

  // Every committed record is in the table and, under its name, in the index.
  void ExpectEveryCommittedRecord() {
    auto t = runtime_.Open(Table());
    t->OpenIndex(Index());
    std::set<std::string> indexed;
    for (quoril::Table& record : t->InOrder()) {
      std::string name = record.Get("NAME").text;
      indexed.insert(name.substr(0, name.find(' ')));
    }
    EXPECT_EQ(t->RecCount(), kBefore + kAppended);
    EXPECT_EQ(indexed.size(), kBefore + kAppended);
    for (uint32_t n = 1; n <= kBefore; ++n) {
      EXPECT_EQ(indexed.count(NameOf(n <= kChanged ? "CHG" : "OLD", n)), 1u) << n;
    }
    for (uint32_t n = 1; n <= kAppended; ++n) EXPECT_EQ(indexed.count(NameOf("NEW", n)), 1u) << n;
    t->Close();
    EXPECT_TRUE(Findings().empty());
  }
};

TEST_F(KilledExclusiveTest, TheRepairKeepsEveryCommittedRecord) {
  Build();
  KillAWriter();
  const std::set<std::string> found = Findings();
  EXPECT_EQ(found.count("table RecordCount"), 1u) << "the count was never flushed";
  EXPECT_FALSE(found.size() == 1) << "the index misses the writer's changes";
  Repair();
  ExpectEveryCommittedRecord();
}

// The kill comes while the close writes the index: a file size limit stops
// its flush half-way, then the process dies.
TEST_F(KilledExclusiveTest, AKillInTheIndexFlushLosesNoCommittedRecord) {
  Build();
  const uint64_t indexSize = std::filesystem::file_size(Index());
  const int32_t result = host_test::RunInChild([&]() -> int32_t {
    signal(SIGXFSZ, SIG_IGN);
    quoril::Runtime runtime;
    auto t = runtime.Open(Table());
    t->OpenIndex(Index());
    CommitTheWritersChanges(*t);
    // The table's file may still grow by its count; the index's pages not.
    const rlimit limit{indexSize + 2048, indexSize + 2048};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      t->Flush();
    } catch (const quoril::Error&) {
      // Expected: the index could not be written whole.
    }
    raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(result, host_test::ChildProcess::kDied);
  EXPECT_FALSE(Findings().empty());
  Repair();
  ExpectEveryCommittedRecord();
}

}  // namespace
