// Memory the system refuses, one allocation at a time: whichever block of
// the runtime's or the driver's memory service (RtAlloc) a table open, an
// index creation or an index open is refused, the call throws "out of
// memory" (general 31, subcode 1315) and leaves nothing half done: the
// indexes that were open stay open, nothing leaks (the leak check at exit),
// and the same call succeeds once memory is there again.
#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "host/memory.h"
#include "tests/api/api_test_support.h"

using namespace quoril::host;

namespace {

using quoril::Error;
using quoril::Value;
using testing::HasSubstr;

constexpr int kRecords = 300;  // enough for the sorted build's tree of two levels

class OutOfMemoryTest : public api_test::ApiTest {
 protected:
  void TearDown() override { FailAllocationAt(0); }

  std::unique_ptr<quoril::Table> PeopleWithRecords() {
    auto t = CreatePeople();
    for (int i = 0; i < kRecords; ++i) {
      t->Append();
      t->Put("NAME", Value::Text("N" + std::to_string((i * 7919) % kRecords)));
    }
    t->Commit();
    return t;
  }

  std::string last_;  // what the last refused call threw

  // Runs call with its first, second, ... allocation refused until it runs
  // through with none refused. A refusal that the call did not absorb must
  // throw out of memory; restore (told whether the call failed) then checks
  // what the call left and puts things back for the next run. Returns the
  // calls that failed.
  int EachAllocationRefused(const std::function<void()>& call, const std::function<void(bool)>& restore) {
    int failed = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
      FailAllocationAt(n);
      bool threw = false;
      try {
        call();
      } catch (const Error& e) {
        threw = true;
        last_ = e.what();
        EXPECT_EQ(e.GenCode(), 31u) << e.what();
        EXPECT_EQ(e.SubCode(), 1315u) << e.what();
        EXPECT_THAT(e.what(), HasSubstr("out of memory"));
      }
      const bool reached = !AllocationFailurePending();
      FailAllocationAt(0);
      failed += threw ? 1 : 0;
      restore(threw);
      if (!reached || n > 100) return failed;
    }
  }
};

// A creation refused before its file is made leaves the indexes that were
// open as they were; one refused while the API opens them again after the
// new file took its name closes the table and says so, so that no change
// can miss an index (the API's rule for every failed reopen).
TEST_F(OutOfMemoryTest, AnIndexCreationFailsWholeAndSucceedsAfter) {
  auto t = PeopleWithRecords();
  quoril::IndexOptions byName;
  byName.key = "NAME";
  t->CreateIndex(PathOf("first.ntx"), byName);
  uint32_t before = 0;
  const int failed = EachAllocationRefused(
      [&] {
        before = t->IndexCount();
        t->CreateIndex(PathOf("byname.ntx"), byName);
      },
      [&](bool threw) {
        if (threw && last_.find("the table was closed") != std::string::npos) {
          t = runtime_.Open(PathOf("people.dbf"));
          t->OpenIndex(PathOf("first.ntx"));
        } else if (threw) {
          EXPECT_EQ(t->IndexCount(), before);
        }
        t->CreateIndex(PathOf("byname.ntx"), byName);
        t->GoTop();
        EXPECT_EQ(t->Get("NAME").text, "N0");
      });
  // The creation's order, its header, the sort's context and the tree
  // writer's plan, entry and write-behind buffer; the reopen's orders.
  EXPECT_GE(failed, 6);
}

TEST_F(OutOfMemoryTest, AnIndexOpenFailsAndKeepsTheOpenIndexes) {
  auto t = PeopleWithRecords();
  quoril::IndexOptions byName;
  byName.key = "NAME";
  t->CreateIndex(PathOf("other.ntx"), byName);
  t->CreateIndex(PathOf("byname.ntx"), byName);
  t->CloseIndexes();
  t->OpenIndex(PathOf("byname.ntx"));
  const int failed = EachAllocationRefused(
      [&] { t->OpenIndex(PathOf("other.ntx")); },
      [&](bool threw) {
        EXPECT_EQ(t->IndexCount(), threw ? 1u : 2u);  // a failed open added none
        t->CloseIndexes();
        t->OpenIndex(PathOf("byname.ntx"));
      });
  EXPECT_GE(failed, 1);  // the order itself; the memo of checked pages does without
}

// A table open: the slot's copy of the method table at registration and the
// work area. Registration has no area to raise on: its refusal is the
// runtime's "no work area could be made", with nothing registered.
TEST_F(OutOfMemoryTest, ATableOpenFailsAndSucceedsAfter) {
  PeopleWithRecords();
  int registrationRefused = 0;
  const int failed = EachAllocationRefused(
      [&] {
        try {
          runtime_.Open(PathOf("people.dbf"));
        } catch (const Error& e) {
          if (std::string(e.what()).find("no work area could be made") == std::string::npos) throw;
          ++registrationRefused;
        }
      },
      [&](bool) { EXPECT_EQ(runtime_.Open(PathOf("people.dbf"))->RecCount(), static_cast<uint32_t>(kRecords)); });
  EXPECT_EQ(registrationRefused, 1);
  EXPECT_GE(failed, 1);  // the work area
}

}  // namespace
