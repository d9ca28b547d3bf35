// Tests of the process-wide page cache (host/page_cache.cpp) on real files:
// reading, writing, flushing, eviction with write-back, held pages, the
// error state, the validity window and forgetting or discarding a file.
// Each test works in its own temporary directory and leaves the cache empty
// and at its default capacity.
#include "host/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/internal.h"
#include "tests/support/scratch_dir.h"

using namespace quoril::host;

namespace {

// Exactly kPageCacheMinFrames pages fit in this. Tests that need eviction set it, so that a few
// hundred pages are enough to overfill the cache.
constexpr uint32_t kMinCapacityBytes = kPageCacheMinFrames * kPageSize;

// Page number to byte offset, in the 32 bits that the cache calls take.
uint32_t Off(uint32_t uiPage) { return uiPage * kPageSize; }

// The bytes of page uiPage written with uiTag: different for every page and tag.
uint8_t PatternByte(uint32_t uiPage, uint8_t uiTag, uint32_t i) {
  // The sum is cut to a byte: page 2 with tag 9 starts with 14 + 279 = 293, which becomes 37,
  // while with tag 0 it starts with 14. The tags used here therefore change every byte of a page,
  // and stale content shows at once.
  return static_cast<uint8_t>(uiPage * 7 + uiTag * 31 + i);
}

void FillPage(uint8_t* p, uint32_t uiPage, uint8_t uiTag) {
  for (uint32_t i = 0; i < kPageSize; ++i) p[i] = PatternByte(uiPage, uiTag, i);
}

// Compares a whole page, so p must point to kPageSize readable bytes.
bool HoldsPage(const uint8_t* p, uint32_t uiPage, uint8_t uiTag) {
  for (uint32_t i = 0; i < kPageSize; ++i) {
    if (p[i] != PatternByte(uiPage, uiTag, i)) return false;
  }
  return true;
}

bool AllZero(const uint8_t* p) {
  for (uint32_t i = 0; i < kPageSize; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(SetPageCacheCapacity(kPageCacheDefaultBytes));
    PageClearError(0);
    ResetPageCacheStatistics();
  }

  void TearDown() override {
    for (int fd : fds_) {
      PageDiscardFile(fd);
      close(fd);
    }
    EXPECT_EQ(PageCacheStatistics().uiResidentPages, 0u);
    EXPECT_TRUE(SetPageCacheCapacity(kPageCacheDefaultBytes));
    PageClearError(0);
  }

  std::string PathOf(const char* szName) const { return dir_ / szName; }

  // Creates szName with uiPages pages of tag 0 plus uiTailBytes bytes and
  // returns a descriptor opened with iFlags.
  int MakeFile(const char* szName, uint32_t uiPages, int iFlags = O_RDWR, uint32_t uiTailBytes = 0) {
    // The vector starts zeroed and only whole pages get the pattern, so tail bytes stay zero.
    std::vector<uint8_t> bytes(size_t{uiPages} * kPageSize + uiTailBytes);
    for (uint32_t p = 0; p < uiPages; ++p) FillPage(&bytes[size_t{p} * kPageSize], p, 0);
    // Filling needs a writable descriptor even when the test wants a read-only one, so this one is
    // closed and the file is opened again with iFlags.
    int fd = open(PathOf(szName).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return Open(szName, iFlags);
  }

  int Open(const char* szName, int iFlags) {
    int fd = open(PathOf(szName).c_str(), iFlags);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }

  // The page as the file holds it, bypassing the cache.
  static std::vector<uint8_t> DiskPage(int fd, uint32_t uiPage) {
    std::vector<uint8_t> page(kPageSize);
    // pread leaves the file position alone. The page must lie wholly inside the file, or the count
    // falls short.
    EXPECT_EQ(pread(fd, page.data(), kPageSize, Off(uiPage)), static_cast<ssize_t>(kPageSize));
    return page;
  }

  static off_t FileSize(int fd) {
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return st.st_size;
  }

  test_support::ScratchDir dir_;
  std::vector<int> fds_;
};

// ---- reading, writing and flushing ----

TEST_F(PageCacheTest, WritesReachTheFileAtFlushAndFilePositionStays) {
  int fd = MakeFile("a.ntx", 4);
  // A position other than 0 makes any seek by the cache visible in the last check.
  ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);

  EXPECT_TRUE(HoldsPage(PageRead(fd, Off(1), kPageSize), 1, 0));
  // Pages become dirty in three ways here: handed out by PageWrite, read and then marked, or made
  // by PageNew.
  FillPage(PageWrite(fd, Off(2), kPageSize), 2, 9);
  FillPage(PageRead(fd, Off(3), kPageSize), 3, 9);
  PageMarkDirty(fd, Off(3));
  uint8_t* pNew = PageNew(fd, Off(4), kPageSize);
  EXPECT_TRUE(AllZero(pNew));
  FillPage(pNew, 4, 9);

  PageCacheStats s = PageCacheStatistics();
  // Pages 1, 2 and 3 were read; pages 2, 3 and 4 are dirty.
  EXPECT_EQ(s.ulDiskReads, 3u);  // PageNew does not read
  EXPECT_EQ(s.uiDirtyPages, 3u);
  EXPECT_TRUE(HoldsPage(DiskPage(fd, 2).data(), 2, 0)) << "written before the flush";

  EXPECT_EQ(PageFlushFile(fd, 1), 1);
  EXPECT_EQ(PageError(), 0);
  EXPECT_EQ(PageCacheStatistics().uiDirtyPages, 0u);

  int fd2 = Open("a.ntx", O_RDONLY);
  EXPECT_TRUE(HoldsPage(PageRead(fd2, Off(1), kPageSize), 1, 0));
  for (uint32_t p = 2; p <= 4; ++p) EXPECT_TRUE(HoldsPage(PageRead(fd2, Off(p), kPageSize), p, 9)) << p;
  // Page 4 lay just past the old end, so the flush grew the file from four pages to five.
  EXPECT_EQ(FileSize(fd), 5 * off_t{kPageSize});
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);
}

TEST_F(PageCacheTest, PageNewZeroFillsACachedPageWithoutReading) {
  int fd = MakeFile("a.ntx", 2);
  uint8_t* p = PageRead(fd, Off(1), kPageSize);
  ResetPageCacheStatistics();
  // The same frame comes back, so the pointer from PageRead now sees the zeroes. The page is dirty
  // at once, though nobody has written to it.
  EXPECT_EQ(PageNew(fd, Off(1), kPageSize), p);
  EXPECT_TRUE(AllZero(p));
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u);
  EXPECT_EQ(PageCacheStatistics().uiDirtyPages, 1u);
}

TEST_F(PageCacheTest, MarkDirtyOfAnUncachedPageDoesNothing) {
  int fd = MakeFile("a.ntx", 2);
  // Marking neither loads the page nor reports an error.
  PageMarkDirty(fd, Off(1));
  EXPECT_EQ(PageError(), 0);
  EXPECT_EQ(PageCacheStatistics().uiResidentPages, 0u);
  EXPECT_EQ(PageCacheStatistics().uiDirtyPages, 0u);
}

TEST_F(PageCacheTest, FlushKeepOneKeepsPagesAndKeepZeroDropsThem) {
  int fd = MakeFile("a.ntx", 4);
  uint8_t* p = PageWrite(fd, Off(1), kPageSize);
  FillPage(p, 1, 3);

  EXPECT_EQ(PageFlushFile(fd, 1), 1);
  ResetPageCacheStatistics();
  // The same pointer and a hit without a disk read show that the frame itself stayed.
  EXPECT_EQ(PageRead(fd, Off(1), kPageSize), p);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u);
  EXPECT_EQ(PageCacheStatistics().ulHits, 1u);

  // The page is already clean, so this flush has only to drop it. The next read must fetch from
  // disk what the first flush wrote.
  EXPECT_EQ(PageFlushFile(fd, 0), 1);
  EXPECT_EQ(PageCacheStatistics().uiResidentPages, 0u);
  ResetPageCacheStatistics();
  EXPECT_TRUE(HoldsPage(PageRead(fd, Off(1), kPageSize), 1, 3));
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 1u);
}

TEST_F(PageCacheTest, FlushWritesAscendingRunsOfNeighboursInOneCallEach) {
  int fd = MakeFile("a.ntx", 10);
  // Written out of order on purpose: the flush has to sort the pages before it can join 3, 4 and
  // 5.
  for (uint32_t p : {7u, 5u, 3u, 1u, 4u}) FillPage(PageWrite(fd, Off(p), kPageSize), p, 2);
  ResetPageCacheStatistics();

  EXPECT_EQ(PageFlushFile(fd, 1), 1);
  PageCacheStats s = PageCacheStatistics();
  EXPECT_EQ(s.ulPagesWritten, 5u);
  EXPECT_EQ(s.ulWriteCalls, 3u);  // {1}, {3, 4, 5}, {7}
  for (uint32_t p = 0; p < 10; ++p) {
    // The gaps must keep tag 0: joining runs across page 2 or 6 would add calls' worth of pages
    // that were never dirtied.
    bool fWritten = p == 1 || p == 3 || p == 4 || p == 5 || p == 7;
    EXPECT_TRUE(HoldsPage(DiskPage(fd, p).data(), p, fWritten ? 2 : 0)) << p;
  }
}

TEST_F(PageCacheTest, LongRunIsWrittenCompletely) {
  const uint32_t uiPages = 300;
  int fd = MakeFile("a.ntx", 1);
  // The file starts with one page and grows to 300 in a single unbroken run. The number of write
  // calls is left open; only the content and size count.
  for (uint32_t p = 0; p < uiPages; ++p) FillPage(PageNew(fd, Off(p), kPageSize), p, 4);
  EXPECT_EQ(PageFlushFile(fd, 1), 1);
  EXPECT_EQ(FileSize(fd), off_t{uiPages} * kPageSize);
  for (uint32_t p = 0; p < uiPages; ++p) EXPECT_TRUE(HoldsPage(DiskPage(fd, p).data(), p, 4)) << p;
}

// ---- reading ahead ----

// A read brings the pages after it along: they are hits later, hold the
// file's bytes and count as pages read once. It stops at a page the cache
// holds already (a page changed in the cache keeps its change), and near
// the end of the file the page asked for is still read whole.
TEST_F(PageCacheTest, AReadBringsTheFollowingPagesButNeverOverAChangedOne) {
  int fd = MakeFile("a.ntx", 40);
  FillPage(PageWrite(fd, Off(8), kPageSize), 8, 5);
  ResetPageCacheStatistics();
  PageRead(fd, Off(2), kPageSize);
  const uint64_t ulRead = PageCacheStatistics().ulDiskReads;
  EXPECT_EQ(ulRead, 6u) << "pages 2 to 7, up to the cached page 8";
  for (uint32_t p = 3; p < 8; ++p) EXPECT_TRUE(HoldsPage(PageRead(fd, Off(p), kPageSize), p, 0)) << p;
  EXPECT_TRUE(HoldsPage(PageRead(fd, Off(8), kPageSize), 8, 5)) << "the change stays";
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, ulRead);
  EXPECT_EQ(PageCacheStatistics().ulHits, 6u);

  // Pages 30 to 39 are all there is after page 30; pages 36 to 39 then
  // come one by one.
  EXPECT_TRUE(HoldsPage(PageRead(fd, Off(35), kPageSize), 35, 0));
  for (uint32_t p = 36; p < 40; ++p) EXPECT_TRUE(HoldsPage(PageRead(fd, Off(p), kPageSize), p, 0)) << p;
  EXPECT_EQ(PageError(), 0);
  PageRead(fd, Off(40), kPageSize);
  EXPECT_EQ(PageError(), 1) << "no page past the end";
  PageClearError(0);
}

// Pages read ahead take only free frames: a full cache reads one page at
// a time and keeps the pages handed out.
TEST_F(PageCacheTest, AFullCacheReadsNoPageAhead) {
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  int fd = MakeFile("a.ntx", 200);
  for (uint32_t p = 0; p < kPageCacheMinFrames; ++p) PageRead(fd, Off(p), kPageSize);
  EXPECT_EQ(PageCacheStatistics().uiResidentPages, kPageCacheMinFrames);
  ResetPageCacheStatistics();
  PageRead(fd, Off(100), kPageSize);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 1u);
  EXPECT_EQ(PageCacheStatistics().uiResidentPages, kPageCacheMinFrames);
}

// ---- capacity and eviction ----

TEST_F(PageCacheTest, EvictionWritesDirtyPagesBackAtSmallCapacity) {
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  const uint32_t uiPages = 200;
  int fd = MakeFile("a.ntx", uiPages);
  // The bytes are filled in after PageWrite has returned, and an eviction some calls later must
  // still save them.
  for (uint32_t p = 0; p < uiPages; ++p) FillPage(PageWrite(fd, Off(p), kPageSize), p, 5);

  PageCacheStats s = PageCacheStatistics();
  // The first kPageCacheMinFrames pages find free frames; each later one evicts a page. All
  // victims are dirty, so evictions and written pages are equal.
  EXPECT_EQ(s.ulEvictions, uiPages - kPageCacheMinFrames);
  EXPECT_EQ(s.ulPagesWritten, uiPages - kPageCacheMinFrames);
  EXPECT_EQ(s.uiResidentPages, kPageCacheMinFrames);
  EXPECT_EQ(PageFlushFile(fd, 1), 1);
  for (uint32_t p = 0; p < uiPages; ++p) EXPECT_TRUE(HoldsPage(DiskPage(fd, p).data(), p, 5)) << p;
}

TEST_F(PageCacheTest, CapacityIsClampedToTheMinimumAndShrinkingWritesBack) {
  // Too small a request still succeeds, but with the minimum capacity.
  ASSERT_TRUE(SetPageCacheCapacity(1000));
  EXPECT_EQ(PageCacheCapacity(), kMinCapacityBytes);
  ASSERT_TRUE(SetPageCacheCapacity(10 << 20));
  EXPECT_EQ(PageCacheCapacity(), uint64_t{10} << 20);

  const uint32_t uiPages = 200;
  int fd = MakeFile("a.ntx", uiPages);
  for (uint32_t p = 0; p < uiPages; ++p) FillPage(PageWrite(fd, Off(p), kPageSize), p, 6);
  EXPECT_EQ(PageCacheStatistics().ulEvictions, 0u);

  // Shrinking evicts at once, not at the next read. The pages that remain are still dirty, and the
  // flush below writes them.
  EXPECT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  PageCacheStats s = PageCacheStatistics();
  EXPECT_EQ(s.uiResidentPages, kPageCacheMinFrames);
  EXPECT_EQ(s.ulPagesWritten, uiPages - kPageCacheMinFrames);
  EXPECT_EQ(PageFlushFile(fd, 0), 1);
  for (uint32_t p = 0; p < uiPages; ++p) EXPECT_TRUE(HoldsPage(DiskPage(fd, p).data(), p, 6)) << p;
}

TEST_F(PageCacheTest, HeldPagesSurvivePressureAndHoldsNest) {
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  int fd = MakeFile("a.ntx", 200);
  auto pressure = [&] {
    // Reads every page except page 0, which is more than the cache can hold, so an unheld page 0
    // is pushed out.
    for (uint32_t p = 1; p < 200; ++p) PageRead(fd, Off(p), kPageSize);
  };
  uint8_t* pHeld = PageHold(fd, 0, kPageSize);
  EXPECT_EQ(PageHold(fd, 0, kPageSize), pHeld);

  pressure();
  EXPECT_EQ(PageCacheStatistics().uiResidentPages, kPageCacheMinFrames + 1) << "held frames come on top";
  // Two holds need two drops. After this one the page must still resist the pressure.
  PageDrop(pHeld);
  pressure();
  ResetPageCacheStatistics();
  EXPECT_EQ(PageRead(fd, 0, kPageSize), pHeld);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u) << "one hold is still in force";
  EXPECT_TRUE(HoldsPage(pHeld, 0, 0));

  PageDrop(pHeld);
  pressure();
  ResetPageCacheStatistics();
  EXPECT_TRUE(HoldsPage(PageRead(fd, 0, kPageSize), 0, 0));
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 1u) << "evicted once no hold remains";
}

TEST_F(PageCacheTest, ExplicitDropsDetachAHeldPageUntilItsPageDrop) {
  int fd = MakeFile("a.ntx", 2);
  using DropAll = void (*)(int32_t);
  const DropAll drops[] = {
      [](int32_t h) { EXPECT_EQ(PageFlushFile(h, 0), 1); },
      [](int32_t h) { PageDiscardFile(h); },
      [](int32_t h) { PageDiscardFile(h); },
  };
  for (DropAll drop : drops) {
    uint8_t* pHeld = PageHold(fd, Off(1), kPageSize);
    drop(fd);
    EXPECT_EQ(PageCacheStatistics().uiResidentPages, 0u);
    uint8_t* pFresh = PageRead(fd, Off(1), kPageSize);
    EXPECT_NE(pFresh, pHeld);
    FillPage(pFresh, 1, 7);
    EXPECT_TRUE(HoldsPage(pHeld, 1, 0)) << "the held frame is neither freed nor reused";
    PageDrop(pHeld);
    PageDiscardFile(fd);
  }
}

// ---- the validity window ----

TEST_F(PageCacheTest, HandedOutPageOutlivesTheWindowAtMinimumCapacity) {
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  int fd = MakeFile("a.ntx", 300);
  for (uint32_t p = 0; p < 100; ++p) PageRead(fd, Off(p), kPageSize);  // the cache is full
  // Handed out again as a hit while it is the next page to go (the reads
  // ahead of the filling gave hits of their own).
  const uint32_t uiFirst = 100 - kPageCacheMinFrames;
  ResetPageCacheStatistics();
  uint8_t* pFirst = PageRead(fd, Off(uiFirst), kPageSize);
  ASSERT_EQ(PageCacheStatistics().ulHits, 1u);
  for (uint32_t p = 100; p < 100 + kPageValidWindow; ++p) PageRead(fd, Off(p), kPageSize);
  EXPECT_TRUE(HoldsPage(pFirst, uiFirst, 0));
  ResetPageCacheStatistics();
  EXPECT_EQ(PageRead(fd, Off(uiFirst), kPageSize), pFirst);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u);
}

// All frames older than the page are dirty and cannot be written: eviction
// must not take the page before the window has passed; the cache grows past
// its capacity instead, and the read of a sound page succeeds.
TEST_F(PageCacheTest, FailingWriteBacksNeverEvictInsideTheWindow) {
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  int fdRo = MakeFile("ro.ntx", 100, O_RDONLY);
  int fd = MakeFile("a.ntx", 10);
  const uint32_t uiOld = kPageCacheMinFrames - 1;
  for (uint32_t p = 0; p < uiOld; ++p) PageWrite(fdRo, Off(p), kPageSize);
  uint8_t* pFirst = PageRead(fd, Off(5), kPageSize);
  // Hand out kPageValidWindow - 1 other pages again, then ask for one more.
  for (uint32_t p = 0; p + 1 < kPageValidWindow; ++p) PageRead(fdRo, Off(p), kPageSize);
  EXPECT_EQ(PageError(), 0);
  EXPECT_TRUE(HoldsPage(PageRead(fd, Off(6), kPageSize), 6, 0));
  EXPECT_EQ(PageError(), 0) << "no frame could be freed, so the cache grew";

  ResetPageCacheStatistics();
  EXPECT_EQ(PageRead(fd, Off(5), kPageSize), pFirst);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u);
  EXPECT_TRUE(HoldsPage(pFirst, 5, 0));
  EXPECT_EQ(PageCacheStatistics().uiDirtyPages, uiOld);
}

// ---- errors ----

struct BadRequest {
  const char* szWhat;
  bool fBadHandle;
  uint32_t ulOffset;
  uint32_t uiSize;
};

TEST_F(PageCacheTest, BadRequestsSetTheErrorAndGetAZeroedScratchFrame) {
  const BadRequest cases[] = {
      {"past the end", false, Off(3), kPageSize},
      {"page cut short by the end", false, Off(2), kPageSize},
      {"offset not a page multiple", false, 100, kPageSize},
      {"size other than a page", false, 0, 512},
      {"no handle", true, 0, kPageSize},
  };
  using Getter = uint8_t* (*)(int32_t, uint32_t, uint32_t);
  const Getter getters[] = {PageRead, PageWrite, PageHold, PageNew};
  // Two full pages and half a page: Off(2) starts inside the file but cannot be read whole, while
  // Off(3) lies beyond the end.
  int fd = MakeFile("a.ntx", 2, O_RDWR, kPageSize / 2);
  EXPECT_TRUE(HoldsPage(PageRead(fd, Off(1), kPageSize), 1, 0));
  for (const BadRequest& c : cases) {
    for (Getter get : getters) {
      // PageNew reads nothing, so only its argument checks can fail.
      if (get == PageNew && !c.fBadHandle && c.ulOffset % kPageSize == 0 && c.uiSize == kPageSize) continue;
      SCOPED_TRACE(c.szWhat);
      uint8_t* p = get(c.fBadHandle ? -1 : fd, c.ulOffset, c.uiSize);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(AllZero(p));
      EXPECT_NE(PageError(), 0);
      // The scratch frame is a full page even when the request asked for 512 bytes.
      std::memset(p, 0xEE, kPageSize);  // lost; the next scratch is zero again
      PageDrop(p);                      // ignored
      // A pending error does not stop good requests, and their success does not clear it.
      EXPECT_TRUE(HoldsPage(PageRead(fd, Off(1), kPageSize), 1, 0));
      EXPECT_NE(PageError(), 0) << "the error stays until cleared";
      PageClearError(0);
      EXPECT_EQ(PageError(), 0);
    }
  }
  // Only page 1 is cached: failed requests leave no frame behind.
  EXPECT_EQ(PageCacheStatistics().uiResidentPages, 1u);
}

TEST_F(PageCacheTest, FailedWriteKeepsThePageDirtyAndCachedForALaterFlush) {
  // The writable descriptor returned here is not used, but it stays in fds_ for TearDown.
  MakeFile("a.ntx", 2);
  int fd = Open("a.ntx", O_RDONLY);
  uint8_t* p = PageWrite(fd, Off(1), kPageSize);
  FillPage(p, 1, 4);

  // Even the flush that normally drops pages must keep this one, because the cache holds the only
  // copy of the change.
  for (uint32_t uiKeep : {1u, 0u}) {
    EXPECT_EQ(PageFlushFile(fd, uiKeep), 0);
    EXPECT_NE(PageError(), 0);
    PageClearError(0);
  }
  ResetPageCacheStatistics();
  EXPECT_EQ(PageRead(fd, Off(1), kPageSize), p);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u);
  EXPECT_EQ(PageCacheStatistics().uiDirtyPages, 1u);

  // The same handle now refers to a writable open file: the retry succeeds.
  int fdRw = Open("a.ntx", O_RDWR);
  // dup2 keeps the number fd, under which the page is cached, and points it at the writable open
  // file.
  ASSERT_EQ(dup2(fdRw, fd), fd);
  EXPECT_EQ(PageFlushFile(fd, 0), 1);
  EXPECT_EQ(PageError(), 0);
  EXPECT_TRUE(HoldsPage(DiskPage(fdRw, 1).data(), 1, 4));
}

TEST_F(PageCacheTest, EvictionPassesOverAVictimWhoseWriteFails) {
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  int fdRo = MakeFile("ro.ntx", 10, O_RDONLY);
  int fd = MakeFile("a.ntx", 150);
  // These ten are the oldest pages, so eviction reaches them first, fails to write them and must
  // move on to clean ones.
  for (uint32_t p = 0; p < 10; ++p) PageWrite(fdRo, Off(p), kPageSize);
  for (uint32_t p = 0; p < 150; ++p) EXPECT_TRUE(HoldsPage(PageRead(fd, Off(p), kPageSize), p, 0));
  // Failed write-backs are only counted as long as another frame can be freed; the caller sees no
  // error.
  EXPECT_EQ(PageError(), 0) << "the read itself succeeded";
  EXPECT_GT(PageCacheStatistics().ulWriteFailures, 0u);

  ResetPageCacheStatistics();
  for (uint32_t p = 0; p < 10; ++p) PageRead(fdRo, Off(p), kPageSize);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u) << "the unwritten pages stayed";
  EXPECT_EQ(PageCacheStatistics().uiDirtyPages, 10u);
}

// The discard (at close, and of a shared file's stale pages): the file's
// pages go, the changed ones unwritten; another file's stay.
TEST_F(PageCacheTest, DiscardDropsTheFilesPagesWithoutWriting) {
  int fd = MakeFile("a.ntx", 2);
  int fdOther = MakeFile("b.ntx", 1);
  {
    FillPage(PageWrite(fd, 0, kPageSize), 0, 8);
    PageRead(fd, Off(1), kPageSize);
    FillPage(PageWrite(fdOther, 0, kPageSize), 0, 8);
    ResetPageCacheStatistics();

    PageDiscardFile(fd);
    PageCacheStats s = PageCacheStatistics();
    EXPECT_EQ(s.ulLostPages, 1u);
    EXPECT_EQ(s.ulWriteCalls, 0u);
    EXPECT_EQ(s.uiResidentPages, 1u) << "the other file's page stays";
    EXPECT_EQ(s.uiDirtyPages, 1u);
    EXPECT_TRUE(HoldsPage(DiskPage(fd, 0).data(), 0, 0));
    EXPECT_TRUE(HoldsPage(PageRead(fd, 0, kPageSize), 0, 0));
    EXPECT_TRUE(HoldsPage(PageRead(fdOther, 0, kPageSize), 0, 8));
    PageDiscardFile(fd);
    PageDiscardFile(fdOther);
  }
}

}  // namespace

namespace {

// ---- the driver's marks ----

// A mark stays with the cached page through hits, writes and holds, and is
// 0 again whenever the frame's bytes are new: read again from the file
// after the page left the cache, or zeroed by PageNew.
TEST_F(PageCacheTest, AMarkLastsWhileTheBytesAreTheOnesItWasGivenFor) {
  int fd = MakeFile("a.ntx", kPageCacheMinFrames + 8);
  EXPECT_EQ(PageMarkOf(fd, Off(1)), nullptr) << "not cached";
  PageRead(fd, Off(1), kPageSize);
  uint32_t* mark = PageMarkOf(fd, Off(1));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(*mark, 0u);
  *mark = 7;
  PageRead(fd, Off(2), kPageSize);
  PageRead(fd, Off(1), kPageSize);
  PageWrite(fd, Off(1), kPageSize);
  PageDrop(PageHold(fd, Off(1), kPageSize));
  EXPECT_EQ(*PageMarkOf(fd, Off(1)), 7u);
  EXPECT_EQ(*PageMarkOf(fd, Off(2)), 0u) << "each page has its own";

  PageNew(fd, Off(1), kPageSize);
  EXPECT_EQ(*PageMarkOf(fd, Off(1)), 0u);

  *PageMarkOf(fd, Off(2)) = 9;
  ASSERT_EQ(PageFlushFile(fd, 0), 1);
  EXPECT_EQ(PageMarkOf(fd, Off(2)), nullptr);
  PageRead(fd, Off(2), kPageSize);
  EXPECT_EQ(*PageMarkOf(fd, Off(2)), 0u) << "read from the file again";

  // Pushed out by other pages at the smallest capacity, then read again,
  // possibly into the same frame.
  ASSERT_TRUE(SetPageCacheCapacity(kMinCapacityBytes));
  *PageMarkOf(fd, Off(2)) = 9;
  for (uint32_t p = 3; p < kPageCacheMinFrames + 8; ++p) PageRead(fd, Off(p), kPageSize);
  EXPECT_EQ(PageMarkOf(fd, Off(2)), nullptr);
  PageRead(fd, Off(2), kPageSize);
  EXPECT_EQ(*PageMarkOf(fd, Off(2)), 0u);
}

// Many pages in and out of a small cache in a random order, some of them
// changed: every hand-out is the page asked for, with its latest bytes, as
// the index of cached pages takes entries in and out around each other.
TEST_F(PageCacheTest, RandomChurnAlwaysHandsOutThePageAskedFor) {
  // Enough pages cached that entries often share a probe run.
  constexpr uint32_t kPages = 3000;
  int fd = MakeFile("a.ntx", kPages);
  ASSERT_TRUE(SetPageCacheCapacity(1000 * kPageSize));
  std::vector<uint8_t> tags(kPages, 0);
  std::mt19937 rng(4);
  for (int i = 0; i < 40000; ++i) {
    const uint32_t page = rng() % kPages;
    if (rng() % 4 == 0) {
      tags[page] = static_cast<uint8_t>(tags[page] + 1);
      FillPage(PageWrite(fd, Off(page), kPageSize), page, tags[page]);
    } else {
      ASSERT_TRUE(HoldsPage(PageRead(fd, Off(page), kPageSize), page, tags[page])) << "page " << page;
    }
  }
  EXPECT_EQ(PageError(), 0);
  ASSERT_EQ(PageFlushFile(fd, 0), 1);
  for (uint32_t page = 0; page < kPages; ++page) {
    ASSERT_TRUE(HoldsPage(DiskPage(fd, page).data(), page, tags[page])) << "page " << page;
  }
}

}  // namespace
