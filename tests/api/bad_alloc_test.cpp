// Memory that runs out inside a call of the API reaches the caller as a
// quoril::Error of out of memory (general 31, subcode 1315, OS code 8), as
// the table driver reports it from its methods, and never as a
// std::bad_alloc. This program's operator new fails the allocation it is
// told to, once; each call of the table below is run with every allocation
// it makes failing in turn, until the call no longer fails.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

#include "api/index_check.h"
#include "api/index_report.h"
#include "tests/api/api_test_support.h"

namespace {

// Allocations until the one that fails (0: none fails).
uint64_t gAllocationsToFailure = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (gAllocationsToFailure != 0 && --gAllocationsToFailure == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;  // what the nothrow form is for: the caller does without
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using quoril::Table;
using quoril::Value;

constexpr uint32_t kGenOutOfMemory = 31;
constexpr uint32_t kSubOutOfMemory = 1315;
constexpr uint32_t kOsOutOfMemory = 8;
// More allocations than any call below makes.
constexpr uint64_t kMostAllocations = 2000;

struct Call {
  const char* what;
  std::function<void(Table&)> run;
};

class OutOfMemoryTest : public api_test::ApiTest {};

TEST_F(OutOfMemoryTest, EveryFailedAllocationIsAnErrorOfOutOfMemory) {
  auto t = CreatePeople();
  for (const char* name : {"Ann", "Bob"}) {
    t->Append();
    t->Put("NAME", Value::Text(name));
  }
  t->Commit();
  t->CreateIndex(PathOf("byname.ntx"), [] {
    quoril::IndexOptions o;
    o.key = "NAME";
    return o;
  }());
  // Calls whose allocations are the API's own (the driver's methods and
  // the runtime's expression compiler report theirs as a status).
  const std::string longText(40, 'x');
  const Value longKey = Value::Text(longText.substr(0, 20));
  const std::filesystem::path index = PathOf("byname.ntx");
  const Call calls[] = {
      {"Fields", [](Table& table) { (void)table.Fields(); }},
      {"MemoPath", [](Table& table) { (void)table.MemoPath(); }},
      {"Seek", [&](Table& table) { (void)table.Seek(longKey); }},
      {"InOrder", [](Table& table) {
         for (Table& record : table.InOrder()) (void)record.RecNo();
       }},
      {"Get", [](Table& table) {
         table.GoTo(1);
         (void)table.Get("NAME");
       }},
      {"Decimal", [](Table&) { (void)Value::Decimal("12.345678901234567"); }},
      {"CheckTable", [](Table& table) { (void)quoril::CheckTable(table); }},
      {"InspectIndexFile", [&](Table&) { (void)quoril::InspectIndexFile(index, true); }},
      {"CodePageNames", [](Table&) { (void)quoril::CodePageNames(); }},
      {"TextConverter", [&](Table&) {
         const quoril::TextConverter cp850("cp850");
         (void)cp850.ToUtf8(cp850.FromUtf8(longText));
       }},
  };

  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    uint32_t outOfMemory = 0;
    for (uint64_t n = 1; n <= kMostAllocations; ++n) {
      gAllocationsToFailure = n;
      try {
        call.run(*t);
      } catch (const quoril::Error& e) {
        gAllocationsToFailure = 0;
        if (e.GenCode() == kGenOutOfMemory) {
          ++outOfMemory;
          EXPECT_EQ(e.SubCode(), kSubOutOfMemory) << e.what();
          EXPECT_EQ(e.OsCode(), kOsOutOfMemory) << e.what();
        }
        continue;
      } catch (const std::bad_alloc&) {
        gAllocationsToFailure = 0;
        ADD_FAILURE() << "std::bad_alloc at allocation " << n;
        continue;
      }
      const bool failedNone = gAllocationsToFailure != 0;  // the call made fewer than n allocations
      gAllocationsToFailure = 0;
      if (failedNone) break;
    }
    EXPECT_GT(outOfMemory, 0u);
  }
  // The table is whole afterwards.
  t->ClearFilter();
  EXPECT_EQ(t->KeyCount(), 2u);
  EXPECT_TRUE(t->Seek(Value::Text("Ann")));
}

}  // namespace
