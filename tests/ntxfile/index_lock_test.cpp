// Tests of the many-readers lock protocol (ntxfile/index_lock.h): the lock
// offsets and the slot sequence against worked values, and the protocol
// between real processes.
//
// Locks belong to handles: a child acts as another process only through a
// handle it opens itself. The expected offsets are written out as numbers,
// not taken from the offset functions, so that a wrong offset cannot hide
// behind itself.
#include "ntxfile/index_lock.h"

#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "tests/host/host_test_support.h"

namespace {

using host_test::ChildProcess;
using host_test::RunInChild;

constexpr uint32_t kSharedRW = kOpenReadWrite | kShareDenyNone;
constexpr unsigned kHangGuardSeconds = 60;  // a lock call that waits ends the run
constexpr uint32_t kTriesWrite = 2;         // GetHPLockTries: any kind but 1

// Lock space 1, the one orders use.
constexpr uint32_t kGate = 0xFFFFF7FC;
constexpr uint32_t kReaderOfSlot1 = 0xFFFFF7FA;
constexpr uint32_t kReaderOfSlot1024 = 0xFFFFF3FB;
constexpr uint32_t kWriterFirst = 0xFFFFF3FA;
constexpr uint32_t kWriterLast = 0xFFFFF7FA;
constexpr uint32_t kWriterLength = 1025;
constexpr uint32_t kReservationOfSlot1 = 0xFFFFFFFD;
constexpr uint32_t kReservationOfSlot1024 = 0xFFFFFBFE;

uint32_t ReaderByte(uint32_t ulSlot) { return kReaderOfSlot1 - (ulSlot - 1); }
uint32_t Reservation(uint32_t ulSlot) { return kReservationOfSlot1 - (ulSlot - 1); }

struct OffsetCase {
  const char* szWhat;
  uint32_t ulActual;
  uint32_t ulExpected;
};

TEST(IndexLockOffsets, LockSpaceOneHasTheWorkedValues) {
  const LockInfo slot5{-1, 5, kOrderLockTries, kOrderLockSpace};
  const OffsetCase cases[] = {
      {"gate", GateOffset(1), kGate},
      {"reader byte of slot 1", ReaderByteOffset(1, 1), kReaderOfSlot1},
      {"reader byte of slot 1024", ReaderByteOffset(1, 1024), kReaderOfSlot1024},
      {"writer range", WriterRangeOffset(1), kWriterFirst},
      {"reservation of slot 1", SlotReservationOffset(1), kReservationOfSlot1},
      {"reservation of slot 1024", SlotReservationOffset(1024), kReservationOfSlot1024},
      {"IndLockOffset kind 3, slot 5", IndLockOffset(&slot5, kLockKindReader), 0xFFFFF7F6},
      {"IndLockOffset kind 1", IndLockOffset(&slot5, 1), kGate},
      {"IndLockOffset kind 0", IndLockOffset(&slot5, 0), kGate},
  };
  for (const OffsetCase& c : cases) {
    EXPECT_EQ(c.ulActual, c.ulExpected) << c.szWhat << std::hex << ": 0x" << c.ulActual;
  }
  EXPECT_EQ(kWriterRangeLength, kWriterLength);
}

TEST(IndexLockOffsets, ReaderBytesFillTheWriterRangeAndReservationsLieAboveTheGate) {
  for (uint32_t ulSlot = 1; ulSlot <= kSlotsPerSpace; ++ulSlot) {
    SCOPED_TRACE(ulSlot);
    const uint32_t ulReader = ReaderByteOffset(kOrderLockSpace, ulSlot);
    ASSERT_EQ(ulReader, ReaderByte(ulSlot));
    ASSERT_GE(ulReader, kWriterFirst);
    ASSERT_LE(ulReader, kWriterLast);
    ASSERT_EQ(SlotReservationOffset(ulSlot), Reservation(ulSlot));
    ASSERT_GT(SlotReservationOffset(ulSlot), kGate);
  }
}

TEST(SlotSequence, FollowsTheMultiplierInWrappingArithmetic) {
  struct Case {
    uint32_t v;
    uint32_t next;
  };
  const Case cases[] = {
      {0, 197},           // 0 is taken as 1
      {1, 197},
      {197, 688},
      {319, 0},           // the sequence passes through "no slot"
      {1024, 830},
      {3517581, 127},     // the largest w whose w * 1221 + 1 does not wrap
      {3517582, 327},     // the first that wraps (323 without the wrap)
      {8639999, 413},     // a late-day seed (405 without the wrap)
      {0xFFFFFFFF, 826},  // (2^32 - 1220) mod 1025
  };
  for (const Case& c : cases) EXPECT_EQ(NextSlotCandidate(c.v), c.next) << "v = " << c.v;
}

// One file per test in a fresh directory; a hang ends the run instead of
// blocking the suite.
class IndexLockTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_ / "shared.ntx";
    const int32_t h = RtOpen(path_.c_str(), nullptr, kOpenCreate, nullptr, nullptr);
    ASSERT_GE(h, 0);
    RtClose(h);
    alarm(kHangGuardSeconds);
  }
  void TearDown() override {
    alarm(0);
    for (const LockInfo& info : opened_) RtClose(info.hFile);
  }

  // A lock description on a handle of its own.
  LockInfo Open(uint32_t ulTries = kOrderLockTries) {
    LockInfo info{RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr), 0, ulTries,
                  kOrderLockSpace};
    opened_.push_back(info);
    return info;
  }

  // For children: a lock description on the child's own handle with its slot
  // reserved, or hFile -1.
  LockInfo OpenWithSlot() const {
    LockInfo info{RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr), 0, kOrderLockTries,
                  kOrderLockSpace};
    if (info.hFile >= 0 && IndexLockInit(&info) == 0) info.hFile = -1;
    return info;
  }

  // A child that takes a read lock (a write lock when fWrite) and holds it
  // until finished; it reports 1 when it holds the lock.
  std::unique_ptr<ChildProcess> Holder(bool fWrite) const {
    return std::make_unique<ChildProcess>([this, fWrite] {
      LockInfo info = OpenWithSlot();
      if (info.hFile < 0) return 0;
      return static_cast<int32_t>((fWrite ? IndexWriteLock(&info) : IndexReadLock(&info)) != 0);
    });
  }

  // Whether another process is refused the range because someone holds it.
  bool HeldElsewhere(uint64_t ulOffset, uint64_t ulLength = 1) const {
    const int32_t result = RunInChild([&] {
      const int32_t h = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
      if (h < 0) return -1;
      if (RtLockRegion(h, ulOffset, ulLength)) return 0;
      return RtOsError() == kOsSharingViolation ? 1 : -1;
    });
    EXPECT_GE(result, 0) << "the probe failed for another reason";
    return result == 1;
  }

  // A child that tries a read lock on a handle of its own: 1 when it got it.
  int32_t ReadInChild() const {
    return RunInChild([this] {
      LockInfo info = OpenWithSlot();
      return info.hFile >= 0 ? static_cast<int32_t>(IndexReadLock(&info)) : -1;
    });
  }

  struct Probe {
    const char* szWhat;
    uint64_t ulOffset;
    uint64_t ulLength;
    bool fHeld;
  };
  void ExpectProbes(const char* szState, std::initializer_list<Probe> probes) const {
    SCOPED_TRACE(szState);
    for (const Probe& p : probes) EXPECT_EQ(HeldElsewhere(p.ulOffset, p.ulLength), p.fHeld) << p.szWhat;
  }

  test_support::ScratchDir dir_;
  std::string path_;
  std::vector<LockInfo> opened_;
};

TEST_F(IndexLockTest, EachStateHoldsItsBytesAsAnotherProcessSeesThem) {
  LockInfo info = Open();
  ASSERT_GE(info.hFile, 0);
  ASSERT_EQ(IndexLockInit(&info), 1u);
  const uint32_t s = info.ulSlot;
  ASSERT_GE(s, 1u);
  ASSERT_LE(s, kSlotsPerSpace);
  ExpectProbes("idle", {{"reservation", Reservation(s), 1, true},
                        {"gate", kGate, 1, false},
                        {"reader byte", ReaderByte(s), 1, false}});

  ASSERT_EQ(IndexReadLock(&info), 1u);
  ExpectProbes("reading", {{"reader byte", ReaderByte(s), 1, true},
                           {"gate (held only briefly)", kGate, 1, false},
                           {"writer range", kWriterFirst, kWriterLength, true},
                           {"reservation", Reservation(s), 1, true}});
  ASSERT_NE(IndexReadUnlock(&info), 0u);
  ExpectProbes("read unlocked", {{"reader byte", ReaderByte(s), 1, false}});

  ASSERT_NE(IndexWriteLock(&info), 0u);
  ExpectProbes("writing", {{"gate", kGate, 1, true},
                           {"first byte of the writer range", kWriterFirst, 1, true},
                           {"last byte of the writer range", kWriterLast, 1, true},
                           {"byte below the writer range", kWriterFirst - 1, 1, false},
                           {"byte between range and gate", kWriterLast + 1, 1, false},
                           {"reservation", Reservation(s), 1, true}});
  ASSERT_NE(IndexWriteUnlock(&info), 0u);
  ExpectProbes("write unlocked", {{"gate", kGate, 1, false},
                                  {"writer range", kWriterFirst, kWriterLength, false}});

  ASSERT_NE(IndexLockExit(&info), 0u);
  ExpectProbes("slot given back", {{"reservation", Reservation(s), 1, false}});
}

TEST_F(IndexLockTest, SlotReservationFailsAtOnceOnAnErrorOtherThanHeldElsewhere) {
  LockInfo info{-1, 99, kOrderLockTries, kOrderLockSpace};  // no such handle
  EXPECT_EQ(IndexLockInit(&info), 0u);
  EXPECT_EQ(info.ulSlot, 0u);
}

TEST_F(IndexLockTest, ReaderFailsAfterItsGateAttemptsWhileAnotherProcessWrites) {
  LockInfo info = Open();
  ASSERT_EQ(IndexLockInit(&info), 1u);
  ASSERT_EQ(GetHPLockTries(kTriesRead), 0u);
  std::unique_ptr<ChildProcess> writer = Holder(true);
  ASSERT_EQ(writer->Result(), 1);

  EXPECT_EQ(IndexReadLock(&info), 0u);
  EXPECT_EQ(GetHPLockTries(kTriesRead), kOrderLockTries);
  EXPECT_EQ(GetHPLockTries(kTriesWrite), 0u);
  EXPECT_EQ(IndexWriteLock(&info), 0u);
  EXPECT_EQ(GetHPLockTries(kTriesWrite), kOrderLockTries);

  writer->Finish();  // its exit releases the gate and the writer range
  ExpectProbes("writer gone", {{"reader byte", ReaderByte(info.ulSlot), 1, false},
                               {"gate", kGate, 1, false}});
  EXPECT_EQ(IndexReadLock(&info), 1u);
  EXPECT_EQ(GetHPLockTries(kTriesRead), kOrderLockTries) << "a success is not a failed attempt";
  EXPECT_NE(IndexReadUnlock(&info), 0u);

  ASSERT_EQ(IndexLockInit(&info), 1u);  // a new reservation starts the counts again
  EXPECT_EQ(GetHPLockTries(kTriesRead), 0u);
  EXPECT_EQ(GetHPLockTries(kTriesWrite), 0u);
}

TEST_F(IndexLockTest, NoGateAttemptsMeansNoLock) {
  LockInfo info = Open(0);
  ASSERT_EQ(IndexLockInit(&info), 1u);
  EXPECT_EQ(IndexReadLock(&info), 0u);
  EXPECT_EQ(IndexWriteLock(&info), 0u);
  ExpectProbes("after", {{"reader byte", ReaderByte(info.ulSlot), 1, false},
                         {"gate", kGate, 1, false}});
}

TEST_F(IndexLockTest, ReadersInSeveralProcessesShareAndKeepTheWriterOut) {
  std::vector<std::unique_ptr<ChildProcess>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(Holder(false));
    ASSERT_EQ(readers.back()->Result(), 1) << "reader " << i << " beside the others";
  }
  LockInfo writer = Open();
  ASSERT_EQ(IndexLockInit(&writer), 1u);
  for (auto& reader : readers) {
    EXPECT_EQ(IndexWriteLock(&writer), 0u);
    EXPECT_FALSE(HeldElsewhere(kGate)) << "a writer that failed kept the gate";
    EXPECT_EQ(ReadInChild(), 1) << "a new reader was kept out by a failed writer";
    reader->Finish();
  }
  // Each failed write lock got the gate at once and missed the range 10 times.
  EXPECT_EQ(GetHPLockTries(kTriesWrite), 3 * (kOrderLockTries - kWriterTriesBase));

  ASSERT_NE(IndexWriteLock(&writer), 0u);
  EXPECT_EQ(ReadInChild(), 0) << "a reader started during a write";
  EXPECT_NE(IndexWriteUnlock(&writer), 0u);
  EXPECT_EQ(ReadInChild(), 1);
}

// Two processes on one slot (a process that did not reserve it, or one whose
// reservation was lost): the second reader must move to a slot of its own.
TEST_F(IndexLockTest, ReaderOnASlotThatAnotherProcessReadsOnMovesToAFreshSlot) {
  ChildProcess other([this] {
    LockInfo info = OpenWithSlot();
    return info.hFile >= 0 && IndexReadLock(&info) ? static_cast<int32_t>(info.ulSlot) : 0;
  });
  const int32_t taken = other.Result();
  ASSERT_GT(taken, 0);

  LockInfo info = Open();
  info.ulSlot = static_cast<uint32_t>(taken);
  EXPECT_EQ(IndexReadLock(&info), 0u);
  EXPECT_NE(info.ulSlot, static_cast<uint32_t>(taken));
  ASSERT_GE(info.ulSlot, 1u);
  ASSERT_LE(info.ulSlot, kSlotsPerSpace);
  ExpectProbes("moved", {{"the new reservation", Reservation(info.ulSlot), 1, true},
                         {"gate", kGate, 1, false}});
  EXPECT_EQ(IndexReadLock(&info), 1u) << "the fresh slot reads";
  EXPECT_NE(IndexReadUnlock(&info), 0u);
}

TEST_F(IndexLockTest, ReaderWhoseByteIsTakenGivesUpItsReservation) {
  LockInfo info = Open();
  ASSERT_EQ(IndexLockInit(&info), 1u);
  const uint32_t ulOld = info.ulSlot;
  ChildProcess squatter([&] {
    const int32_t h = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
    return h >= 0 && RtLockRegion(h, ReaderByte(ulOld), 1) ? 1 : 0;
  });
  ASSERT_EQ(squatter.Result(), 1);

  EXPECT_EQ(IndexReadLock(&info), 0u);
  ASSERT_NE(info.ulSlot, 0u);
  // The fresh reservation may by chance be the old slot again; otherwise the
  // old one must be free for others.
  EXPECT_EQ(HeldElsewhere(Reservation(ulOld)), info.ulSlot == ulOld);
  EXPECT_TRUE(HeldElsewhere(Reservation(info.ulSlot)));
  EXPECT_FALSE(HeldElsewhere(kGate));
}

// A reservation that failed (an OS error other than 32, also during the move
// above) leaves ulSlot 0. Slot 0's "reader byte" lies between the writer
// range and the gate, where no writer looks: a read lock there would let a
// writer change the file under the reader.
TEST_F(IndexLockTest, ReaderWithoutASlotNeverReadsUnseenByWriters) {
  LockInfo info = Open();
  ASSERT_EQ(info.ulSlot, 0u);
  if (IndexReadLock(&info) != 0) {
    ASSERT_GE(info.ulSlot, 1u);
    ASSERT_LE(info.ulSlot, kSlotsPerSpace);
    std::unique_ptr<ChildProcess> writer = Holder(true);
    EXPECT_EQ(writer->Result(), 0) << "another process writes while we read";
    EXPECT_NE(IndexReadUnlock(&info), 0u);
  }
  EXPECT_FALSE(HeldElsewhere(kWriterLast + 1)) << "a byte outside the protocol was locked";
}

TEST_F(IndexLockTest, WriterRangeAttemptsAreTheTriesAbove990) {
  struct Case {
    uint32_t ulTries;
    bool fLocked;
  };
  const Case cases[] = {{kWriterTriesBase, false}, {kWriterTriesBase + 1, true}, {kOrderLockTries, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ulTries);
    LockInfo info = Open(c.ulTries);
    ASSERT_EQ(IndexLockInit(&info), 1u);
    EXPECT_EQ(IndexWriteLock(&info) != 0, c.fLocked);
    EXPECT_EQ(GetHPLockTries(kTriesWrite), 0u) << "nothing contended the lock";
    ExpectProbes("after the write lock", {{"gate", kGate, 1, c.fLocked},
                                          {"writer range", kWriterFirst, kWriterLength, c.fLocked}});
    if (c.fLocked) {
      EXPECT_NE(IndexWriteUnlock(&info), 0u);
    }
    EXPECT_NE(IndexLockExit(&info), 0u);
  }
}

TEST_F(IndexLockTest, SixtyFourProcessesAtOnceGetSixtyFourSlots) {
  constexpr int kProcesses = 64;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(std::make_unique<ChildProcess>([this] {
      LockInfo info = OpenWithSlot();
      return info.hFile >= 0 ? static_cast<int32_t>(info.ulSlot) : 0;
    }));
  }
  // Every child keeps its reservation until all have reported.
  std::set<int32_t> slots;
  for (auto& child : children) {
    const int32_t slot = child->Result();
    ASSERT_GE(slot, 1);
    ASSERT_LE(slot, static_cast<int32_t>(kSlotsPerSpace));
    slots.insert(slot);
  }
  EXPECT_EQ(slots.size(), static_cast<size_t>(kProcesses));
  LockInfo info = Open();
  for (const int32_t slot : slots) {
    EXPECT_EQ(RtLockRegion(info.hFile, Reservation(static_cast<uint32_t>(slot)), 1), 0) << slot;
  }
  ASSERT_EQ(IndexLockInit(&info), 1u);
  EXPECT_EQ(slots.count(static_cast<int32_t>(info.ulSlot)), 0u) << "a reserved slot was handed out";
}

TEST_F(IndexLockTest, NoSlotWhenAnotherProcessHoldsEveryReservation) {
  // The reservations of slots 1024 down to 1 are one run of bytes.
  std::unique_ptr<ChildProcess> hoarder = std::make_unique<ChildProcess>([this] {
    const int32_t h = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
    return h >= 0 ? RtLockRegion(h, Reservation(kSlotsPerSpace), kSlotsPerSpace) : 0;
  });
  ASSERT_NE(hoarder->Result(), 0);
  LockInfo info = Open(5);
  EXPECT_EQ(IndexLockInit(&info), 0u) << "gives up instead of waiting for ever";
  EXPECT_EQ(info.ulSlot, 0u);
  EXPECT_EQ(RtOsError(), kOsSharingViolation);

  hoarder->Finish();
  ASSERT_EQ(IndexLockInit(&info), 1u) << "a slot is free again";
}

}  // namespace
