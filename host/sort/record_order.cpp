// Setting up the columns of a sort and the byte map of its prefixes
// (host/sort/record_order.h).
#include "host/sort/record_order.h"

namespace quoril::host {

namespace {

// Builds the map from a record to the 12-byte prefix of its sort string. Init clears the layout,
// SetColumn checks and stores each column, and Finish lays the column bytes end to end in
// aSource_, then sets the flags that Key and Less rely on.
constexpr uint32_t kKnownFlags = kSortColumnText | kSortColumnKeyBytes | kSortColumnRecNo;

}  // namespace

bool SortLayout::Init(uint32_t uiRecordLen, uint32_t uiColumns) {
  if (uiRecordLen == 0 || uiRecordLen > kMaxRecordLen) return false;
  if (uiColumns == 0 || uiColumns > kSortMaxColumns) return false;
  *this = SortLayout{};
  uiRecordLen_ = uiRecordLen;
  uiColumns_ = uiColumns;
  return true;
}

bool SortLayout::SetColumn(uint32_t uiColumn, uint32_t uiOffset, uint32_t uiLength,
                           uint32_t uiFlags) {
  if (uiColumn >= uiColumns_ || aColumns_[uiColumn].fDefined) return false;
  if ((uiFlags & ~kKnownFlags) != 0 || uiLength == 0) return false;
  // Subtracting avoids wraparound: offset 10 with length 0xFFFFFFFF would add up to 9 and pass.
  if (uiOffset > uiRecordLen_ || uiLength > uiRecordLen_ - uiOffset) return false;
  const bool fNumber = (uiFlags & kSortColumnRecNo) != 0;
  if (fNumber && uiLength > kMaxNumberLen) return false;
  aColumns_[uiColumn] = Column{uiOffset, uiLength, fNumber, true};
  return true;
}

bool SortLayout::Finish() {
  uint32_t uiFilled = 0;
  for (uint32_t c = 0; c < uiColumns_; ++c) {
    const Column& col = aColumns_[c];
    if (!col.fDefined) return false;
    for (uint32_t i = 0; i < col.uiLength && uiFilled < kPrefixBytes; ++i) {
      // A 4-byte number at offset 10 yields sources 13, 12, 11, 10, most significant byte first.
      const uint32_t uiByte = col.fNumber ? col.uiLength - 1 - i : i;
      aSource_[uiFilled++] = static_cast<uint16_t>(col.uiOffset + uiByte);
    }
  }
  uint32_t uiStringLen = 0;
  // Summed separately because uiFilled stops at 12 and cannot tell a 12-byte sort string from a
  // longer one.
  for (uint32_t c = 0; c < uiColumns_; ++c) uiStringLen += aColumns_[c].uiLength;
  for (uint32_t i = uiFilled; i < kPrefixBytes; ++i) aSource_[i] = kPadding;
  fHighContiguous_ = Contiguous(0, 8);
  fLowContiguous_ = Contiguous(8, 4);
  fPrefixDecides_ = uiStringLen <= kPrefixBytes;
  return true;
}

bool SortLayout::Contiguous(uint32_t uiFirst, uint32_t uiBytes) const {
  for (uint32_t i = uiFirst; i < uiFirst + uiBytes; ++i) {
    // Padding has no record byte to load, so such a group must go through Gather.
    if (aSource_[i] == kPadding || aSource_[i] != aSource_[uiFirst] + (i - uiFirst)) return false;
  }
  return true;
}

}  // namespace quoril::host
