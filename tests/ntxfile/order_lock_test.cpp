// Tests of the order-level lock (ntxfile/order_lock.h): nesting, the
// assertion reports, lock errors and retries through the work area's error
// method, the choice between the many-readers protocol and the host's
// exclusive index lock, and the refresh after another process changed the
// file.
//
// The order is built by hand on a real index file, as opening leaves it;
// the other processes are children that open handles of their own (locks
// belong to handles, so an inherited one would not conflict).
#include "ntxfile/order_lock.h"

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/diagnostics.h"
#include "host/internal.h"
#include "host/page_cache.h"
#include "ntxfile/header.h"
#include "ntxfile/index_lock.h"
#include "abi/coding.h"
#include "base/ntx_info.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace {

using host_test::ChildProcess;
using host_test::RunInChild;

constexpr uint32_t kSharedRW = kOpenReadWrite | kShareDenyNone;
constexpr unsigned kHangGuardSeconds = 60;  // a lock call that waits ends the run
// The two flag words differ in bit 0x20 alone. OpenOrder masks the word with kFlagMultiReader to
// decide which protocol the order uses, so these values select the protocol in the tests.
constexpr uint16_t kFlagsManyReaders = 0x26;
constexpr uint16_t kFlagsPlain = 0x06;
constexpr uint64_t kExclLockByte = 1000000000;  // the host's exclusive index lock
constexpr uint64_t kGateByte = 0xFFFFF7FC;      // gate of lock space 1
constexpr uint64_t kWriterRangeStart = 0xFFFFF3FA;
// Answers of the error method. After a retryable lock error, 1 makes the lock call try again,
// while -1 ends it and comes back as the status of the lock call.
constexpr uint32_t kAnswerRetry = 1;
constexpr Status kAnswerFail = -1;

// What the error method saw, and how it answers its n-th call (from 1).
struct ErrorMethodScript {
  // Copies, so the checks after the call do not depend on how long the caller's ErrorInfo lives.
  std::vector<ErrorInfo> errors;
  std::vector<uint32_t> args;
  std::function<Status(size_t)> answer = [](size_t) { return kAnswerFail; };
};
// The error method is a plain function without a context argument, so it finds its script through
// this pointer. It must be set before a call that can raise an error, and cleared before the
// script goes away.
ErrorMethodScript* g_script = nullptr;

// Records the call first and then asks for the answer, so the size of the list is the number of
// the current call: the first call sees 1.
Status ScriptedErrorMethod(WorkArea*, ErrorInfo* pError, uint32_t uiArg) {
  g_script->errors.push_back(*pError);
  g_script->args.push_back(uiArg);
  return g_script->answer(g_script->errors.size());
}

// One kind of order lock with its codes.
struct LockOps {
  const char* szName;
  DtxStatus (*lock)(WorkArea*, NtxInfo*);
  DtxStatus (*unlock)(WorkArea*, NtxInfo*);
  // Pointer to the member that counts this kind of lock, so one test body can check either
  // uiReadLocks or uiWriteLocks.
  uint32_t NtxInfo::*pCount;
  // Subcodes the error method must see when taking or releasing this kind of lock fails and the
  // system gave an error code. Without one, the twin that is 4 higher is reported.
  uint32_t uiLockSub;
  uint32_t uiUnlockSub;
  bool fWrite;
};
const LockOps kReadOps{"read", DtxReadLock, DtxReadUnlock, &NtxInfo::uiReadLocks, 1131, 1133, false};
const LockOps kWriteOps{"write", DtxWriteLock, DtxWriteUnlock, &NtxInfo::uiWriteLocks, 1132, 1134,
                        true};

class OrderLockTest : public testing::Test {
 protected:
  static constexpr uint16_t kCounter = 7;
  static constexpr uint32_t kRoot = kPageSize;
  static constexpr uint32_t kFreeList = 0;
  static constexpr uint32_t kFileLength = 2 * kPageSize;  // header and one tree page
  static constexpr uint32_t kDepth = 3;                   // a position the refresh may clear
  // The fill byte tells where a page came from: 0x11 is the content written by OpenOrder, 0x22 the
  // content written by PublishElsewhere. Reading 0x11 after a publish therefore means the page
  // came from the cache.
  static constexpr uint8_t kOldPageByte = 0x11;
  static constexpr uint8_t kNewPageByte = 0x22;

  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_ / "shared.ntx";
    methods_[kSlotError] = AsMethod<kSlotError>(ScriptedErrorMethod);
    area_.pMethods = methods_;
    g_script = &script_;
    (void)TakeAssertReports();
    alarm(kHangGuardSeconds);
  }
  // Runs after a failed ASSERT too, so it closes an order the test left open. Draining the
  // assertion reports keeps them out of the next test, and alarm(0) cancels the pending guard.
  void TearDown() override {
    alarm(0);
    CloseOrder();
    g_script = nullptr;
    (void)TakeAssertReports();
  }

  // Writes the index file and opens it as a shared order, as opening leaves
  // one: header prefix seen, a position held, no lock.
  void OpenOrder(uint16_t usFlags) {
    // Fills both pages with the old byte, then clears the header page, so header fields not set
    // below read as zero while the tree page keeps 0x11.
    std::vector<uint8_t> file(kFileLength, kOldPageByte);
    std::fill(file.begin(), file.begin() + kPageSize, 0);
    PutU16Le(file.data() + kHeaderFlags, usFlags);
    PutU16Le(file.data() + kHeaderChangeCount, kCounter);
    PutU32Le(file.data() + kHeaderRoot, kRoot);
    PutU32Le(file.data() + kHeaderFreeList, kFreeList);
    const int32_t hCreate = RtOpen(path_.c_str(), nullptr, kOpenCreate, nullptr, nullptr);
    // A fatal failure returns from this helper only, not from the test. That is why callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_GE(hCreate, 0);
    ASSERT_EQ(RtWrite(hCreate, file.data(), kFileLength), kFileLength);
    RtClose(hCreate);

    // The lock counts and the hot flag are not set below. The tests expect a count of 1 after the
    // first lock, so they rely on this memory starting as zero.
    order_ = static_cast<NtxInfo*>(RtAlloc(sizeof(NtxInfo)));
    ASSERT_NE(order_, nullptr);
    order_->hFile = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
    ASSERT_GE(order_->hFile, 0);
    order_->fShared = 1;
    order_->fMultiReader = (usFlags & kFlagMultiReader) != 0;
    order_->lockInfo = {order_->hFile, 0, kOrderLockTries, kOrderLockSpace};
    // Only the many-readers protocol needs this setup before its first lock. A plain order skips
    // it, and CloseOrder then finds slot 0 and skips the matching exit.
    if (order_->fMultiReader) {
      ASSERT_EQ(IndexLockInit(&order_->lockInfo), 1u);
    }
    // What the order has seen now equals what the file holds, so a first lock finds no change
    // unless a test publishes one in between.
    order_->usChangeCount = kCounter;
    order_->ulRoot = kRoot;
    order_->ulFreeList = kFreeList;
    order_->ulFileEnd = kFileLength;
    order_->uiDepth = kDepth;
  }

  void CloseOrder() {
    // Makes a second call harmless: tests close the order themselves, and TearDown calls this
    // again.
    if (order_ == nullptr) return;
    // Must come before RtClose, because lockInfo works on the same handle.
    if (order_->lockInfo.ulSlot != 0) (void)IndexLockExit(&order_->lockInfo);
    RtClose(order_->hFile);
    RtFree(order_);
    order_ = nullptr;
  }

  // In a child: takes the lock of the order's protocol on a handle of its own.
  int32_t LockAsOtherProcess(bool fWrite) const {
    // Answers 1 when the lock was taken, 0 when it was refused, and -1 when the file could not be
    // opened or the protocol not set up. The handle stays open on purpose, since closing it would
    // drop the lock; the end of the child releases it.
    LockInfo info{RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr), 0, kOrderLockTries,
                  kOrderLockSpace};
    if (info.hFile < 0) return -1;
    // A plain order has one exclusive lock for reading and writing, so fWrite makes no difference
    // here.
    if (!order_->fMultiReader) return IndexExclLock(&info) != 0 ? 1 : 0;
    if (IndexLockInit(&info) == 0) return -1;
    return (fWrite ? IndexWriteLock(&info) : IndexReadLock(&info)) != 0 ? 1 : 0;
  }

  // A child that holds the other process's write lock until finished.
  std::unique_ptr<ChildProcess> WriterElsewhere() const {
    return std::make_unique<ChildProcess>([this] { return LockAsOtherProcess(true); });
  }

  // Whether a passing process gets the lock now (it gives it back as it ends).
  bool OtherProcessLocks(bool fWrite) const {
    const int32_t result = RunInChild([&] { return LockAsOtherProcess(fWrite); });
    // Keeps a failed open or setup (-1) from passing as a refused lock (0), since both make the
    // function return false.
    EXPECT_GE(result, 0) << "the other process could not open the file";
    return result == 1;
  }

  bool OtherProcessLocksByte(uint64_t ulOffset) const {
    // Probes one raw byte, bypassing both protocols, so a test can see exactly which bytes the
    // order's lock covers.
    return RunInChild([&] {
             const int32_t h = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
             return h >= 0 && RtLockRegion(h, ulOffset, 1) ? 1 : 0;
           }) == 1;
  }

  // Another process writes a tree change: page 1024 rewritten, the file
  // grown or cut to ulLength, then the header prefix with the given counter.
  void PublishElsewhere(uint16_t usCounter, uint32_t ulRoot, uint32_t ulFreeList,
                        uint32_t ulLength) const {
    // Written from a child so that the page cache of the test process does not learn of it. The
    // child takes no lock, so this also works while the order holds one.
    const int32_t result = RunInChild([&] {
      const int32_t h = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
      if (h < 0) return 0;
      std::vector<uint8_t> page(kPageSize, kNewPageByte);
      uint8_t prefix[kHeaderPrefixSize] = {};
      PutU16Le(prefix + kHeaderFlags, order_->fMultiReader ? kFlagsManyReaders : kFlagsPlain);
      PutU16Le(prefix + kHeaderChangeCount, usCounter);
      PutU32Le(prefix + kHeaderRoot, ulRoot);
      PutU32Le(prefix + kHeaderFreeList, ulFreeList);
      // The chain stops at the first step that fails or falls short, and the child then answers 0.
      // The seek back to 0 is needed because the page write left the position behind the tree
      // page.
      const bool fOk = RtSeek(h, kPageSize, kSeekStart) == kPageSize &&
                       RtWrite(h, page.data(), kPageSize) == kPageSize &&
                       RtTruncate(h, ulLength) != 0 && RtSeek(h, 0, kSeekStart) == 0 &&
                       RtWrite(h, prefix, kHeaderPrefixSize) == kHeaderPrefixSize;
      return fOk ? 1 : 0;
    });
    EXPECT_EQ(result, 1) << "the other process could not write the file";
  }

  // Loads the tree page into the cache and starts the statistics afresh.
  void CacheTreePage() {
    // The read puts the page into the cache and proves it still holds the old content. With the
    // statistics reset afterwards, ulDiskReads counts just the reads made after this point.
    ASSERT_EQ(PageRead(order_->hFile, kPageSize, kPageSize)[0], kOldPageByte);
    ResetPageCacheStatistics();
  }

  test_support::ScratchDir dir_;
  std::string path_;
  // Everything but the error slot stays null; SetUp fills that one.
  MethodPtr methods_[kMethodCount] = {};
  WorkArea area_{};
  ErrorMethodScript script_;
  NtxInfo* order_ = nullptr;
};

// Whether a retry is allowed is stated in two separate words of the error, and both must agree
// with fRetry.
void ExpectLockError(const ErrorInfo& error, uint32_t uiSubCode, uint32_t uiOsCode, bool fRetry) {
  EXPECT_EQ(error.uiGenCode, kGenLock);
  EXPECT_EQ(error.uiSubCode, uiSubCode);
  EXPECT_EQ(error.uiOsCode, uiOsCode);
  EXPECT_EQ(error.uiSeverity, 2u);
  EXPECT_EQ(error.fCanRetry, fRetry ? 1u : 0u) << "retry word at offset 24";
  EXPECT_EQ(error.uiRetryFlags, fRetry ? 1u : 0u) << "retry word at offset 48";
}

// ---- nesting ----

TEST_F(OrderLockTest, NestedLockOnlyCountsAndTheMatchingUnlockOnlyUncounts) {
  for (const LockOps* ops : {&kReadOps, &kWriteOps}) {
    SCOPED_TRACE(ops->szName);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(kFlagsManyReaders));
    ASSERT_EQ(ops->lock(&area_, order_), 0);
    ASSERT_EQ(order_->*ops->pCount, 1u);
    // The file now differs from the order in counter (7 to 8), root and length, while the order
    // still holds its lock. If the nested lock read the header again, the checks below would see
    // it.
    PublishElsewhere(kCounter + 1, 3 * kPageSize, 0, 4 * kPageSize);

    EXPECT_EQ(ops->lock(&area_, order_), 0);
    EXPECT_EQ(order_->*ops->pCount, 2u);
    EXPECT_EQ(order_->usChangeCount, kCounter) << "a nested lock re-read the header";
    EXPECT_EQ(order_->ulRoot, kRoot);
    EXPECT_EQ(order_->ulFileEnd, kFileLength);
    EXPECT_EQ(order_->uiDepth, kDepth);

    EXPECT_EQ(ops->unlock(&area_, order_), 0);
    EXPECT_EQ(order_->*ops->pCount, 1u);
    // The count went from 2 to 1, so the lock must still shut out a writer. It is given back when
    // the count reaches 0.
    EXPECT_FALSE(OtherProcessLocks(true)) << "the inner unlock released the lock";
    EXPECT_EQ(ops->unlock(&area_, order_), 0);
    EXPECT_EQ(order_->*ops->pCount, 0u);
    EXPECT_TRUE(OtherProcessLocks(true)) << "the outer unlock kept the lock";

    EXPECT_TRUE(script_.errors.empty());
    EXPECT_TRUE(TakeAssertReports().empty());
    CloseOrder();
  }
}

// ---- assertion reports ----

TEST_F(OrderLockTest, MixedAndUnmatchedLocksAreReportedAndTheOperationGoesOn) {
  struct Case {
    const char* szWhat;
    const LockOps& ops;
    bool fLock;                 // the call is the lock, else the unlock
    uint32_t NtxInfo::*pOther;  // a count of the other kind set beforehand, or null
    bool fHeldHot;              // the lock is taken first and the order made hot
    const char* szExpression;
    const char* szMessage;
    uint32_t uiLine;
  };
  const Case cases[] = {
      {"read lock under a write lock", kReadOps, true, &NtxInfo::uiWriteLocks, false,
       "!lpNtxInfo->uiWriteLocks", "Attempting read lock while holding write lock", 5058},
      {"write lock under a read lock", kWriteOps, true, &NtxInfo::uiReadLocks, false,
       "!lpNtxInfo->uiReadLocks", "Attempting write lock while holding read lock", 5160},
      {"read unlock without a lock", kReadOps, false, nullptr, false, "lpNtxInfo->uiReadLocks",
       "Attempting read unlock with no pending locks", 5114},
      {"write unlock without a lock", kWriteOps, false, nullptr, false, "lpNtxInfo->uiWriteLocks",
       "Attempting write unlock with no pending locks", 5216},
      {"read unlock while hot", kReadOps, false, nullptr, true, "!lpNtxInfo->fHot",
       "ntx unlock hot", 5124},
      {"write unlock while hot", kWriteOps, false, nullptr, true, "!lpNtxInfo->fHot",
       "ntx unlock hot", 5225},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(kFlagsManyReaders));
    // Sets just the count and takes no real lock. The bytes in the file stay free, so the call
    // under test can still get its lock.
    if (c.pOther != nullptr) order_->*c.pOther = 1;
    if (c.fHeldHot) {
      // The order must hold a lock before it is made hot; otherwise the unlock would report a
      // missing lock instead of the hot order.
      ASSERT_EQ(c.ops.lock(&area_, order_), 0);
      order_->fHot = 1;
    }
    const uint32_t uiBefore = order_->*c.ops.pCount;
    EXPECT_EQ((c.fLock ? c.ops.lock : c.ops.unlock)(&area_, order_), 0);

    const std::vector<AssertReport> reports = TakeAssertReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].expression, c.szExpression);
    EXPECT_EQ(reports[0].message, c.szMessage);
    EXPECT_EQ(reports[0].module, "DTX1");
    EXPECT_EQ(reports[0].uiLine, c.uiLine);
    // A report does not stop the operation: the lock is taken and counted,
    // the hot unlock still releases, the unmatched unlock changes nothing.
    const uint32_t uiExpected = c.fLock ? uiBefore + 1 : c.fHeldHot ? uiBefore - 1 : 0;
    // Worked out per kind of case: a lock goes from 0 to 1, the hot unlock from 1 to 0, and the
    // unlock without a lock stays at 0 rather than wrapping below zero.
    EXPECT_EQ(order_->*c.ops.pCount, uiExpected);
    if (c.fLock) {
      EXPECT_FALSE(OtherProcessLocks(true)) << "the lock was not taken";
    }
    if (c.fHeldHot) {
      EXPECT_TRUE(OtherProcessLocks(true)) << "the hot unlock did not release";
    }
    EXPECT_TRUE(script_.errors.empty());
    CloseOrder();  // closing the handle drops whatever it still locks
  }
}

// ---- lock errors and retries ----

struct ProtocolCase {
  const char* szWhat;
  uint16_t usFlags;
  const LockOps& ops;
};
// Every protocol with every kind of lock. In the plain protocol a read lock shuts out others just
// as a write lock does, so the same expectations hold for all four rows.
const ProtocolCase kProtocolCases[] = {
    {"many readers, read", kFlagsManyReaders, kReadOps},
    {"many readers, write", kFlagsManyReaders, kWriteOps},
    {"exclusive lock, read", kFlagsPlain, kReadOps},
    {"exclusive lock, write", kFlagsPlain, kWriteOps},
};

TEST_F(OrderLockTest, LockHeldByAnotherProcessRaisesARetryableError) {
  for (const ProtocolCase& c : kProtocolCases) {
    SCOPED_TRACE(c.szWhat);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(c.usFlags));
    std::unique_ptr<ChildProcess> writer = WriterElsewhere();
    // Waiting for the result makes sure the child already holds the lock before the order tries
    // for it.
    ASSERT_EQ(writer->Result(), 1);
    // Drops the errors of the previous pass and restores the default answer, kAnswerFail.
    script_ = {};

    EXPECT_EQ(c.ops.lock(&area_, order_), kAnswerFail);
    ASSERT_EQ(script_.errors.size(), 1u) << "a failure answer was retried";
    ExpectLockError(script_.errors[0], c.ops.uiLockSub, kOsSharingViolation, true);
    EXPECT_EQ(script_.args[0], 1u);
    // A lock that was not obtained must not be counted, or a later lock would pass as nested
    // without holding anything.
    EXPECT_EQ(order_->uiReadLocks, 0u);
    EXPECT_EQ(order_->uiWriteLocks, 0u);
    writer->Finish();
    CloseOrder();
  }
}

TEST_F(OrderLockTest, RetryAnswersRepeatTheLockUntilTheOtherProcessReleases) {
  constexpr size_t kReleaseAtCall = 3;
  for (const ProtocolCase& c : kProtocolCases) {
    SCOPED_TRACE(c.szWhat);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(c.usFlags));
    std::unique_ptr<ChildProcess> writer = WriterElsewhere();
    ASSERT_EQ(writer->Result(), 1);
    script_ = {};
    // Calls 1 and 2 answer retry while the child still holds the lock. Call 3 ends the child
    // first, so the attempt after it succeeds and exactly three errors are recorded.
    script_.answer = [&](size_t call) {
      if (call == kReleaseAtCall) writer->Finish();
      return static_cast<Status>(kAnswerRetry);
    };

    EXPECT_EQ(c.ops.lock(&area_, order_), 0);
    EXPECT_EQ(script_.errors.size(), kReleaseAtCall);
    for (const ErrorInfo& error : script_.errors) {
      ExpectLockError(error, c.ops.uiLockSub, kOsSharingViolation, true);
    }
    EXPECT_EQ(order_->*c.ops.pCount, 1u);
    EXPECT_FALSE(OtherProcessLocks(true)) << "the lock is not held after the retries";
    EXPECT_EQ(c.ops.unlock(&area_, order_), 0);
    EXPECT_TRUE(OtherProcessLocks(true));
    CloseOrder();
  }
}

TEST_F(OrderLockTest, EachProtocolLocksOnlyItsOwnBytes) {
  struct Case {
    const char* szWhat;
    uint16_t usFlags;
    uint64_t ulHeld;  // held by the order's write lock
    uint64_t ulFree;  // never touched by it
  };
  // The rows mirror each other: the byte one protocol holds is the byte the other must leave free.
  const Case cases[] = {
      {"exclusive lock", kFlagsPlain, kExclLockByte, kGateByte},
      {"many readers", kFlagsManyReaders, kGateByte, kExclLockByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(c.usFlags));
    ASSERT_EQ(DtxWriteLock(&area_, order_), 0);
    EXPECT_FALSE(OtherProcessLocksByte(c.ulHeld));
    EXPECT_TRUE(OtherProcessLocksByte(c.ulFree));
    if (!order_->fMultiReader) {
      EXPECT_TRUE(OtherProcessLocksByte(kWriterRangeStart)) << "the writer range was taken";
    }
    EXPECT_EQ(DtxWriteUnlock(&area_, order_), 0);
    EXPECT_TRUE(OtherProcessLocksByte(c.ulHeld));
    CloseOrder();
  }
}

TEST_F(OrderLockTest, FailedUnlockRaisesOnceWithoutRetry) {
  for (const ProtocolCase& c : kProtocolCases) {
    SCOPED_TRACE(c.szWhat);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(c.usFlags));
    ASSERT_EQ(c.ops.lock(&area_, order_), 0);
    script_ = {};
    // Asks for a retry although the error does not allow one, to show that the unlock ignores the
    // request and just hands the answer back.
    script_.answer = [](size_t) { return static_cast<Status>(kAnswerRetry); };
    order_->lockInfo.hFile = -1;  // the unlock call fails: no such handle

    EXPECT_EQ(c.ops.unlock(&area_, order_), static_cast<Status>(kAnswerRetry));
    ASSERT_EQ(script_.errors.size(), 1u) << "a failed unlock was retried";
    ExpectLockError(script_.errors[0], c.ops.uiUnlockSub, kOsInvalidHandle, false);
    EXPECT_EQ(script_.args[0], 1u);
    // The count is given up even though the release failed, so the order does not believe it still
    // holds the lock.
    EXPECT_EQ(order_->*c.ops.pCount, 0u);
    // CloseOrder still needs a working handle in lockInfo to leave the protocol. Closing
    // order_->hFile then drops the lock that the failed unlock left behind.
    order_->lockInfo.hFile = order_->hFile;
    CloseOrder();
  }
}

TEST(DtxLockError, SubcodeHasItsTwinWhenTheSystemGaveNoCode) {
  struct Case {
    uint32_t uiSubCode;
    uint32_t uiOsCode;
    uint32_t fRetryable;
    uint32_t uiExpectedSub;
  };
  // With no system code the subcode moves up by 4, as 1131 becomes 1135; with a real code such as
  // a lock violation it stays 1131. The retry flag has no influence on this choice.
  const Case cases[] = {
      {1131, kOsNone, 1, 1135}, {1132, kOsNone, 1, 1136}, {1133, kOsNone, 0, 1137},
      {1134, kOsNone, 0, 1138}, {1131, kOsLockViolation, 1, 1131}, {1134, kOsAccessDenied, 0, 1134},
  };
  ErrorMethodScript script;
  // A value used for neither retry nor failure, which shows that DtxLockError returns the method's
  // answer unchanged.
  script.answer = [](size_t) { return 5; };
  g_script = &script;
  MethodPtr methods[kMethodCount] = {};
  methods[kSlotError] = AsMethod<kSlotError>(ScriptedErrorMethod);
  WorkArea area{};
  area.pMethods = methods;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uiSubCode << " with OS code " << c.uiOsCode);
    script.errors.clear();
    // DtxLockError takes no system code as an argument; it picks up the last one recorded, so that
    // must be set right before the call.
    SetLastOsError(c.uiOsCode);
    EXPECT_EQ(DtxLockError(&area, c.uiSubCode, c.fRetryable), 5);
    ASSERT_EQ(script.errors.size(), 1u);
    ExpectLockError(script.errors[0], c.uiExpectedSub, c.uiOsCode, c.fRetryable != 0);
    EXPECT_EQ(script.args.back(), 1u);
  }
  // The script is a local of this test, so the global pointer must not outlive it.
  g_script = nullptr;
}

// ---- the change counter ----

TEST_F(OrderLockTest, ChangedCounterDropsTheCacheAndTheStaleState) {
  for (const LockOps* ops : {&kReadOps, &kWriteOps}) {
    SCOPED_TRACE(ops->szName);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(kFlagsManyReaders));
    ASSERT_NO_FATAL_FAILURE(CacheTreePage());
    // Gives every header field a value unlike the one the order has seen: counter 8, root at page
    // 3, free list at page 2. The file grows from two pages to four.
    PublishElsewhere(kCounter + 1, 3 * kPageSize, 2 * kPageSize, 4 * kPageSize);

    ASSERT_EQ(ops->lock(&area_, order_), 0);
    EXPECT_EQ(order_->usChangeCount, kCounter + 1u);
    EXPECT_EQ(order_->ulRoot, 3 * kPageSize);
    EXPECT_EQ(order_->ulFreeList, 2 * kPageSize);
    // The published prefix carries no length, so the new end has to come from the size of the file
    // itself.
    EXPECT_EQ(order_->ulFileEnd, 4 * kPageSize);
    // The position held before the change may point into pages that have moved, so it is given up.
    EXPECT_EQ(order_->uiDepth, 0u);
    EXPECT_EQ(PageRead(order_->hFile, kPageSize, kPageSize)[0], kNewPageByte);
    EXPECT_EQ(PageCacheStatistics().ulDiskReads, 1u) << "the stale page was kept";
    EXPECT_EQ(ops->unlock(&area_, order_), 0);
    CloseOrder();
  }
}

TEST_F(OrderLockTest, UnchangedCounterKeepsTheCacheAndThePosition) {
  for (const LockOps* ops : {&kReadOps, &kWriteOps}) {
    SCOPED_TRACE(ops->szName);
    ASSERT_NO_FATAL_FAILURE(OpenOrder(kFlagsManyReaders));
    ASSERT_NO_FATAL_FAILURE(CacheTreePage());
    // A change not yet published: the page differs on disk, the counter not.
    PublishElsewhere(kCounter, kRoot, kFreeList, kFileLength);

    ASSERT_EQ(ops->lock(&area_, order_), 0);
    EXPECT_EQ(order_->usChangeCount, kCounter);
    EXPECT_EQ(order_->ulFileEnd, kFileLength);
    EXPECT_EQ(order_->uiDepth, kDepth);
    // The file already holds 0x22 here, so reading 0x11 without a disk read proves the cached page
    // was kept. The counter alone decides, not the page content.
    EXPECT_EQ(PageRead(order_->hFile, kPageSize, kPageSize)[0], kOldPageByte);
    EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u) << "the cache was dropped";
    EXPECT_EQ(ops->unlock(&area_, order_), 0);
    CloseOrder();
  }
}

TEST_F(OrderLockTest, AnyOtherCounterValueIsAChange) {
  struct Case {
    uint16_t usSeen;
    uint16_t usStored;
    uint32_t fChanged;
  };
  // The test is for inequality, not for a larger value: 0xFFFF to 0 is the counter wrapping
  // around, and 7 to 1 is a step back, yet both count as changes.
  const Case cases[] = {{7, 8, 1}, {0xFFFF, 0, 1}, {7, 1, 1}, {7, 7, 0}, {0, 0, 0}};
  ASSERT_NO_FATAL_FAILURE(OpenOrder(kFlagsPlain));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.usSeen << " -> " << c.usStored);
    // Sets the seen counter by hand, so one open order can serve all rows. DtxHeaderChanged is
    // called directly, without taking a lock.
    order_->usChangeCount = c.usSeen;
    PublishElsewhere(c.usStored, kRoot, kFreeList, kFileLength);
    EXPECT_EQ(DtxHeaderChanged(&area_, order_), c.fChanged);
    EXPECT_EQ(order_->usChangeCount, c.usStored);
  }
}

TEST_F(OrderLockTest, ShortHeaderReadKeepsWhatWasSeenAndCountsAsAChange) {
  ASSERT_NO_FATAL_FAILURE(OpenOrder(kFlagsManyReaders));
  // The file holds 0 as its free list, so a value of five pages in memory would reveal any field
  // copied from the incomplete header.
  order_->ulFreeList = 5 * kPageSize;
  const int32_t result = RunInChild([&] {
    const int32_t h = RtOpen(path_.c_str(), nullptr, kSharedRW, nullptr, nullptr);
    // One byte short of the prefix. The counter on disk is unchanged, but an incomplete read must
    // not be taken as proof that nothing changed.
    return h >= 0 && RtTruncate(h, kHeaderPrefixSize - 1) != 0 ? 1 : 0;
  });
  ASSERT_EQ(result, 1);

  EXPECT_EQ(DtxHeaderChanged(&area_, order_), 1u);
  EXPECT_EQ(order_->usChangeCount, kCounter);
  EXPECT_EQ(order_->ulRoot, kRoot);
  EXPECT_EQ(order_->ulFreeList, 5 * kPageSize);

  DtxRefresh(&area_, order_);
  // The refresh clears the position even though the header could not be read in full.
  EXPECT_EQ(order_->uiDepth, 0u);
  // New pages never go below the header page.
  EXPECT_EQ(order_->ulFileEnd, kPageSize);
}

}  // namespace
