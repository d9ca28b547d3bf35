// Key construction (encoding table in keys/build_key.h).
#include "keys/build_key.h"

#include <cstring>

#include "abi/host_services.h"
#include "abi/number_key.h"
#include "abi/values.h"
#include "base/ntx_info.h"

namespace {

// Copies zero-terminated text into the cleared buffer, cut to the buffer.
// Returns the bytes copied (without the terminator).
uint32_t CopyText(const char* szText, uint8_t* pDest) {
  // Null counts as empty text. Text of kKeyBufferSize bytes or more fills the buffer and leaves no
  // terminator, so callers go by the count.
  uint32_t n = szText == nullptr ? 0 : static_cast<uint32_t>(strnlen(szText, kKeyBufferSize));
  std::memcpy(pDest, szText == nullptr ? "" : szText, n);
  return n;
}

ValueItem IntegerItem(uint32_t v) {
  ValueItem item{};
  item.uiType = kTypeInteger;
  item.value.lInteger = v;
  return item;
}

}  // namespace

ValueItem ItemOfHostValue(const HostValue& value) {
  ValueItem item{};
  item.uiType = value.uiType;
  switch (value.uiType) {
    // Going through intptr_t makes the value signed, so a negative integer stays negative.
    case kTypeInteger: item.value.lInteger = static_cast<intptr_t>(value.uData); break;
    case kTypeDouble:
    case kTypeNumeric:
      // Here uData is the address of a double, not the number itself; a zero address gives 0.0.
      item.value.dNumber = value.uData != 0 ? *reinterpret_cast<const double*>(value.uData) : 0.0;
      break;
    default: item.value.uData = value.uData; break;
  }
  return item;
}

// pDest must have room for kKeyBufferSize bytes whatever uiKeyLen is, since each handled type
// clears that much first. An unhandled type returns -1 with pDest untouched.
int32_t DtxBuildKey(ValueItem* pItem, uint32_t uiKeyLen, uint32_t uiKeyDec, uint8_t* pDest,
                    KeyConversion conversion) {
  switch (pItem->uiType) {
    case kTypeInteger:
    case kTypeDouble:
    case kTypeNumeric: {
      ValueItem width = IntegerItem(uiKeyLen);
      ValueItem decimals = IntegerItem(uiKeyDec);
      std::memset(pDest, 0, kKeyBufferSize);
      CopyText(__Str(pItem, &width, &decimals), pDest);
      // Rewrites the decimal text from __Str in place as the key.
      MakeNumberKey(pDest, uiKeyLen, uiKeyDec);
      return 0;
    }
    case kTypeDate:
      std::memset(pDest, 0, kKeyBufferSize);
      CopyText(RtDateString(static_cast<uint32_t>(pItem->value.uData)), pDest);
      return 0;
    case kTypeString: {
      std::memset(pDest, 0, kKeyBufferSize);
      uint32_t n = CopyText(ItemText(*pItem), pDest);
      // The caller's item is changed too: its length becomes the bytes copied, after any cut.
      pItem->uiLen = n;
      // Only a seek converts the text, within the same buffer; otherwise the key keeps the bytes
      // as copied.
      if (conversion == KeyConversion::kSeek) {
        RtStringConvert(reinterpret_cast<char*>(pDest), reinterpret_cast<const char*>(pDest), n);
      }
      return 0;
    }
    case kTypeLogical:
      std::memset(pDest, 0, kKeyBufferSize);
      pDest[0] = pItem->value.uData != 0 ? 'T' : 'F';
      return 0;
    default:
      return -1;
  }
}

// Types must be equal unless both are number types, which are interchangeable.
bool DtxIsOfKeyType(uint32_t uiValueType, uint32_t uiKeyType) {
  return uiValueType == uiKeyType || (IsNumberType(uiValueType) && IsNumberType(uiKeyType));
}

