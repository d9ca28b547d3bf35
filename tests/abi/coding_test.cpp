// The little-endian helpers that every file format uses: worked byte
// images, at an odd address, and nothing written past the field.
#include "abi/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(CodingTest, FieldsHaveTheirLittleEndianBytesAtAnyAddress) {
  struct Case {
    uint32_t uiValue;
    uint32_t uiWidth;
    std::array<uint8_t, 4> abBytes;
  };
  const Case cases[] = {
      {0x0102, 2, {0x02, 0x01}},
      {0xFFFF, 2, {0xFF, 0xFF}},
      {0x1234ABCD, 2, {0xCD, 0xAB}},  // a 16-bit field keeps the low half
      {0x01020304, 4, {0x04, 0x03, 0x02, 0x01}},
      {0xFFFFF7FC, 4, {0xFC, 0xF7, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 7> buffer{};
    buffer.fill(0xEE);
    uint8_t* field = buffer.data() + 1;  // odd address
    if (c.uiWidth == 2) {
      PutU16Le(field, c.uiValue);
      EXPECT_EQ(GetU16Le(field), c.uiValue & 0xFFFF);
    } else {
      PutU32Le(field, c.uiValue);
      EXPECT_EQ(GetU32Le(field), c.uiValue);
    }
    for (uint32_t i = 0; i < c.uiWidth; ++i) EXPECT_EQ(field[i], c.abBytes[i]) << c.uiValue << " byte " << i;
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(field[c.uiWidth], 0xEE) << "nothing past the field";
  }
}

}  // namespace
