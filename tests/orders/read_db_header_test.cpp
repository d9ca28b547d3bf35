// The driver's check of the table's version byte after the parent read the
// table header: both low bits set and none of 0x78, else 32/1113.
#include <gtest/gtest.h>

#include <vector>

#include "base/driver.h"
#include "frame/registration.h"
#include "abi/work_area.h"
#include "frame/overrides.h"
#include "orders/open_order.h"

namespace {

// Plain functions in a method table cannot capture the test's locals, so the case's byte goes in
// and the raised errors come out through these two variables.
uint8_t versionToRead = 0;
std::vector<ErrorInfo> raised;

// Succeeds whatever the byte, so a failing status in the test can only come from the driver's own
// check.
Status ParentReadHeader(WorkArea* area) {
  TableVersion(area) = versionToRead;
  return 0;
}
Status ParentNew(WorkArea*) { return 0; }
Status RecordError(WorkArea*, ErrorInfo* info, uint32_t) {
  raised.push_back(*info);
  return -1;
}

TEST(ReadDBHeader, VersionByteAcceptance) {
  // Filled before RDDINIT gets it, since the test later calls through this same table and must
  // reach the driver's check as well as ParentReadHeader.
  std::vector<MethodPtr> table(kMethodCount, nullptr);
  table[kSlotReadDBHeader] = AsMethod<kSlotReadDBHeader>(ParentReadHeader);
  table[kSlotNew] = AsMethod<kSlotNew>(ParentNew);
  table[kSlotError] = AsMethod<kSlotError>(RecordError);
  uint32_t size = sizeof(WorkArea);
  DriverDescription desc{};
  ASSERT_EQ(RDDINIT(kHostLevel, table.data(), &size, 12, &desc), 0);
  // Allocated only after RDDINIT, which takes size by address and may change it.
  std::vector<uint8_t> memory(size, 0);
  auto* area = reinterpret_cast<WorkArea*>(memory.data());
  area->uiSlot = 12;
  area->pMethods = table.data();
  ASSERT_EQ(DtxNew(area), 0);

  struct Case {
    uint8_t version;
    bool accepted;
  };
  // 0x8B has both low bits but also 0x08, which is in 0x78; 0x02 lacks only bit 0.
  for (const Case& c : {Case{0x03, true}, Case{0x83, true}, Case{0x07, true}, Case{0x87, true},
                        Case{0x8B, false}, Case{0x30, false}, Case{0x02, false}, Case{0xF5, false}}) {
    versionToRead = c.version;
    raised.clear();
    Status status = CallMethod<kSlotReadDBHeader>(area->pMethods, area);
    if (c.accepted) {
      EXPECT_EQ(status, 0) << int(c.version);
      EXPECT_TRUE(raised.empty()) << int(c.version);
    } else {
      EXPECT_EQ(status, -1) << int(c.version);
      ASSERT_EQ(raised.size(), 1u) << int(c.version);
      EXPECT_EQ(raised[0].uiGenCode, 32u);
      EXPECT_EQ(raised[0].uiSubCode, 1113u);
    }
  }
  uint32_t unloadable = 0;
  DtxExit(&unloadable);
}

}  // namespace
