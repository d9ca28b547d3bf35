// Registration per slot, exit counting, the thin overrides and DtxRaise,
// against a parent table whose methods record their calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/driver.h"
#include "frame/overrides.h"
#include "frame/registration.h"
#include "base/slot_state.h"
#include "abi/work_area.h"
#include "abi/host_services.h"
#include "base/ntx_info.h"
#include "orders/order_list_ops.h"

namespace {

// What the fake parent saw and how it answers.
struct ParentLog {
  // The parent methods add their names here in call order, except ParentError, which fills
  // lastError instead. Tests compare the whole list, so an extra, missing or misplaced call fails.
  std::vector<std::string> calls;
  Status newStatus = 0;
  Status structSizeStatus = 0;
  Status goColdStatus = 0;
  uint32_t lastErrorArg = 0;
  ErrorInfo lastError{};
  Status errorAnswer = -1;
};
// A global, because the methods in a table are plain functions with no place for a context
// pointer. SetUp replaces it, so answers set by one test do not reach the next.
ParentLog log;

Status ParentNew(WorkArea*) { log.calls.push_back("New"); return log.newStatus; }
// The 7 is unlike the other statuses in play, so the close test can tell the parent's answer from
// the failed commit's.
Status ParentClose(WorkArea*) { log.calls.push_back("Close"); return 7; }
Status ParentRelease(WorkArea*) { log.calls.push_back("Release"); return 0; }
Status ParentGoCold(WorkArea*) { log.calls.push_back("GoCold"); return log.goColdStatus; }
Status ParentInfo(WorkArea*, uint32_t code, void*) {
  log.calls.push_back("Info " + std::to_string(code));
  return 5;
}
Status ParentStructSize(WorkArea*, uint32_t* size) {
  log.calls.push_back("StructSize");
  // On failure *size stays untouched, which lets the StructSize test check that the override
  // leaves it alone too.
  if (log.structSizeStatus == 0) *size = 400;
  return log.structSizeStatus;
}
Status ParentError(WorkArea*, ErrorInfo* info, uint32_t arg) {
  // Copied, so that the test can look at the description after DtxRaise has returned.
  log.lastError = *info;
  log.lastErrorArg = arg;
  return log.errorAnswer;
}

std::vector<MethodPtr> ParentTable() {
  // Slots without a fake stay null. A test that reaches the parent through another slot must fill
  // it here first.
  std::vector<MethodPtr> t(kMethodCount, nullptr);
  t[kSlotNew] = AsMethod<kSlotNew>(ParentNew);
  t[kSlotClose] = AsMethod<kSlotClose>(ParentClose);
  t[kSlotRelease] = AsMethod<kSlotRelease>(ParentRelease);
  t[kSlotGoCold] = AsMethod<kSlotGoCold>(ParentGoCold);
  t[kSlotInfo] = AsMethod<kSlotInfo>(ParentInfo);
  t[kSlotStructSize] = AsMethod<kSlotStructSize>(ParentStructSize);
  t[kSlotError] = AsMethod<kSlotError>(ParentError);
  return t;
}

// One registered slot with one area, as the host sets it up.
struct Registered {
  std::vector<MethodPtr> table = ParentTable();
  // Taken before the constructor body runs, because RDDINIT overwrites entries of table. It must
  // stay declared after table, since members are initialized in declaration order.
  std::vector<MethodPtr> original = table;
  // Goes in as the bare area size; RDDINIT raises it by the room for the order list.
  uint32_t size = sizeof(WorkArea);
  std::vector<uint8_t> memory;
  WorkArea* area = nullptr;

  explicit Registered(uint32_t slot) {
    DriverDescription desc{};
    // EXPECT rather than ASSERT: googletest's fatal assertions return from the function and do not
    // compile in a constructor.
    EXPECT_EQ(RDDINIT(kHostLevel, table.data(), &size, slot, &desc), 0);
    // Allocated after RDDINIT, when size includes the order list; allocated earlier, the list
    // would lie past the end. The zeros make fAreaReady start at 0.
    memory.assign(size, 0);
    area = reinterpret_cast<WorkArea*>(memory.data());
    area->uiSlot = slot;
    // area and pMethods point into this object's own vectors, so a copy of a Registered would
    // still refer to the one it was made from.
    area->pMethods = table.data();
  }
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { log = ParentLog{}; }
  // The registration count outlives a test, so exits are made until it is zero. The test's
  // Registered objects are already destroyed by now, so an exit must not touch their areas or
  // tables.
  void TearDown() override {
    uint32_t flag = 0;
    while (DtxInitCount() > 0) DtxExit(&flag);
  }
};

TEST_F(FrameTest, OldHostGetsTheDescriptionOnly) {
  std::vector<MethodPtr> table = ParentTable();
  std::vector<MethodPtr> before = table;
  uint32_t size = 100;
  DriverDescription desc{};
  // A marker in a field the description does not fill: it must come back unchanged.
  desc.aWords3[0] = 0xAAAA;
  // One level below the required one: the call is refused, yet the description is filled in.
  EXPECT_EQ(RDDINIT(kHostLevel - 1, table.data(), &size, 3, &desc), -1);
  EXPECT_STREQ(desc.szName, "QUORIL");
  EXPECT_EQ(desc.uiVersion, 1115u);
  EXPECT_EQ(desc.uiKind, 21u);
  EXPECT_EQ(desc.uiFlags, 1u);
  EXPECT_STREQ(desc.szLibrary, "QUORIL.RDD");
  EXPECT_EQ(desc.aWords3[0], 0xAAAAu);
  EXPECT_EQ(DtxInitCount(), 0u);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(table, before);
}

TEST_F(FrameTest, RegistrationCopiesParentOverlaysOwnAndReservesOrderList) {
  Registered r(5);
  EXPECT_EQ(DtxInitCount(), 1u);
  EXPECT_EQ(r.size, sizeof(WorkArea) + sizeof(OrderList));
  const MethodPtr* super = SuperTable(r.area);
  // Compared with the table from before registration, since r.table now holds the overrides.
  for (uint32_t s = 0; s < kMethodCount; ++s) EXPECT_EQ(super[s], r.original[s]) << s;
  EXPECT_EQ(r.table[kSlotSysName], AsMethod<kSlotSysName>(DtxSysName));
  EXPECT_EQ(r.table[kSlotClose], AsMethod<kSlotClose>(DtxClose));
  EXPECT_EQ(r.table[kSlotError], r.original[kSlotError]);  // not overridden: kept

  // Goes through the area's table as a host would, which shows that the overlaid New runs: the
  // parent's New never sets fAreaReady.
  EXPECT_EQ(CallMethod<kSlotNew>(r.area->pMethods, r.area), 0);
  EXPECT_EQ(r.area->fAreaReady, 1u);
  // The order list lies in the same block, directly behind the WorkArea.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(AreaOrderList(r.area)),
            r.memory.data() + sizeof(WorkArea));
  EXPECT_EQ(AreaOrderList(r.area)->uiCount, 0u);
}

TEST_F(FrameTest, EveryAreaOfASlotFindsItsOwnOrderListAfterAnyNumberOfNews) {
  Registered r(8);
  std::vector<uint8_t> second(r.size, 0);
  auto* other = reinterpret_cast<WorkArea*>(second.data());
  // Set up by hand, because a second Registered would register the slot again.
  other->uiSlot = 8;
  other->pMethods = r.table.data();
  // The repeated areas matter: if every New pushed the list's place further along, the later
  // lookups would miss the end of the WorkArea.
  for (WorkArea* area : {r.area, r.area, other, r.area}) ASSERT_EQ(DtxNew(area), 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(AreaOrderList(r.area)), r.memory.data() + sizeof(WorkArea));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(AreaOrderList(other)), second.data() + sizeof(WorkArea));
}

TEST_F(FrameTest, SlotNumberOutsideTheSlotArraysRegistersNothing) {
  std::vector<MethodPtr> table = ParentTable();
  const std::vector<MethodPtr> before = table;
  uint32_t size = 100;
  DriverDescription desc{};
  // Slots count from 0, so kSlotCount is the first number past the end.
  EXPECT_EQ(RDDINIT(kHostLevel, table.data(), &size, kSlotCount, &desc), -1);
  EXPECT_EQ(DtxInitCount(), 0u);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(table, before);
}

TEST_F(FrameTest, FailedParentNewLeavesAreaNotReady) {
  Registered r(6);
  log.newStatus = 9;
  EXPECT_EQ(DtxNew(r.area), 9);
  EXPECT_EQ(r.area->fAreaReady, 0u);
}

TEST_F(FrameTest, ExitCountsRegistrationsAndFreesOnTheLast) {
  Registered a(1);
  Registered b(2);
  // Neither 0 nor 1, so both answers of DtxExit are seen to be written.
  uint32_t flag = 7;
  EXPECT_EQ(DtxExit(&flag), 0);
  EXPECT_EQ(flag, 0u);
  // One registration is left, so the copies of both slots must survive the first exit.
  EXPECT_NE(SlotState().aSuperTables[1], nullptr);
  EXPECT_NE(SlotState().aSuperTables[2], nullptr);
  EXPECT_EQ(DtxExit(&flag), 0);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(SlotState().aSuperTables[1], nullptr);
  EXPECT_EQ(SlotState().aSuperTables[2], nullptr);
}

TEST_F(FrameTest, ReleaseKeepsSlotZeroCopyUntilLastExit) {
  Registered zero(0);
  Registered four(4);
  ASSERT_EQ(DtxNew(zero.area), 0);
  ASSERT_EQ(DtxNew(four.area), 0);
  EXPECT_EQ(DtxRelease(zero.area), 0);
  EXPECT_EQ(DtxRelease(four.area), 0);
  EXPECT_NE(SlotState().aSuperTables[0], nullptr);
  EXPECT_EQ(SlotState().aSuperTables[4], nullptr);
  uint32_t flag = 0;
  DtxExit(&flag);
  DtxExit(&flag);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(SlotState().aSuperTables[0], nullptr);
}

// Slot 0 registered again after its release keeps one copy: the new one
// (the sanitizer's leak check sees the old one freed).
TEST_F(FrameTest, ARegistrationAgainReplacesTheSlotsCopy) {
  Registered first(0);
  ASSERT_EQ(DtxNew(first.area), 0);
  EXPECT_EQ(DtxRelease(first.area), 0);
  // No exit came between, so slot 0 still holds the first copy when RDDINIT runs again, and the
  // count is now 2.
  Registered again(0);
  EXPECT_NE(SlotState().aSuperTables[0], nullptr);
  EXPECT_EQ(SlotState().aSuperTables[0][0], again.original[0]);
}

TEST_F(FrameTest, InfoAnswersOwnCodesAndPassesTheRest) {
  Registered r(7);
  uint32_t words[2] = {0, 0};
  EXPECT_EQ(DtxInfo(r.area, kInfoInterface, words), 0);
  EXPECT_EQ(words[0], 996u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(DtxInfo(nullptr, kInfoInterface, words), 0);
  char text[8] = {};
  EXPECT_EQ(DtxInfo(nullptr, kInfoMemoExt, text), 0);
  EXPECT_STREQ(text, ".DBT");
  // None of the three calls so far reached the parent, not even the one with a real area.
  EXPECT_TRUE(log.calls.empty());
  // With an area the memo extension is the parent's to answer, hence its 5; the built-in ".DBT" is
  // for calls without one.
  EXPECT_EQ(DtxInfo(r.area, kInfoMemoExt, text), 5);
  EXPECT_EQ(DtxInfo(r.area, 12, text), 5);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Info 37", "Info 12"}));
  EXPECT_EQ(DtxInfo(nullptr, 12, text), -1);  // no area: no parent to ask
}

TEST_F(FrameTest, StructSizeAddsOrderListOnlyWhenParentSucceeds) {
  Registered r(8);
  // A start value that shows whether size was written: success replaces it with 400 plus the list,
  // failure must leave 11.
  uint32_t size = 11;
  EXPECT_EQ(DtxStructSize(r.area, &size), 0);
  EXPECT_EQ(size, 400 + sizeof(OrderList));
  log.structSizeStatus = 3;
  size = 11;
  EXPECT_EQ(DtxStructSize(r.area, &size), 3);
  EXPECT_EQ(size, 11u);
}

TEST_F(FrameTest, SysNameWritesNameWithTerminator) {
  char buffer[16];
  // The filler shows how far the call writes: six letters and the terminator take bytes 0 to 6, so
  // byte 7 must still be 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(DtxSysName(nullptr, buffer), 0);
  EXPECT_EQ(std::memcmp(buffer, "QUORIL\0", 7), 0);
  EXPECT_EQ(buffer[7], 'x');
}

TEST_F(FrameTest, CloseCallsParentCloseAfterFailedOrderClose) {
  Registered r(9);
  ASSERT_EQ(DtxNew(r.area), 0);
  // An order is listed; the commit of the record fails, so nothing is closed.
  OrderList* list = AreaOrderList(r.area);
  list->uiCount = 1;
  list->uiFocus = 1;
  // The test does not free this; taking the orders apart during the close does.
  auto* order = static_cast<NtxInfo*>(RtAlloc(sizeof(NtxInfo)));
  order->hFile = -1;
  list->apOrders[0] = order;
  // The commit fails with 4 and the parent's close answers 7. DtxClose must return the first
  // failure, 4, and still make the second call.
  log.goColdStatus = 4;
  // The close reports the failed commit, and the parent closes the table.
  EXPECT_EQ(DtxClose(r.area), 4);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"New", "GoCold", "Close"}));
  // The orders are taken apart all the same: nothing stays open or leaks.
  EXPECT_EQ(list->uiCount, 0u);
  EXPECT_EQ(list->uiFocus, 0u);
}

TEST_F(FrameTest, OrderListDeleteWithoutOrdersDoesNothing) {
  Registered r(10);
  ASSERT_EQ(DtxNew(r.area), 0);
  OrderInfo info{};
  EXPECT_EQ(DtxOrderListDelete(r.area, &info), 0);
  // With an empty list not even the commit (GoCold) is asked for.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"New"}));
}

TEST_F(FrameTest, RaiseSendsACopyWithErrorSeverity) {
  Registered r(11);
  ErrorInfo error{};
  error.uiGenCode = 41;
  error.uiSubCode = 1131;
  error.fCanRetry = 1;
  // Differs from the default -1, so the result below must come from the parent.
  log.errorAnswer = 1;
  EXPECT_EQ(DtxRaise(r.area, error, 1), 1);
  EXPECT_EQ(log.lastError.uiGenCode, 41u);
  EXPECT_EQ(log.lastError.uiSubCode, 1131u);
  EXPECT_EQ(log.lastError.fCanRetry, 1u);
  // The caller left the severity at 0; DtxRaise puts 2 into its copy.
  EXPECT_EQ(log.lastError.uiSeverity, 2u);
  EXPECT_EQ(log.lastErrorArg, 1u);
  EXPECT_EQ(error.uiSeverity, 0u);  // the caller's description is left as it was
}

TEST_F(FrameTest, LibraryEntryPoints) {
  for (uint32_t reason = 0; reason <= 3; ++reason) EXPECT_EQ(DtxLibMain(nullptr, reason, nullptr), 1);
  // The first value past the accepted reasons 0 to 3 is answered with 0.
  EXPECT_EQ(DtxLibMain(nullptr, 4, nullptr), 0);
  EXPECT_EQ(WEP(0), 1);
}

}  // namespace
