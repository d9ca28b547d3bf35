// Reading the pages of an order's tree for the tree code, and holding the
// pages a tree change needs.
//
// Every tree page the driver reads is checked against the order's geometry
// before its entries are used: the key count at most the maximum, every
// offset word the caller will use (0..n for reading, 0..n+1 for a change,
// which also takes the first free slot) inside the page, the keys in the
// order's direction, and the children all 0 (a leaf) or all set (an inner
// page). A page that fails the check is handled as a failed read, so that a
// damaged or foreign file can never make the tree code read or write
// outside a page, nor lead a search astray inside one.
//
// A page that cannot be had (a failed read, a failed check, a page offset
// that is no page) marks the order's tree damaged (fTreeDamaged), and so do
// the walks that find the tree leading back to itself. Every method that
// reads the tree raises that damage before it returns (DtxRaiseDamagedTree):
// a damaged page never reads as the end of the order or as a missing key.
//
// A page that passed the check stays trusted while it sits in the same
// frame of the cache (ntxfile/page_memo.h).
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// Subcode of the corruption error (32) of a tree that met a damaged page.
constexpr uint32_t kSubDamagedTree = 1153;

// The page at ulPage of the order's file, read through the page cache, or
// null when it cannot be read (the page cache's error stays set for the
// caller to see) or is not a sound page for the order's geometry. The
// pointer is valid for the page cache's validity window.
const uint8_t* ReadTreePage(NtxInfo& order, uint32_t ulPage);

// The same page for modification (marked modified), or null as above;
// for a change every offset word must put its entry inside the page, not
// only the words in use.
uint8_t* WriteTreePage(NtxInfo& order, uint32_t ulPage);

// The same page checked as for a change, not marked modified and not held:
// for a change that touches this one page only, which reads no other page
// between this call and its change, so that the page stays in its frame
// (the cache's validity window). The caller marks it modified before it
// changes it. Null as for ReadTreePage.
uint8_t* ReadTreePageForChange(NtxInfo& order, uint32_t ulPage);

// The same page held (PageHold) until the caller's PageDrop, checked as
// for reading; null when it cannot be had or fails the check (nothing is
// then held; the page cache's error is cleared).
const uint8_t* HoldTreePage(NtxInfo& order, uint32_t ulPage);

// Marks the order's tree damaged: a walk found it leading back to itself,
// deeper than a tree can be, or onto a page that is no tree page.
void DtxNoteDamagedTree(NtxInfo& order);

// When the order's tree is marked damaged: clears the mark and raises the
// corruption error (32/kSubDamagedTree, the index file named) through the
// area; returns its status (never 0). Returns 0 when the tree is not marked,
// and when the raise is deferred (fDeferDamage: the mark is dropped; a page
// that fails its check fails it again on the next read).
DtxStatus DtxRaiseDamagedTree(WorkArea* area, NtxInfo* order);

// True when page offset ulPage may address a tree page of the order: a
// nonzero multiple of the page size.
bool IsTreePageOffset(uint32_t ulPage);

// The pages the order's file holds (its end of file over the page size):
// a walk of the tree that reads more distinct pages than this has met a
// page that leads back to itself, and treats the file as damaged.
uint32_t DtxPagesOfFile(const NtxInfo& order);

// The pages one tree change holds in the cache, so that none of them can
// leave it (or fail to be read) once the change has begun. Dropped when the
// set goes out of scope. A page asked for again is the frame already held.
// At most kMaxHeldPages pages.
class HeldPages {
 public:
  static constexpr uint32_t kMaxHeldPages = 80;

  explicit HeldPages(NtxInfo& order) : order_(order) {}
  ~HeldPages();
  HeldPages(const HeldPages&) = delete;
  HeldPages& operator=(const HeldPages&) = delete;

  // Holds the tree page at ulPage, checked as WriteTreePage checks; null
  // when it cannot be had (the page cache's error is cleared).
  uint8_t* TreePage(uint32_t ulPage);
  // Holds the page at ulPage without a check (a free page or a page the
  // file has just grown by), read from the file when it is not cached: the
  // frame, or null as above.
  uint8_t* RawPage(uint32_t ulPage);
  // Holds the page at ulPage made in the cache with a fresh page's bytes,
  // as the file holds them there, without reading it: a page an exclusive
  // file has grown ahead by. The frame (marked modified), or null as above.
  uint8_t* FreshPage(uint32_t ulPage);
  // True when the page at ulPage is held in the set.
  bool Holds(uint32_t ulPage) const { return Find(ulPage) != nullptr; }

 private:
  uint8_t* Keep(uint32_t ulPage, uint8_t* page);
  uint8_t* Find(uint32_t ulPage) const;

  NtxInfo& order_;
  uint8_t* apPages_[kMaxHeldPages];     // entries 0 .. uiCount_ - 1 are in use
  uint32_t aulOffsets_[kMaxHeldPages];  // their offsets (0: never handed out again)
  uint32_t uiCount_ = 0;
};
