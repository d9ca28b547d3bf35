// Fuzz target: keys built from arbitrary values by the driver's key
// builder, for every key length an order may have (1 to 256) and any
// decimals word a header may hold: numbers (any double, NaN and infinities
// included, and any integer), dates of any day number, logicals, and texts
// of any bytes, with and without the seek's code-page conversion. The key
// must stay inside its buffer, and a number's key must be exactly its key
// length wide (no zero byte before the end of the key).
//
// Input: byte 0 the value's kind (and bit 3 the seek conversion), byte 1
// the key length - 1, bytes 2-3 the decimals (little-endian), then the
// value: 8 bytes of a double, 4 of an integer or day number, 1 of a
// logical, or the rest as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "abi/coding.h"
#include "abi/values.h"
#include "base/ntx_info.h"
#include "fuzz/fuzz_support.h"
#include "keys/build_key.h"

namespace {

constexpr size_t kPrefixBytes = 4;
constexpr uint8_t kSeekConversionBit = 0x08;

enum Kind : uint8_t { kDouble, kInteger, kDate, kLogical, kText, kKinds };

ValueItem ItemOf(Kind kind, const uint8_t* value, size_t size, const std::string& text) {
  ValueItem item{};
  switch (kind) {
    case kDouble: {
      item.uiType = kTypeDouble;
      uint8_t bytes[sizeof(double)] = {};
      std::memcpy(bytes, value, std::min(size, sizeof bytes));
      std::memcpy(&item.value.dNumber, bytes, sizeof bytes);
      break;
    }
    case kInteger:
      item.uiType = kTypeInteger;
      item.value.lInteger = size >= 4 ? static_cast<int32_t>(GetU32Le(value)) : 0;
      break;
    case kDate:
      item.uiType = kTypeDate;
      item.value.uData = size >= 4 ? GetU32Le(value) : 0;
      break;
    case kLogical:
      item.uiType = kTypeLogical;
      item.value.uData = size >= 1 ? value[0] : 0;
      break;
    default:
      item.uiType = kTypeString;
      item.uiLen = static_cast<uint32_t>(text.size());
      item.value.uData = reinterpret_cast<uintptr_t>(text.c_str());
      break;
  }
  return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefixBytes) return 0;
  (void)quoril_fuzz::SharedRuntime();
  const Kind kind = static_cast<Kind>((data[0] & 0x07) % kKinds);
  const uint32_t uiKeyLen = static_cast<uint32_t>(data[1]) + 1;
  const uint32_t uiKeyDec = GetU16Le(data + 2);
  const uint8_t* value = data + kPrefixBytes;
  const size_t valueSize = size - kPrefixBytes;
  const std::string text(reinterpret_cast<const char*>(value), valueSize);
  ValueItem item = ItemOf(kind, value, valueSize, text);
  uint8_t key[kKeyBufferSize];
  const KeyConversion conversion =
      (data[0] & kSeekConversionBit) != 0 ? KeyConversion::kSeek : KeyConversion::kNone;
  const int32_t status = DtxBuildKey(&item, uiKeyLen, uiKeyDec, key, conversion);
  if (status != 0) abort();  // every kind given here has a key encoding
  if ((kind == kDouble || kind == kInteger) && std::memchr(key, 0, uiKeyLen) != nullptr) abort();
  return 0;
}
