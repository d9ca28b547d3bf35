// The process-wide page cache: kPageSize frames of file pages keyed by
// (file handle, page offset). Owns the Page* services of
// abi/host_services.h and the controls of host/page_cache.h. The driver
// calls the Page* services; the file layer calls PageDiscardFile when it
// closes a file (after the caller's last flush, so that a later file that
// gets the same descriptor number never sees stale pages); the runtime, the
// CLI and tests call the controls.
//
// Pages move with the positional reads and writes of host/platform.h only,
// so the handle's file position, which RtSeek/RtRead/RtWrite use, never
// changes here.
//
// Threads: single-threaded by contract; the host calls in from one thread at
// a time and nothing here locks.
//
// THE VALIDITY GUARANTEE: a page handed out (PageRead, PageWrite, PageNew,
// PageHold) stays valid and in place until at least kPageValidWindow other
// distinct pages have been handed out since; a held page stays until its last
// PageDrop. The tree code relies on it to work on several pages at once (a
// split keeps the page being split, the new page and the parent; rebalancing
// keeps the parent and two siblings). Only explicit drops end it earlier:
// PageFlushFile with keep 0, PageDiscardFile and a smaller capacity; a held page they drop leaves the cache (nobody finds it
// again) but its frame stays intact until its last PageDrop.
//
// Reading ahead: a page read from a file brings the pages after it along
// in the same read (up to kReadAheadPages in all), those that are not
// cached yet, while the cache has free frames for them; it never evicts.
// Files opened to share are read page by page: another process's change
// drops all their pages at the next lock, so pages read ahead would mostly
// be read for nothing.
// They join the LRU list at its tail, as pages not handed out yet, and are
// the first to leave when room is needed. They are as fresh as the page
// asked for: read at the same moment, under the same locks. Near the end
// of the file the longer read fails and the page is read alone; the cache
// remembers where that happened for one file, so that the reads
// near its end (all reads of a small file) do not try again and again.
//
// Marks: each frame keeps one word for the driver (PageMarkOf), set to 0
// whenever the frame's bytes come from the file or are zeroed; the driver
// records there that it has checked the page. A hit on the page handed out
// last (the common re-read of the same page) takes no lookup.
//
// Failures: a bad request, a failed or short read, or a page for which no
// frame can be had (memory is out) sets the error state (PageError) until
// PageClearError and gets a zero-filled scratch frame whose contents are
// lost. A failed write leaves its page dirty and cached: a flush reports it (error state, 0)
// and the next flush retries; an eviction passes on to the next candidate
// without setting the error state, since the caller's own page is fine.
//
// Invariants:
//  (1) Every frame is in exactly one state: free (on the free list), cached
//      and unheld (in the index, on the LRU list), cached and held (in the
//      index, on the held list) or orphaned (held, no longer in the index, in
//      no list; it becomes free at its last PageDrop).
//  (2) A page is cached in at most one frame. Exactly the dirty frames are on
//      the dirty list, and every dirty frame is cached.
//  (3) Frames never move: they live in blocks of kFramesPerBlock frames, and a
//      block is freed only when none of its frames is in use.
//  (4) The LRU list runs from the most recently handed-out frame to the least.
//      Every frame ahead of a frame F was handed out after F, so F's position
//      is at most the number of distinct pages handed out since F. Eviction
//      takes only frames at position kPageValidWindow or beyond, and the cache
//      grows until at least kPageCacheMinFrames frames besides the held ones
//      exist, so eviction always has candidates. Together: the guarantee above.
//  (5) A dirty page leaves the cache only after its write succeeded, except
//      through PageDiscardFile, which counts it lost.
//  (6) The frames in use exceed the capacity only while writes fail: when
//      no candidate can be written back, a new frame is taken instead, so
//      that a change in progress can still read the pages it needs (a key
//      change whose removal follows its insertion must not fail half-way
//      for want of a frame). Such frames are reused, not freed, once
//      evictions succeed again; their number is bounded by the distinct
//      pages changed while the writes failed.
#include "host/page_cache.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <vector>

#include "abi/host_services.h"
#include "host/handles.h"
#include "host/internal.h"
#include "host/platform.h"

namespace quoril::host {

namespace {

constexpr uint32_t kFramesPerBlock = 64;              // frames allocated together
constexpr uint32_t kReadAheadPages = 16;              // pages one read from a file brings in at most
constexpr uint32_t kPagesPerWriteCall = kOsMaxSpans;  // longest run one OsWriteAt writes
constexpr uint32_t kMaxFrames = UINT32_MAX / 2;  // bound of the configured capacity
constexpr uint32_t kDefaultFrames = static_cast<uint32_t>(kPageCacheDefaultBytes / kPageSize);
static_assert(kDefaultFrames >= kPageCacheMinFrames);

struct FrameBlock;
struct Frame;

// Links of one intrusive list.
struct Links {
  Frame* pPrev = nullptr;  // towards the head
  Frame* pNext = nullptr;  // towards the tail
};

struct Frame {
  uint8_t* pData = nullptr;      // the kPageSize bytes of the frame, fixed for its life
  FrameBlock* pBlock = nullptr;  // the block that owns the frame
  int32_t hFile = -1;            // file of the cached page, -1 while free
  uint32_t ulOffset = 0;         // page offset of the cached page
  uint32_t uiHolds = 0;          // PageHold calls not yet dropped
  uint32_t uiMark = 0;           // the driver's mark (PageMarkOf); 0 whenever the bytes are new
  bool fCached = false;          // in the index (invariant 1)
  bool fDirty = false;           // modified since last written (invariant 2)
  Links list;                    // free, LRU or held list
  Links dirty;                   // dirty list
};

struct FrameBlock {
  alignas(64) uint8_t abData[kFramesPerBlock * kPageSize];  // the frames' bytes
  Frame aFrames[kFramesPerBlock];                          // aFrames[i] owns page i of abData
  uint32_t uiUsed = 0;  // frames of the block that are not free

  FrameBlock() {
    for (uint32_t i = 0; i < kFramesPerBlock; ++i) {
      aFrames[i].pData = abData + i * kPageSize;
      aFrames[i].pBlock = this;
    }
  }
};

// A doubly linked list through the Links member `Frame::*kMember`.
template <Links Frame::*kMember>
struct FrameList {
  Frame* pHead = nullptr;
  Frame* pTail = nullptr;
  uint32_t uiCount = 0;

  void PushFront(Frame* f) {
    (f->*kMember).pPrev = nullptr;
    (f->*kMember).pNext = pHead;
    if (pHead != nullptr) (pHead->*kMember).pPrev = f;
    pHead = f;
    if (pTail == nullptr) pTail = f;
    ++uiCount;
  }
  // REQUIRES: f is on this list.
  void Remove(Frame* f) {
    Links& l = f->*kMember;
    if (l.pPrev != nullptr) (l.pPrev->*kMember).pNext = l.pNext; else pHead = l.pNext;
    if (l.pNext != nullptr) (l.pNext->*kMember).pPrev = l.pPrev; else pTail = l.pPrev;
    l = Links{};
    --uiCount;
  }
  void PushBack(Frame* f) {
    (f->*kMember).pNext = nullptr;
    (f->*kMember).pPrev = pTail;
    if (pTail != nullptr) (pTail->*kMember).pNext = f;
    pTail = f;
    if (pHead == nullptr) pHead = f;
    ++uiCount;
  }
  Frame* PopFront() {
    Frame* f = pHead;
    if (f != nullptr) Remove(f);
    return f;
  }
};

uint64_t PageKey(int32_t hFile, uint32_t ulOffset) {
  return (uint64_t{static_cast<uint32_t>(hFile)} << 32) | ulOffset;
}

// The index of cached pages: an open-addressing table of (PageKey, frame)
// with linear probing, at most half full, so that a lookup is a multiply
// and, mostly, one slot. Deleting shifts the probe run back instead of
// leaving a tombstone, so the table never fills with dead slots.
class PageIndex {
 public:
  Frame* Find(uint64_t ulKey) const {
    if (uiSize_ == 0) return nullptr;
    for (uint32_t i = Home(ulKey);; i = (i + 1) & uiMask_) {
      const Slot& slot = aSlots_[i];
      if (slot.pFrame == nullptr) return nullptr;
      if (slot.ulKey == ulKey) return slot.pFrame;
    }
  }
  // REQUIRES: ulKey is not in the index. Throws only std::bad_alloc, before
  // changing anything.
  void Insert(uint64_t ulKey, Frame* f) {
    if (2 * (uiSize_ + 1) > aSlots_.size()) Grow();
    Place(ulKey, f);
    ++uiSize_;
  }
  void Erase(uint64_t ulKey) {
    if (uiSize_ == 0) return;
    uint32_t i = Home(ulKey);
    while (aSlots_[i].pFrame != nullptr && aSlots_[i].ulKey != ulKey) i = (i + 1) & uiMask_;
    if (aSlots_[i].pFrame == nullptr) return;
    // Moves back every later slot of the run that may stand in the gap.
    for (uint32_t j = (i + 1) & uiMask_; aSlots_[j].pFrame != nullptr; j = (j + 1) & uiMask_) {
      const uint32_t home = Home(aSlots_[j].ulKey);
      const bool gapOnTheWay = ((j - home) & uiMask_) >= ((j - i) & uiMask_);
      if (gapOnTheWay) {
        aSlots_[i] = aSlots_[j];
        i = j;
      }
    }
    aSlots_[i] = Slot{};
    --uiSize_;
  }
  uint32_t Size() const { return uiSize_; }

 private:
  struct Slot {
    uint64_t ulKey = 0;
    Frame* pFrame = nullptr;  // null: empty
  };
  static constexpr uint32_t kFirstSlots = 1024;

  uint32_t Home(uint64_t ulKey) const {
    return static_cast<uint32_t>((ulKey * 0x9E3779B97F4A7C15ull) >> 32) & uiMask_;
  }
  void Place(uint64_t ulKey, Frame* f) {
    uint32_t i = Home(ulKey);
    while (aSlots_[i].pFrame != nullptr) i = (i + 1) & uiMask_;
    aSlots_[i] = Slot{ulKey, f};
  }
  void Grow() {
    std::vector<Slot> old(aSlots_.empty() ? kFirstSlots : 2 * aSlots_.size());
    old.swap(aSlots_);
    uiMask_ = static_cast<uint32_t>(aSlots_.size() - 1);
    for (const Slot& slot : old) {
      if (slot.pFrame != nullptr) Place(slot.ulKey, slot.pFrame);
    }
  }

  std::vector<Slot> aSlots_;
  uint32_t uiMask_ = 0;
  uint32_t uiSize_ = 0;
};

// Reads the whole page at ulOffset into pData. Returns false on an error or
// when the file ends inside the page.
bool ReadWholePage(int32_t hFile, uint32_t ulOffset, uint8_t* pData) {
  return OsReadAt(hFile, ulOffset, pData, kPageSize);
}

class PageCache {
 public:
  enum class Use { kRead, kWrite, kNew, kHold };

  // The frame of page (hFile, ulOffset) for the given use, or the scratch
  // frame after a failure (error state set). See host_services.h.
  uint8_t* Get(int32_t hFile, uint32_t ulOffset, uint32_t uiSize, Use use);
  uint32_t* MarkOf(int32_t hFile, uint32_t ulOffset);
  void MarkDirty(int32_t hFile, uint32_t ulOffset);
  void Drop(const uint8_t* pPage);
  bool Flush(int32_t hFile, bool fKeep);
  void Forget(int32_t hFile);
  void ForgetClean(int32_t hFile, uint32_t ulOffset);
  bool SetCapacity(uint64_t ulBytes);

  uint64_t Capacity() const { return uint64_t{uiCapFrames_} * kPageSize; }
  PageCacheStats Stats() const;
  void ResetStats() { stats_ = PageCacheStats{}; }
  bool Error() const { return fError_; }
  void ClearError() { fError_ = false; }
  void FailWritesFromCall(uint64_t ulCall) { ulWritesBeforeFailure_ = ulCall; }

 private:
  bool WriteHookFails();
  uint8_t* Fail();
  Frame* Find(int32_t hFile, uint32_t ulOffset) const;
  bool IsLast(int32_t hFile, uint32_t ulOffset) const;
  uint32_t GrowLimit() const;
  Frame* Acquire();
  Frame* TakeFree();
  bool Grow();
  Frame* Evict();
  void Install(Frame* f, int32_t hFile, uint32_t ulOffset);
  bool ReadPage(Frame* f, int32_t hFile, uint32_t ulOffset);
  uint32_t PagesToReadAhead(int32_t hFile, uint32_t ulOffset) const;
  void KeepReadAhead(int32_t hFile, uint32_t ulOffset, uint32_t uiPages);
  void Touch(Frame* f);
  void Hold(Frame* f);
  void Uncache(Frame* f);
  void Release(Frame* f);
  void FreeBlock(FrameBlock* b);
  void SetDirty(Frame* f);
  void SetClean(Frame* f);
  bool WriteBack(Frame* f);
  uint32_t WriteRun(Frame* const* apRun, uint32_t uiCount);
  bool WriteDirtyPagesOf(int32_t hFile);
  void DropPagesOf(int32_t hFile, bool fDirtyToo);
  Frame* FrameOf(const uint8_t* pPage) const;

  PageIndex index_;                                           // cached pages by PageKey
  std::map<const uint8_t*, FrameBlock*, std::less<>> blocks_;  // blocks by their first byte
  FrameList<&Frame::list> free_;    // free frames
  FrameList<&Frame::list> lru_;     // cached, unheld; head = most recently handed out
  FrameList<&Frame::list> held_;    // cached and held
  FrameList<&Frame::dirty> dirty_;  // dirty frames, in no order
  uint32_t uiCapFrames_ = kDefaultFrames;  // configured capacity in frames
  uint32_t uiAllocated_ = 0;               // frames in all blocks
  uint32_t uiInUse_ = 0;                   // frames not free
  uint32_t uiHeld_ = 0;                    // frames with holds, orphans included
  Frame* pLast_ = nullptr;                 // the frame handed out last while it stays cached
  bool fError_ = false;                    // PageError state
  uint64_t ulWritesBeforeFailure_ = 0;     // test hook: 0 off, n the n-th write call fails (and all after)
  PageCacheStats stats_;
  int32_t hShortFile_ = -1;   // the file whose last read ahead met its end
  uint32_t ulShortFrom_ = 0;  // the page that read started at: the file holds it, not all after it
  alignas(64) uint8_t abScratch_[kPageSize] = {};  // handed out after failures
  alignas(64) uint8_t abAhead_[kReadAheadPages * kPageSize] = {};  // a read ahead's bytes
};

uint8_t* PageCache::Fail() {
  fError_ = true;
  std::memset(abScratch_, 0, kPageSize);
  return abScratch_;
}

Frame* PageCache::Find(int32_t hFile, uint32_t ulOffset) const {
  if (IsLast(hFile, ulOffset)) return pLast_;
  return index_.Find(PageKey(hFile, ulOffset));
}

// True when the page is the one handed out last: a page read again right
// away (a walk over its keys, the check that follows a read) needs no
// lookup.
bool PageCache::IsLast(int32_t hFile, uint32_t ulOffset) const {
  return pLast_ != nullptr && pLast_->ulOffset == ulOffset && pLast_->hFile == hFile;
}

// Frames the cache may use before it evicts: the capacity, but always
// kPageCacheMinFrames besides the held ones (invariant 4).
uint32_t PageCache::GrowLimit() const {
  return std::max(uiCapFrames_, uiHeld_ + kPageCacheMinFrames);
}

// Returns a frame that is in use but in no list and not cached, or null when
// none can be had.
Frame* PageCache::Acquire() {
  if (uiInUse_ < GrowLimit()) {
    if (Frame* f = TakeFree()) return f;
  }
  if (Frame* f = Evict()) return f;
  // Every candidate is dirty and its write failed (a full disk): the page
  // asked for is sound, so the cache grows past its capacity rather than
  // fail it, and the unwritten pages stay for the next flush (invariant 6).
  return TakeFree();
}

Frame* PageCache::TakeFree() {
  if (free_.uiCount == 0 && !Grow()) return nullptr;
  Frame* f = free_.PopFront();
  ++f->pBlock->uiUsed;
  ++uiInUse_;
  return f;
}

bool PageCache::Grow() {
  auto* b = new (std::nothrow) FrameBlock;
  if (b == nullptr) return false;
  try {
    blocks_.emplace(b->abData, b);
  } catch (...) {
    delete b;
    return false;
  }
  for (Frame& f : b->aFrames) free_.PushFront(&f);
  uiAllocated_ += kFramesPerBlock;
  return true;
}

// Takes the least recently used frame outside the validity window, writing a
// dirty one back first; a page whose write fails stays (invariant 5) and the
// next candidate is tried. Returns the frame uncached but in use, or null.
Frame* PageCache::Evict() {
  uint32_t uiCandidates = lru_.uiCount > kPageValidWindow ? lru_.uiCount - kPageValidWindow : 0;
  Frame* f = lru_.pTail;
  for (uint32_t i = 0; i < uiCandidates; ++i) {
    Frame* pNewer = f->list.pPrev;
    if (!f->fDirty || WriteBack(f)) {
      Uncache(f);
      ++stats_.ulEvictions;
      return f;
    }
    f = pNewer;
  }
  return nullptr;
}

// REQUIRES: f comes from Acquire and the page is not cached. Throws only
// std::bad_alloc, before changing anything.
void PageCache::Install(Frame* f, int32_t hFile, uint32_t ulOffset) {
  index_.Insert(PageKey(hFile, ulOffset), f);
  f->hFile = hFile;
  f->ulOffset = ulOffset;
  f->uiMark = 0;
  f->fCached = true;
  lru_.PushFront(f);
}

// Records a hand-out: an unheld frame moves to the head of the LRU list.
void PageCache::Touch(Frame* f) {
  if (f->uiHolds != 0 || lru_.pHead == f) return;
  lru_.Remove(f);
  lru_.PushFront(f);
}

void PageCache::Hold(Frame* f) {
  if (f->uiHolds++ != 0) return;
  lru_.Remove(f);
  held_.PushFront(f);
  ++uiHeld_;
}

// Takes a cached frame out of the index and its list. A held frame becomes an
// orphan; any other frame stays in use until the caller releases or reuses it.
// REQUIRES: f is cached and clean.
void PageCache::Uncache(Frame* f) {
  index_.Erase(PageKey(f->hFile, f->ulOffset));
  if (f == pLast_) pLast_ = nullptr;
  if (f->uiHolds != 0) held_.Remove(f); else lru_.Remove(f);
  f->fCached = false;
  f->hFile = -1;
}

// REQUIRES: f is in use, not cached and not held.
void PageCache::Release(Frame* f) {
  free_.PushFront(f);
  --uiInUse_;
  FrameBlock* b = f->pBlock;
  if (--b->uiUsed == 0 && uiAllocated_ >= GrowLimit() + kFramesPerBlock) FreeBlock(b);
}

// REQUIRES: no frame of b is in use.
void PageCache::FreeBlock(FrameBlock* b) {
  for (Frame& f : b->aFrames) free_.Remove(&f);
  blocks_.erase(b->abData);
  uiAllocated_ -= kFramesPerBlock;
  delete b;
}

void PageCache::SetDirty(Frame* f) {
  if (f->fDirty) return;
  f->fDirty = true;
  dirty_.PushFront(f);
}

void PageCache::SetClean(Frame* f) {
  if (!f->fDirty) return;
  f->fDirty = false;
  dirty_.Remove(f);
}

// Writes one dirty frame. Returns true when written (the frame is then clean).
bool PageCache::WriteBack(Frame* f) {
  if (WriteRun(&f, 1) != 1) return false;
  SetClean(f);
  return true;
}

// Writes uiCount frames of one file whose pages follow each other without a
// gap, starting at apRun[0]'s offset, in calls of at most kPagesPerWriteCall
// pages. Returns how many leading frames were written completely; the caller
// marks them clean. Counts pages, calls and failures.
uint32_t PageCache::WriteRun(Frame* const* apRun, uint32_t uiCount) {
  const uint64_t ulTotal = uint64_t{uiCount} * kPageSize;
  uint64_t ulDone = 0;
  while (ulDone < ulTotal) {
    uint32_t uiFirst = static_cast<uint32_t>(ulDone / kPageSize);
    uint32_t uiSkip = static_cast<uint32_t>(ulDone % kPageSize);
    uint32_t uiPages = std::min(uiCount - uiFirst, kPagesPerWriteCall);
    OsSpan aSpans[kPagesPerWriteCall];
    for (uint32_t i = 0; i < uiPages; ++i) {
      uint32_t uiFrom = i == 0 ? uiSkip : 0;
      aSpans[i] = OsSpan{apRun[uiFirst + i]->pData + uiFrom, kPageSize - uiFrom};
    }
    ++stats_.ulWriteCalls;
    if (WriteHookFails()) break;
    uint32_t uiOsCode = kOsNone;
    const int64_t n =
        OsWriteAt(apRun[0]->hFile, uint64_t{apRun[0]->ulOffset} + ulDone, aSpans, uiPages, &uiOsCode);
    if (n <= 0) {
      // The cause of the failed write-back, for the write error it leads to;
      // a file that takes no bytes has no room.
      SetLastOsError(n < 0 ? uiOsCode : kOsDiskFull);
      break;
    }
    ulDone += static_cast<uint64_t>(n);
  }
  uint32_t uiWritten = static_cast<uint32_t>(ulDone / kPageSize);
  stats_.ulPagesWritten += uiWritten;
  stats_.ulWriteFailures += uiCount - uiWritten;
  return uiWritten;
}

// The test hook of PageCacheFailWritesFromCall: true for the write call it
// fails, and for every one after it until the hook is set again.
bool PageCache::WriteHookFails() {
  if (ulWritesBeforeFailure_ == 0) return false;
  if (ulWritesBeforeFailure_ == 1) return true;
  --ulWritesBeforeFailure_;
  return false;
}

// Writes the file's dirty pages in ascending offset order, one call per run of
// neighbouring pages. Returns true when all were written; failed pages stay
// dirty and set the error state.
bool PageCache::WriteDirtyPagesOf(int32_t hFile) {
  std::vector<Frame*> pages;
  try {
    for (Frame* f = dirty_.pHead; f != nullptr; f = f->dirty.pNext) {
      if (f->hFile == hFile) pages.push_back(f);
    }
  } catch (...) {
    fError_ = true;
    return false;
  }
  std::sort(pages.begin(), pages.end(),
            [](const Frame* a, const Frame* b) { return a->ulOffset < b->ulOffset; });
  bool fAllWritten = true;
  size_t uiStart = 0;
  while (uiStart < pages.size()) {
    size_t uiEnd = uiStart + 1;
    while (uiEnd < pages.size() && pages[uiEnd]->ulOffset == pages[uiEnd - 1]->ulOffset + kPageSize) {
      ++uiEnd;
    }
    uint32_t uiRun = static_cast<uint32_t>(uiEnd - uiStart);
    uint32_t uiWritten = WriteRun(&pages[uiStart], uiRun);
    for (uint32_t i = 0; i < uiWritten; ++i) SetClean(pages[uiStart + i]);
    if (uiWritten < uiRun) fAllWritten = false;
    uiStart = uiEnd;
  }
  if (!fAllWritten) fError_ = true;
  return fAllWritten;
}

// Drops the file's cached pages: the clean ones, and with fDirtyToo the dirty
// ones as well (counted lost). Held frames become orphans.
void PageCache::DropPagesOf(int32_t hFile, bool fDirtyToo) {
  if (hFile == hShortFile_) hShortFile_ = -1;  // a later file may get the same handle
  for (auto* list : {&lru_, &held_}) {
    Frame* f = list->pHead;
    while (f != nullptr) {
      Frame* pNext = f->list.pNext;
      if (f->hFile == hFile && (fDirtyToo || !f->fDirty)) {
        if (f->fDirty) ++stats_.ulLostPages;
        SetClean(f);
        Uncache(f);
        if (f->uiHolds == 0) Release(f);
      }
      f = pNext;
    }
  }
}

Frame* PageCache::FrameOf(const uint8_t* pPage) const {
  auto it = blocks_.upper_bound(pPage);
  if (it == blocks_.begin()) return nullptr;
  --it;
  const uint8_t* pBase = it->first;
  if (!std::less<>{}(pPage, pBase + sizeof(FrameBlock::abData))) return nullptr;
  return &it->second->aFrames[static_cast<size_t>(pPage - pBase) / kPageSize];
}

// The pages after ulOffset that one read may bring in with it: none for a
// file opened to share; else those not cached,
// inside the 32-bit page offsets, only while free frames remain within the
// cache's limit, and none where the file was last found to end: from the
// page whose read ahead met the end, pages are read one by one until a
// read lies past that whole read (the file has grown since), and a read
// before it reads ahead up to that page only.
uint32_t PageCache::PagesToReadAhead(int32_t hFile, uint32_t ulOffset) const {
  if (LookUpHandle(hFile).fShared) return 0;
  uint64_t ulLimit = UINT32_MAX;  // the last offset a page read ahead may start at
  if (hFile == hShortFile_) {
    const uint64_t ulPastShortRead = uint64_t{ulShortFrom_} + uint64_t{kReadAheadPages} * kPageSize;
    if (ulOffset >= ulShortFrom_ && ulOffset < ulPastShortRead) return 0;
    if (ulOffset < ulShortFrom_) ulLimit = ulShortFrom_;
  }
  uint32_t n = 0;
  while (n + 1 < kReadAheadPages && uiInUse_ + n + 1 <= GrowLimit()) {
    const uint64_t ulNext = uint64_t{ulOffset} + uint64_t{n + 1} * kPageSize;
    if (ulNext > ulLimit) break;
    if (Find(hFile, static_cast<uint32_t>(ulNext)) != nullptr) break;
    ++n;
  }
  return n;
}

// Reads the page at ulOffset into f, and the pages after it that
// PagesToReadAhead allows into frames of their own. False when the page
// itself cannot be read whole.
bool PageCache::ReadPage(Frame* f, int32_t hFile, uint32_t ulOffset) {
  const uint32_t uiAhead = PagesToReadAhead(hFile, ulOffset);
  if (uiAhead > 0 && OsReadAt(hFile, ulOffset, abAhead_, (uiAhead + 1) * kPageSize)) {
    std::memcpy(f->pData, abAhead_, kPageSize);
    KeepReadAhead(hFile, ulOffset, uiAhead);
    return true;
  }
  if (uiAhead > 0) {
    // The file ends (or fails) inside the longer read.
    hShortFile_ = hFile;
    ulShortFrom_ = ulOffset;
  }
  return ReadWholePage(hFile, ulOffset, f->pData);
}

// Caches the uiPages pages after ulOffset from abAhead_ at the LRU tail.
// A page that gets no frame (memory is out) is simply not kept.
void PageCache::KeepReadAhead(int32_t hFile, uint32_t ulOffset, uint32_t uiPages) {
  for (uint32_t i = 1; i <= uiPages; ++i) {
    Frame* f = TakeFree();
    if (f == nullptr) return;
    std::memcpy(f->pData, abAhead_ + i * kPageSize, kPageSize);
    try {
      Install(f, hFile, ulOffset + i * kPageSize);
    } catch (...) {
      Release(f);
      return;
    }
    lru_.Remove(f);
    lru_.PushBack(f);
    ++stats_.ulDiskReads;
  }
}

uint8_t* PageCache::Get(int32_t hFile, uint32_t ulOffset, uint32_t uiSize, Use use) {
  if (hFile < 0 || uiSize != kPageSize || ulOffset % kPageSize != 0) return Fail();
  Frame* f = Find(hFile, ulOffset);
  if (f != nullptr) {
    if (use != Use::kNew) ++stats_.ulHits;
  } else {
    f = Acquire();
    if (f == nullptr) return Fail();
    if (use != Use::kNew) {
      ++stats_.ulDiskReads;
      if (!ReadPage(f, hFile, ulOffset)) {
        Release(f);
        return Fail();
      }
    }
    try {
      Install(f, hFile, ulOffset);
    } catch (...) {
      Release(f);
      return Fail();
    }
  }
  if (use == Use::kNew) {
    std::memset(f->pData, 0, kPageSize);
    f->uiMark = 0;
  }
  if (use == Use::kNew || use == Use::kWrite) SetDirty(f);
  if (use == Use::kHold) Hold(f); else Touch(f);
  pLast_ = f;
  return f->pData;
}

uint32_t* PageCache::MarkOf(int32_t hFile, uint32_t ulOffset) {
  Frame* f = Find(hFile, ulOffset);
  return f != nullptr ? &f->uiMark : nullptr;
}

void PageCache::MarkDirty(int32_t hFile, uint32_t ulOffset) {
  if (Frame* f = Find(hFile, ulOffset)) SetDirty(f);
}

void PageCache::Drop(const uint8_t* pPage) {
  Frame* f = FrameOf(pPage);
  if (f == nullptr || f->uiHolds == 0) return;
  if (--f->uiHolds != 0) return;
  --uiHeld_;
  if (f->fCached) {
    held_.Remove(f);
    lru_.PushFront(f);
  } else {
    Release(f);
  }
}

bool PageCache::Flush(int32_t hFile, bool fKeep) {
  bool fAllWritten = WriteDirtyPagesOf(hFile);
  if (!fKeep) DropPagesOf(hFile, false);
  return fAllWritten;
}

void PageCache::Forget(int32_t hFile) { DropPagesOf(hFile, true); }

void PageCache::ForgetClean(int32_t hFile, uint32_t ulOffset) {
  Frame* f = Find(hFile, ulOffset);
  if (f == nullptr || f->fDirty) return;
  Uncache(f);
  if (f->uiHolds == 0) Release(f);
}

// The explicit shrink may drop pages inside the validity window: nobody is in
// the middle of a tree operation when the host changes the capacity.
bool PageCache::SetCapacity(uint64_t ulBytes) {
  uiCapFrames_ = static_cast<uint32_t>(
      std::clamp<uint64_t>(ulBytes / kPageSize, kPageCacheMinFrames, kMaxFrames));
  bool fAllFit = true;
  Frame* f = lru_.pTail;
  while (f != nullptr && uiInUse_ > GrowLimit()) {
    Frame* pNewer = f->list.pPrev;
    if (!f->fDirty || WriteBack(f)) {
      Uncache(f);
      Release(f);
      ++stats_.ulEvictions;
    } else {
      fAllFit = false;
    }
    f = pNewer;
  }
  for (auto it = blocks_.begin(); it != blocks_.end() && uiAllocated_ >= GrowLimit() + kFramesPerBlock;) {
    FrameBlock* b = (it++)->second;
    if (b->uiUsed == 0) FreeBlock(b);
  }
  if (!fAllFit) fError_ = true;
  return fAllFit;
}

PageCacheStats PageCache::Stats() const {
  PageCacheStats s = stats_;
  s.uiResidentPages = index_.Size();
  s.uiDirtyPages = dirty_.uiCount;
  return s;
}

// The one cache of the process. It is never destroyed, so that a call made
// while other static objects are destroyed at exit still finds it.
PageCache& Cache() {
  alignas(PageCache) static unsigned char abStorage[sizeof(PageCache)];
  static PageCache* pCache = new (abStorage) PageCache;
  return *pCache;
}

}  // namespace

extern "C" {

uint8_t* PageRead(int32_t hFile, uint32_t ulOffset, uint32_t uiSize) {
  return Cache().Get(hFile, ulOffset, uiSize, PageCache::Use::kRead);
}

uint8_t* PageWrite(int32_t hFile, uint32_t ulOffset, uint32_t uiSize) {
  return Cache().Get(hFile, ulOffset, uiSize, PageCache::Use::kWrite);
}

uint8_t* PageNew(int32_t hFile, uint32_t ulOffset, uint32_t uiSize) {
  return Cache().Get(hFile, ulOffset, uiSize, PageCache::Use::kNew);
}

void PageMarkDirty(int32_t hFile, uint32_t ulOffset) { Cache().MarkDirty(hFile, ulOffset); }

uint8_t* PageHold(int32_t hFile, uint32_t ulOffset, uint32_t uiSize) {
  return Cache().Get(hFile, ulOffset, uiSize, PageCache::Use::kHold);
}

void PageDrop(uint8_t* pPage) { Cache().Drop(pPage); }

int32_t PageFlushFile(int32_t hFile, uint32_t uiKeep) {
  return Cache().Flush(hFile, uiKeep != 0) ? 1 : 0;
}

void PageDiscardFile(int32_t hFile) { Cache().Forget(hFile); }

int32_t PageError(void) { return Cache().Error() ? 1 : 0; }

void PageClearError(uint32_t /*uiUnused*/) { Cache().ClearError(); }

uint32_t* PageMarkOf(int32_t hFile, uint32_t ulOffset) { return Cache().MarkOf(hFile, ulOffset); }

}  // extern "C"



bool SetPageCacheCapacity(uint64_t ulBytes) { return Cache().SetCapacity(ulBytes); }

uint64_t PageCacheCapacity() { return Cache().Capacity(); }

PageCacheStats PageCacheStatistics() { return Cache().Stats(); }

void ResetPageCacheStatistics() { Cache().ResetStats(); }

void PageCacheFailWritesFromCall(uint64_t ulCall) { Cache().FailWritesFromCall(ulCall); }

// A hook of host/internal.h, which the platform folders share.
void PageCacheForgetCleanPage(int32_t hFile, uint32_t ulOffset) { Cache().ForgetClean(hFile, ulOffset); }

}  // namespace quoril::host
