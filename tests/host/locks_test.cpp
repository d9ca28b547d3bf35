// Tests of the host's byte-range locks and its exclusive index lock
// (host/locks.cpp), with the holders in other processes or other handles.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/internal.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace {

using host_test::ChildProcess;

constexpr uint32_t kSharedRW = kOpenReadWrite | kShareDenyNone;
constexpr unsigned kHangGuardSeconds = 60;  // a lock call that waits ends the run
constexpr uint64_t kIndexExclLockByte = 1000000000;
// The share-mode range of host/share_modes.h, which no caller may lock.
constexpr uint64_t kShareRangeByte = 0x1'0000'0000;

struct Range {
  const char* szWhat;
  uint64_t ulOffset;
  uint64_t ulLength;
};
constexpr Range kRanges[] = {
    {"last byte below 4 GiB", 0xFFFFFFFF, 1},
    {"index writer range", 0xFFFFF3FA, 1025},
    {"above 4 GiB", 0x1'2345'6780, 8},
};

class LocksTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_ / "data.ntx";
    const int32_t h = RtOpen(path_.c_str(), nullptr, kOpenCreate, nullptr, nullptr);
    ASSERT_GE(h, 0);
    RtClose(h);
    alarm(kHangGuardSeconds);
  }
  void TearDown() override { alarm(0); }

  int32_t OpenShared() const { return RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr); }

  // A child that opens its own handle and locks the range; reports 1 when held.
  int32_t LockInChild(uint64_t ulOffset, uint64_t ulLength) const {
    const int32_t h = OpenShared();
    return h >= 0 && RtLockRegion(h, ulOffset, ulLength) ? 1 : 0;
  }

  test_support::ScratchDir dir_;
  std::string path_;
};

// The range, its first and last byte are refused with 32; the neighbours are free.
void ExpectHeldElsewhere(int32_t h, const Range& range) {
  const uint64_t ulLast = range.ulOffset + range.ulLength - 1;
  for (const uint64_t ulStart : {range.ulOffset, ulLast}) {
    SetLastOsError(kOsNone);
    EXPECT_EQ(RtLockRegion(h, ulStart, ulStart == range.ulOffset ? range.ulLength : 1), 0);
    EXPECT_EQ(RtOsError(), kOsSharingViolation);
  }
  EXPECT_NE(RtLockRegion(h, range.ulOffset - 1, 1), 0);
  EXPECT_NE(RtUnlockRegion(h, range.ulOffset - 1, 1), 0);
  if (ulLast + 1 == kShareRangeByte) return;  // the byte after 0xFFFFFFFF is the host's
  EXPECT_NE(RtLockRegion(h, ulLast + 1, 1), 0);
  EXPECT_NE(RtUnlockRegion(h, ulLast + 1, 1), 0);
}

TEST_F(LocksTest, RangesConflictAcrossProcesses) {
  const int32_t h = OpenShared();
  ASSERT_GE(h, 0);
  for (const Range& range : kRanges) {
    SCOPED_TRACE(range.szWhat);
    ChildProcess holder([&] { return LockInChild(range.ulOffset, range.ulLength); });
    ASSERT_EQ(holder.Result(), 1);
    ExpectHeldElsewhere(h, range);
    holder.Finish();  // the holder's exit releases its locks
    EXPECT_NE(RtLockRegion(h, range.ulOffset, range.ulLength), 0);
    EXPECT_NE(RtUnlockRegion(h, range.ulOffset, range.ulLength), 0);
  }
  RtClose(h);
}

TEST_F(LocksTest, RangesConflictAcrossHandlesOfOneProcess) {
  const int32_t hA = OpenShared();
  const int32_t hB = OpenShared();
  ASSERT_GE(hA, 0);
  ASSERT_GE(hB, 0);
  for (const Range& range : kRanges) {
    SCOPED_TRACE(range.szWhat);
    ASSERT_NE(RtLockRegion(hA, range.ulOffset, range.ulLength), 0);
    ExpectHeldElsewhere(hB, range);
    EXPECT_NE(RtUnlockRegion(hA, range.ulOffset, range.ulLength), 0);
    EXPECT_NE(RtLockRegion(hB, range.ulOffset, range.ulLength), 0);
    EXPECT_EQ(RtLockRegion(hA, range.ulOffset, range.ulLength), 0);
    EXPECT_NE(RtUnlockRegion(hB, range.ulOffset, range.ulLength), 0);
  }
  // Closing a handle releases its locks, and only its own.
  ASSERT_NE(RtLockRegion(hA, 0xFFFFFFFF, 1), 0);
  ASSERT_NE(RtLockRegion(hB, 0xFFFFFFFE, 1), 0);
  RtClose(hB);
  EXPECT_NE(RtLockRegion(hA, 0xFFFFFFFE, 1), 0);
  const int32_t hC = OpenShared();
  EXPECT_EQ(RtLockRegion(hC, 0xFFFFFFFF, 1), 0);
  RtClose(hC);
  RtClose(hA);
}

TEST_F(LocksTest, UnlockThenRelockAndUnlockOfWhatIsNotHeld) {
  const int32_t h = OpenShared();
  ASSERT_GE(h, 0);
  EXPECT_NE(RtUnlockRegion(h, 0xFFFFF7FC, 1), 0);  // not held: succeeds
  EXPECT_NE(RtLockRegion(h, 0xFFFFF7FC, 1), 0);
  EXPECT_NE(RtLockRegion(h, 0xFFFFF7FC, 1), 0);    // the handle's own lock: no conflict
  EXPECT_NE(RtUnlockRegion(h, 0xFFFFF7FC, 1), 0);  // locks do not nest: now free
  ChildProcess other([&] { return LockInChild(0xFFFFF7FC, 1); });
  EXPECT_EQ(other.Result(), 1);
  EXPECT_EQ(RtLockRegion(h, 0xFFFFF7FC, 1), 0);
  other.Finish();
  EXPECT_NE(RtLockRegion(h, 0xFFFFF7FC, 1), 0);
  RtClose(h);
}

TEST_F(LocksTest, ReadOnlyDescriptorsShareTheirLocksButExcludeWriters) {
  const int fdReaderA = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int fdReaderB = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int32_t hWriter = OpenShared();
  ASSERT_GE(fdReaderA, 0);
  ASSERT_GE(fdReaderB, 0);
  ASSERT_GE(hWriter, 0);
  EXPECT_NE(RtLockRegion(fdReaderA, kIndexExclLockByte, 1), 0);
  EXPECT_NE(RtLockRegion(fdReaderB, kIndexExclLockByte, 1), 0);
  EXPECT_EQ(RtLockRegion(hWriter, kIndexExclLockByte, 1), 0);
  EXPECT_EQ(RtOsError(), kOsSharingViolation);
  close(fdReaderA);
  close(fdReaderB);
  EXPECT_NE(RtLockRegion(hWriter, kIndexExclLockByte, 1), 0);
  // A read-only request still gets a writable descriptor when the file allows:
  // its locks keep other handles out.
  const int32_t hReadOnly =
      RtOpen(path_.c_str(), nullptr, kOpenReadOnly | kShareDenyNone, nullptr, nullptr);
  ASSERT_GE(hReadOnly, 0);
  EXPECT_NE(RtLockRegion(hReadOnly, 0xFFFFFFFD, 1), 0);
  EXPECT_EQ(RtLockRegion(hWriter, 0xFFFFFFFD, 1), 0);
  RtClose(hReadOnly);
  RtClose(hWriter);
}

TEST_F(LocksTest, RefusedRangesChangeNoLock) {
  const int32_t h = OpenShared();
  ASSERT_GE(h, 0);
  struct Case {
    const char* szWhat;
    uint64_t ulOffset;
    uint64_t ulLength;
    uint32_t uiOsCode;
  };
  const Case cases[] = {
      {"empty range", 100, 0, kOsGeneralFailure},
      {"past the last offset", 0x7FFF'FFFF'FFFF'FFFF, 2, kOsGeneralFailure},
      {"beyond 2^63", 0x8000'0000'0000'0000, 1, kOsGeneralFailure},
      {"share-mode range", kShareRangeByte, 1, kOsLockViolation},
      {"reaching into the share-mode range", kShareRangeByte - 4, 8, kOsLockViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    SetLastOsError(kOsNone);
    EXPECT_EQ(RtLockRegion(h, c.ulOffset, c.ulLength), 0);
    EXPECT_EQ(RtOsError(), c.uiOsCode);
    SetLastOsError(kOsNone);
    EXPECT_EQ(RtUnlockRegion(h, c.ulOffset, c.ulLength), 0);
    EXPECT_EQ(RtOsError(), c.uiOsCode);
  }
  // The handle's share lock survived the unlock attempts.
  const int32_t hExclusive =
      RtOpen(path_.c_str(), nullptr, kOpenReadWrite | kShareExclusive, nullptr, nullptr);
  EXPECT_EQ(hExclusive, -1);
  EXPECT_EQ(RtOsError(), kOsSharingViolation);
  RtClose(h);
  SetLastOsError(kOsNone);
  EXPECT_EQ(RtLockRegion(-1, 0, 1), 0);
  EXPECT_EQ(RtOsError(), kOsInvalidHandle);
}

// The index header's flags word chooses the byte: 1000000000, or 0xFFFFFFFF
// with bit 0x10. Another program locking that byte by hand excludes us, and
// our lock excludes it, at either convention; the other byte stays free.
TEST_F(LocksTest, IndexExclLockFollowsTheHeadersLockOffsetFlag) {
  struct Case {
    const char* szWhat;
    uint8_t abFlags[2];  // the header's first two bytes
    uint64_t ulByte;     // the byte locked
    uint64_t ulOther;    // the byte of the other convention
  };
  const Case cases[] = {
      {"flag clear", {0x06, 0x00}, kIndexExclLockByte, 0xFFFFFFFF},
      {"flag 0x10", {0x16, 0x00}, 0xFFFFFFFF, kIndexExclLockByte},
      {"no header yet", {}, kIndexExclLockByte, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    const int32_t h = OpenShared();
    ASSERT_GE(h, 0);
    ASSERT_TRUE(RtTruncate(h, 0));
    if (c.abFlags[0] != 0) {
      uint8_t header[1024] = {c.abFlags[0], c.abFlags[1]};
      ASSERT_EQ(RtSeek(h, 0, kSeekStart), 0);
      ASSERT_EQ(RtWrite(h, header, sizeof header), sizeof header);
    }
    LockInfo info{h, 0, 1000, 1};
    {
      ChildProcess holder([&] { return LockInChild(c.ulByte, 1); });
      ASSERT_EQ(holder.Result(), 1);
      SetLastOsError(kOsNone);
      EXPECT_EQ(IndexExclLock(&info), 0);
      EXPECT_EQ(RtOsError(), kOsSharingViolation);
      EXPECT_NE(RtLockRegion(h, c.ulByte - 1, 1), 0);  // one byte only
      EXPECT_NE(RtUnlockRegion(h, c.ulByte - 1, 1), 0);
    }
    {
      ChildProcess holder([&] { return LockInChild(c.ulOther, 1); });
      ASSERT_EQ(holder.Result(), 1);
      EXPECT_NE(IndexExclLock(&info), 0);
    }
    EXPECT_EQ(host_test::RunInChild([&] { return LockInChild(c.ulByte, 1); }), 0);
    EXPECT_EQ(host_test::RunInChild([&] { return LockInChild(c.ulOther, 1); }), 1);
    EXPECT_NE(IndexExclUnlock(&info), 0);
    EXPECT_EQ(host_test::RunInChild([&] { return LockInChild(c.ulByte, 1); }), 1);
    RtClose(h);
  }
  EXPECT_EQ(IndexExclLock(nullptr), 0);
  EXPECT_EQ(IndexExclUnlock(nullptr), 0);
}

}  // namespace
