// The memo of checked pages: which cache frames hold a tree page of the
// order that has passed the page check, so that a page read again from the
// same frame is not checked again on every hit. Each order owns its memo
// (NtxInfo::pCheckedPages); closing the order drops it.
//
// An entry says that the frame at pFrame held page ulPage of file hFile when
// it was checked for the geometry (uiMaxKeys, uiItemSize). It stays true
// while the frame keeps that page: only the driver writes into its frames,
// and every change keeps a page sound. Whoever drops a file's cached pages
// (a refresh after another process changed the file, a close) forgets the
// memo first, since a frame may then come to hold other bytes.
#pragma once

#include <cstdint>

struct NtxInfo;

struct CheckedPage {
  const uint8_t* pFrame;
  int32_t hFile;
  uint32_t ulPage;
  uint32_t uiMaxKeys;
  uint32_t uiItemSize;
  bool operator==(const CheckedPage&) const = default;
};

// True when the order's memo holds exactly this entry.
bool PageCheckedBefore(const NtxInfo& order, const CheckedPage& page);
// Remembers the entry (it may push out another one). The first entry takes
// the memo's memory; without it nothing is remembered.
void RememberCheckedPage(NtxInfo* order, const CheckedPage& page);
// Forgets whatever the order's memo says of page ulPage.
void ForgetCheckedPage(NtxInfo* order, uint32_t ulPage);
// Forgets every entry of the order's memo.
void ForgetCheckedPages(NtxInfo* order);
// Frees the order's memo (the order is being taken apart).
void DropPageMemo(NtxInfo* order);
