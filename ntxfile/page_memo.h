// Which cached tree pages have passed the page check, so that a page read
// again from the cache is not checked again on every hit.
//
// The record is the mark word that the host's page cache keeps with each
// frame (PageMarkOf): a checked page's frame carries its order's geometry
// (uiMaxKeys, uiItemSize). The cache clears the mark whenever the frame's
// bytes come from the file again, so a page is checked once per read from
// disk, and a page that another process changed is checked again once the
// lock protocol has dropped the file's stale pages and it is read anew. The
// mark stays true while the frame keeps the page: only the driver writes
// into its frames, and every change keeps a page sound. A frame whose bytes
// the driver is about to rewrite whole forgets its mark first.
#pragma once

#include <cstdint>

struct NtxInfo;

struct CheckedPage {
  int32_t hFile;
  uint32_t ulPage;
  uint32_t uiMaxKeys;
  uint32_t uiItemSize;
  bool operator==(const CheckedPage&) const = default;
};

// True when the frame that caches the page carries the mark of a check for
// this geometry.
bool PageCheckedBefore(const NtxInfo& order, const CheckedPage& page);
// Marks the frame that caches the page as checked for its geometry.
void RememberCheckedPage(NtxInfo* order, const CheckedPage& page);
// Forgets the mark of page ulPage of the order's file.
void ForgetCheckedPage(NtxInfo* order, uint32_t ulPage);
// There is nothing to forget for a whole file: the marks live in the
// frames and leave the cache with the file's pages.
