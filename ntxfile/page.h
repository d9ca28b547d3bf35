// The tree page: its byte layout, accessors over a page buffer, the fresh
// page, the free-list link and the geometry of the files we create.
//
// Every page other than the header (ntxfile/header.h) is a tree page or a
// free page of kPageSize bytes. With M = maximum keys and S = entry size
// (key length + 8), both from the header:
//
// Tree page:
//   OFFSET      WIDTH          FIELD
//   0           u16            n, the number of keys in the page (0..M)
//   2           u16 x (M + 1)  offset table: word k = byte offset within the
//                              page of the entry at table position k
//   2M + 4      S x (M + 1)    entry storage: slot j at 2M + 4 + j x S
//
// Entry (at the offset that a table word gives):
//   OFFSET  WIDTH       FIELD
//   0       u32         child page: the subtree whose keys sort before this
//                       entry's key; 0 in a leaf
//   4       u32         record number of the key's record
//   8       key length  key bytes, compared bytewise (unsigned)
//
// Invariants of a sound page (the tree verifier, ntxfile/verify.h, checks
// them all; PageFitsGeometry checks (1) and (2), enough to read safely):
//   (1) n <= M.
//   (2) Words 0..n point at entries lying wholly inside the page, at or
//       after the end of the offset table.
//   (3) Words 0..M are a permutation of the M + 1 entry slots: inserting or
//       removing a key moves offset words, never entry bytes.
//   (4) Table positions 0..n-1 are the keys in order; position n carries
//       only the rightmost child; positions n+1..M are free slots.
//   (5) A leaf has child 0 in entries 0..n; an internal page has a nonzero
//       child in each of them.
//
// Free page: a page taken out of the tree is linked into the free list. The
// link (the next free page, 0 = last) is the child field of the entry that
// offset word 0 points at; nothing else of a free page has meaning.
//
// The accessors are unchecked and allocate nothing: callers that hold bytes
// read from a file establish (1) and (2) with PageFitsGeometry first. Any
// part of the driver may call them.
#pragma once

#include <cstdint>
#include <string>

#include "abi/host_services.h"
#include "abi/coding.h"

// Tree page fields.
constexpr uint32_t kPageKeyCount = 0;     // u16 n
constexpr uint32_t kPageOffsetTable = 2;  // first u16 word of the offset table
constexpr uint32_t kOffsetWordSize = 2;

// Entry fields.
constexpr uint32_t kEntryChild = 0;     // u32 child page
constexpr uint32_t kEntryRecNo = 4;     // u32 record number
constexpr uint32_t kEntryKey = 8;       // key bytes
constexpr uint32_t kEntryOverhead = 8;  // entry size = key length + kEntryOverhead

// Key lengths a header may give.
constexpr uint32_t kMinKeyLength = 1;
constexpr uint32_t kMaxKeyLength = 256;

// The fewest maximum keys of a page that a change can split (a split needs
// two halves); a file with fewer is read, never changed.
constexpr uint32_t kMinMaxKeys = 2;

// Bytes that the geometry of created files shares out among the keys: each
// key costs its entry and its offset word, and the count word plus the one
// extra offset word of the rightmost child take 4 bytes of the page.
constexpr uint32_t kGeometryBudget = kPageSize - 4;

// The byte just past the offset table of a page with maxKeys keys at most.
constexpr uint32_t OffsetTableEnd(uint32_t maxKeys) {
  return kPageOffsetTable + kOffsetWordSize * (maxKeys + 1);
}

// The byte offset of entry slot j (0..maxKeys) in the fresh layout.
constexpr uint32_t EntrySlotOffset(uint32_t maxKeys, uint32_t itemSize, uint32_t j) {
  return OffsetTableEnd(maxKeys) + j * itemSize;
}

// Bytes of a page that a geometry uses: count word, offset table, entries.
// Wide, so that any pair of u16 header fields can be tested against a page.
constexpr uint64_t PageBytesUsed(uint32_t maxKeys, uint32_t itemSize) {
  return OffsetTableEnd(maxKeys) + uint64_t{maxKeys + 1} * itemSize;
}

// True when an entry at byte offset `offset` of a page lies wholly inside
// the page and at or after the end of the offset table.
constexpr bool EntryFitsPage(uint32_t offset, uint32_t maxKeys, uint32_t itemSize) {
  return offset >= OffsetTableEnd(maxKeys) && offset <= kPageSize &&
         itemSize <= kPageSize - offset;
}

// The geometry of the files we create, for one key length.
struct PageGeometry {
  uint32_t uiFit;       // entries with their offset words that fit: 1020 div (L + 10)
  uint32_t uiHalfKeys;  // half page: (fit - 1) div 2
  uint32_t uiMaxKeys;   // maximum keys: 2 x half page
  uint32_t uiItemSize;  // entry size: L + 8
};

// REQUIRES: kMinKeyLength <= keyLen <= kMaxKeyLength.
// Returns the page geometry of a created file. PageBytesUsed of the result
// never exceeds kPageSize - 2.
constexpr PageGeometry GeometryForKeyLength(uint32_t keyLen) {
  const uint32_t fit = kGeometryBudget / (keyLen + kEntryOverhead + kOffsetWordSize);
  const uint32_t half = (fit - 1) / 2;
  return PageGeometry{fit, half, 2 * half, keyLen + kEntryOverhead};
}

// REQUIRES: the page buffer holds kPageSize bytes; k <= the header's maximum
// keys (offset words); for the entry accessors also invariants (1) and (2)
// with k <= n. Returned pointers point into the page buffer.
inline uint32_t KeyCount(const uint8_t* page) { return GetU16Le(page + kPageKeyCount); }
inline void SetKeyCount(uint8_t* page, uint32_t n) { PutU16Le(page + kPageKeyCount, n); }

inline uint32_t EntryOffset(const uint8_t* page, uint32_t k) {
  return GetU16Le(page + kPageOffsetTable + kOffsetWordSize * k);
}
inline void SetEntryOffset(uint8_t* page, uint32_t k, uint32_t offset) {
  PutU16Le(page + kPageOffsetTable + kOffsetWordSize * k, offset);
}

inline const uint8_t* EntryAt(const uint8_t* page, uint32_t k) { return page + EntryOffset(page, k); }
inline uint8_t* EntryAt(uint8_t* page, uint32_t k) { return page + EntryOffset(page, k); }

inline uint32_t Child(const uint8_t* page, uint32_t k) { return GetU32Le(EntryAt(page, k) + kEntryChild); }
inline uint32_t RecNo(const uint8_t* page, uint32_t k) { return GetU32Le(EntryAt(page, k) + kEntryRecNo); }
inline const uint8_t* KeyBytes(const uint8_t* page, uint32_t k) { return EntryAt(page, k) + kEntryKey; }
inline uint8_t* KeyBytes(uint8_t* page, uint32_t k) { return EntryAt(page, k) + kEntryKey; }

inline void SetChild(uint8_t* page, uint32_t k, uint32_t child) { PutU32Le(EntryAt(page, k) + kEntryChild, child); }
inline void SetRecNo(uint8_t* page, uint32_t k, uint32_t recNo) { PutU32Le(EntryAt(page, k) + kEntryRecNo, recNo); }

// The free-list link of a free page. REQUIRES: offset word 0 satisfies (2).
inline uint32_t FreeLink(const uint8_t* page) { return Child(page, 0); }
inline void SetFreeLink(uint8_t* page, uint32_t next) { SetChild(page, 0, next); }

// REQUIRES: page holds kPageSize bytes; maxKeys >= 1 and
// PageBytesUsed(maxKeys, itemSize) <= kPageSize.
// Lays out a fresh, empty page: all bytes zero, then n = 0 and offset word
// k = EntrySlotOffset(maxKeys, itemSize, k), so that entry 0 (the only child
// entry) has child 0.
void FormatFreshPage(uint8_t* page, uint32_t maxKeys, uint32_t itemSize);

// REQUIRES: page holds kPageSize bytes.
// Returns true when the page satisfies invariants (1) and (2) for the given
// geometry, so that the accessors may be used for k <= n. Returns false also
// when the geometry itself leaves no room for the offset table. On false and
// with why not null, *why says what is wrong (e.g. "key count 60 above
// maximum 50"); *why is untouched on true.
bool PageFitsGeometry(const uint8_t* page, uint32_t maxKeys, uint32_t itemSize, std::string* why);
