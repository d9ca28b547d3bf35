// The order of sort records: the columns of a sort (abi/sort.h) and the
// comparisons built on them.
//
// The columns, taken in order, define a byte string per record, its sort
// string: a byte column contributes its bytes, a record-number column its
// bytes from the most significant down (it is stored little-endian). Records
// compare as their sort strings compare under memcmp, which is what
// RtKeyCompare does with key bytes.
//
// Invariants:
//  (1) KeyedIndex::ulHigh and uiLow hold the first 12 bytes of the sort
//      string, big-endian, zero-padded; so comparing (ulHigh, uiLow) as
//      numbers compares those bytes as memcmp would.
//  (2) When the sort string is at most 12 bytes long, PrefixDecides() is true
//      and equal prefixes mean equal records.
// Callers: host/sort only. A finished layout is read-only and may be shared
// by threads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "abi/sort.h"

namespace quoril::host {

// A record's place in a sort: the leading bytes of its sort string and its
// index in the run that holds it.
struct KeyedIndex {
  uint64_t ulHigh;   // sort-string bytes 0 to 7, big-endian
  uint32_t uiLow;    // sort-string bytes 8 to 11, big-endian
  uint32_t uiIndex;  // the record in its run (RecordStore numbering)
};

inline bool PrefixLess(const KeyedIndex& a, const KeyedIndex& b) {
  return a.ulHigh < b.ulHigh || (a.ulHigh == b.ulHigh && a.uiLow < b.uiLow);
}

inline bool PrefixEqual(const KeyedIndex& a, const KeyedIndex& b) {
  return a.ulHigh == b.ulHigh && a.uiLow == b.uiLow;
}

class SortLayout {
 public:
  static constexpr uint32_t kMaxRecordLen = 0xFFFF;
  static constexpr uint32_t kMaxNumberLen = 8;  // bytes of a record-number column

  // Returns false for a record length or column count outside its range.
  bool Init(uint32_t uiRecordLen, uint32_t uiColumns);

  // Returns false for a column that is out of range, outside the record, of
  // unknown flags, a record-number column longer than kMaxNumberLen, or a
  // column defined before.
  bool SetColumn(uint32_t uiColumn, uint32_t uiOffset, uint32_t uiLength, uint32_t uiFlags);

  // Returns false while a column is undefined; once true, the layout is
  // finished and the functions below may be used.
  bool Finish();

  uint32_t RecordLength() const { return uiRecordLen_; }
  bool PrefixDecides() const { return fPrefixDecides_; }

  KeyedIndex Key(const uint8_t* pRecord, uint32_t uiIndex) const {
    KeyedIndex key;
    key.ulHigh = fHighContiguous_ ? LoadBigEndian(pRecord + aSource_[0], 8) : Gather(pRecord, 0, 8);
    key.uiLow = static_cast<uint32_t>(fLowContiguous_ ? LoadBigEndian(pRecord + aSource_[8], 4)
                                                      : Gather(pRecord, 8, 4));
    key.uiIndex = uiIndex;
    return key;
  }

  // Negative, 0 or positive as record a sorts before, with or after b.
  int Compare(const uint8_t* a, const uint8_t* b) const {
    for (uint32_t c = 0; c < uiColumns_; ++c) {
      const Column& col = aColumns_[c];
      const int r = col.fNumber ? CompareNumbers(a + col.uiOffset, b + col.uiOffset, col.uiLength)
                                : std::memcmp(a + col.uiOffset, b + col.uiOffset, col.uiLength);
      if (r != 0) return r;
    }
    return 0;
  }

  // Compares two keyed records by prefix first, then by their bytes.
  bool Less(const KeyedIndex& ka, const uint8_t* a, const KeyedIndex& kb,
            const uint8_t* b) const {
    if (!PrefixEqual(ka, kb)) return PrefixLess(ka, kb);
    return !fPrefixDecides_ && Compare(a, b) < 0;
  }

 private:
  static constexpr uint32_t kPrefixBytes = 12;
  static constexpr uint16_t kPadding = 0xFFFF;  // aSource_ entry past the sort string

  struct Column {
    uint32_t uiOffset = 0;
    uint32_t uiLength = 0;
    bool fNumber = false;   // a record-number column
    bool fDefined = false;
  };

  static uint64_t LoadBigEndian(const uint8_t* p, uint32_t uiBytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < uiBytes; ++i) v = (v << 8) | p[i];
    return v;
  }

  uint64_t Gather(const uint8_t* pRecord, uint32_t uiFirst, uint32_t uiBytes) const {
    uint64_t v = 0;
    for (uint32_t i = uiFirst; i < uiFirst + uiBytes; ++i) {
      const uint16_t src = aSource_[i];
      v = (v << 8) | (src == kPadding ? 0 : pRecord[src]);
    }
    return v;
  }

  static int CompareNumbers(const uint8_t* a, const uint8_t* b, uint32_t uiLength) {
    for (uint32_t i = uiLength; i-- > 0;) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }

  bool Contiguous(uint32_t uiFirst, uint32_t uiBytes) const;

  uint32_t uiRecordLen_ = 0;
  uint32_t uiColumns_ = 0;
  std::array<Column, kSortMaxColumns> aColumns_{};
  std::array<uint16_t, kPrefixBytes> aSource_{};  // record offset of each prefix byte
  bool fHighContiguous_ = false;  // prefix bytes 0 to 7 are record bytes in a row
  bool fLowContiguous_ = false;   // prefix bytes 8 to 11 are record bytes in a row
  bool fPrefixDecides_ = false;
};

}  // namespace quoril::host
