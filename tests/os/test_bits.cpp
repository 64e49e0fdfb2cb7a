// The byte-order and bit-field helpers: exact bytes in both orders at any
// alignment, nothing written past the value, and fields that cut what does
// not fit and leave every other bit alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/wlan_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A value written at offset 1 of a guard-filled buffer: the bytes it left.
template <typename T, typename Put>
Bytes written(Put put, T v) {
  uint8_t buf[10];
  memset(buf, 0xee, sizeof buf);
  put(buf + 1, v);
  EXPECT_EQ(0xee, buf[0]);
  EXPECT_EQ(0xee, buf[1 + sizeof(T)]) << "wrote past the value";
  return Bytes(buf + 1, buf + 1 + sizeof(T));
}

TEST(WlanBits, BytesInBothOrdersAtAnyAlignment) {
  EXPECT_EQ((Bytes{0x34, 0x12}), written<uint16_t>(wlan_put_le16, 0x1234));
  EXPECT_EQ((Bytes{0x12, 0x34}), written<uint16_t>(wlan_put_be16, 0x1234));
  EXPECT_EQ((Bytes{0x44, 0x33, 0x22, 0x11}), written<uint32_t>(wlan_put_le32, 0x11223344));
  EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44}), written<uint32_t>(wlan_put_be32, 0x11223344));
  EXPECT_EQ((Bytes{8, 7, 6, 5, 4, 3, 2, 1}), written<uint64_t>(wlan_put_le64, 0x0102030405060708ull));
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), written<uint64_t>(wlan_put_be64, 0x0102030405060708ull));

  // Reads from every offset of an unaligned buffer.
  const uint8_t b[] = {0xff, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xff};
  for (size_t off = 0; off < 2; ++off) {
    SCOPED_TRACE(off);
    const uint8_t* p = b + off;
    EXPECT_EQ((uint16_t)(p[0] | p[1] << 8), wlan_get_le16(p));
    EXPECT_EQ((uint16_t)(p[0] << 8 | p[1]), wlan_get_be16(p));
  }
  EXPECT_EQ(0x04030201u, wlan_get_le32(b + 1));
  EXPECT_EQ(0x01020304u, wlan_get_be32(b + 1));
  EXPECT_EQ(0x0807060504030201ull, wlan_get_le64(b + 1));
  EXPECT_EQ(0x0102030405060708ull, wlan_get_be64(b + 1));

  // Top bits survive the round trip (no sign extension on the way).
  uint8_t rt[8];
  wlan_put_le64(rt, 0x8000000000000001ull);
  EXPECT_EQ(0x8000000000000001ull, wlan_get_le64(rt));
  wlan_put_be32(rt, 0xfffffffeu);
  EXPECT_EQ(0xfffffffeu, wlan_get_be32(rt));
  wlan_put_le16(rt, 0x8001);
  EXPECT_EQ(0x8001, wlan_get_le16(rt));
}

constexpr wlan_field32 kMid = {8, 8};
static_assert(kMid.mask() == 0xff00u && kMid.max() == 0xffu, "a field is usable in constant expressions");

TEST(WlanBits, FieldsGetMakeAndPut) {
  struct Case {
    wlan_field32 f;
    uint32_t mask;
    uint32_t word, got;       // get(word)
    uint32_t value, placed;   // make(value): cut to the field's width
  } cases[] = {
      {{0, 1}, 0x1u, 0xfffffffeu, 0, 3, 0x1u},
      {{8, 8}, 0xff00u, 0x12345678u, 0x56, 0x1ab, 0xab00u},
      {{28, 4}, 0xf0000000u, 0xa0000000u, 0xa, 0x1f, 0xf0000000u},
      {{31, 1}, 0x80000000u, 0x80000000u, 1, 1, 0x80000000u},
      {{0, 32}, 0xffffffffu, 0xdeadbeefu, 0xdeadbeefu, 0xffffffffu, 0xffffffffu},
      {{12, 9}, 0x1ff000u, 0x00abc000u, 0xbc, 0x3ff, 0x1ff000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << (int)c.f.shift << "/" << (int)c.f.width);
    EXPECT_EQ(c.mask, c.f.mask());
    EXPECT_EQ(c.got, c.f.get(c.word));
    EXPECT_EQ(c.placed, c.f.make(c.value));
    // put replaces the field and keeps every other bit.
    const uint32_t w = c.f.put(0xa5a5a5a5u, c.value);
    EXPECT_EQ(0xa5a5a5a5u & ~c.mask, w & ~c.mask);
    EXPECT_EQ(c.f.get(c.f.make(c.value)), c.f.get(w));
    EXPECT_TRUE(c.f.fits(c.f.max()));
    if (c.f.width < 32) {
      EXPECT_FALSE(c.f.fits(c.f.max() + 1));
    }
  }
}

TEST(WlanBits, SixtyFourAndSixteenBitFields) {
  constexpr wlan_field64 hi = {32, 24};
  EXPECT_EQ(0x00ffffff00000000ull, hi.mask());
  EXPECT_EQ(0x345678ull, hi.get(0x1234567800000000ull));
  EXPECT_EQ(0x0000000500000000ull, hi.make(5));
  EXPECT_EQ(0xff000001ffffffffull, hi.put(0xffffffffffffffffull, 1));
  constexpr wlan_field64 all = {0, 64};
  EXPECT_EQ(~0ull, all.mask());
  EXPECT_EQ(0x0123456789abcdefull, all.get(0x0123456789abcdefull));

  constexpr wlan_field16 top = {12, 4};
  EXPECT_EQ(0xf000, top.mask());
  EXPECT_EQ(0xa, top.get(0xa123));
  EXPECT_EQ(0x5123, top.put(0xa123, 0x15));  // 0x15 cut to 5
}

}  // namespace
