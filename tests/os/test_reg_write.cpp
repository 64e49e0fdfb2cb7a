// Factory-test support: PN sequences (maximal length for orders 7, 9, 15),
// bit helpers and the emulated ring's window and register checks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "os/tcmd_support.h"

namespace {

uint32_t window_at(const std::vector<uint8_t>& b, uint32_t i, uint32_t order) {
  uint32_t w = 0;
  for (uint32_t k = 0; k < order; ++k) w |= ((b[(i + k) / 8] >> ((i + k) % 8)) & 1u) << k;
  return w;
}

TEST(TcmdPn, OrdersSevenNineFifteenAreMaximalLength) {
  for (uint32_t order : {7u, 9u, 15u}) {
    const uint32_t period = (1u << order) - 1;
    for (uint32_t seed : {1u, 0x55u, (1u << order) - 1}) {
      std::vector<uint8_t> buf((1u << order) / 8 + 1, 0xee);
      tcmd_pn_fill(seed, order, buf.data(), 1u << order);
      for (uint32_t k = 0; k < order; ++k) EXPECT_EQ((buf[k / 8] >> (k % 8)) & 1u, (seed >> k) & 1u);
      // Every non-zero state appears once in one period.
      std::set<uint32_t> states;
      for (uint32_t i = 0; i + order <= period; ++i) states.insert(window_at(buf, i, order));
      EXPECT_EQ(states.size(), period - order + 1) << "order " << order << " seed " << seed;
      EXPECT_EQ(states.count(0), 0u);
      // The sequence repeats after 2^order - 1 bits.
      EXPECT_EQ((buf[period / 8] >> (period % 8)) & 1u, buf[0] & 1u) << "order " << order;
      EXPECT_EQ(buf.back(), 0xee) << "wrote past 2^order bits";
    }
  }
}

TEST(TcmdPn, OtherOrdersSetOnesAndShortBuffersAreNotOverrun) {
  std::vector<uint8_t> buf(8, 0);
  tcmd_pn_fill(0x3, 4, buf.data(), 16);
  // Seed byte, then bits 4..15 set to 1.
  EXPECT_EQ(buf[0], 0xf3);
  EXPECT_EQ(buf[1], 0xff);
  EXPECT_EQ(buf[2], 0x00);
  std::vector<uint8_t> small(3, 0xaa);
  tcmd_pn_fill(0x1234, 15, small.data(), 8);  // one byte of room
  EXPECT_EQ(small[0], 0x34);
  EXPECT_EQ(small[1], 0xaa);
  EXPECT_EQ(small[2], 0xaa);
  std::vector<uint8_t> big(16, 0);
  tcmd_pn_fill(0, 40, big.data(), 64);  // order beyond 31: no shift overflow
  EXPECT_EQ(big[7], 0xff);
  EXPECT_EQ(big[8], 0x00);
}

TEST(TcmdBits, GetAndSet) {
  uint8_t b[3] = {};
  tcmd_bit_set(b, 0, 1);
  tcmd_bit_set(b, 9, 1);
  tcmd_bit_set(b, 23, 7);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x02);
  EXPECT_EQ(b[2], 0x80);
  EXPECT_EQ(tcmd_bit_get(b, 9), 1u);
  tcmd_bit_set(b, 9, 0);
  EXPECT_EQ(tcmd_bit_get(b, 9), 0u);
  EXPECT_EQ(b[1], 0x00);
}

TEST(TcmdRing, PrepareOnlyInstanceZeroOnce) {
  EXPECT_EQ(tcmd_ring_reg_read(0, 0), 0u);  // not prepared
  EXPECT_EQ(tcmd_ring_prepare(1), -1);
  EXPECT_EQ(tcmd_ring_prepare(0), 0);
  EXPECT_EQ(tcmd_ring_prepare(0), -1);
  tcmd_ring_release(0);
  EXPECT_EQ(tcmd_ring_prepare(0), 0);
}

TEST(TcmdRing, WindowCopiesCheckFirstAndLastByte) {
  ASSERT_EQ(tcmd_ring_prepare(0), 0);
  const uint32_t base = TCMD_RING_WINDOW_BASE, size = TCMD_RING_WINDOW_SIZE;
  struct {
    uint32_t addr, len;
    int32_t want;
  } rows[] = {
      {base, 16, 0},
      {base + size - 16, 16, 0},       // last byte is the window's last
      {base + size - 15, 16, -1},      // last byte one past the end
      {base - 1, 16, -1},              // first byte before the window
      {base + size, 1, -1},
      {base + 8, 0xfffffff8u, -1},     // length that wraps the address space
      {0xfffffff0u, 16, -1},
  };
  // The refused rows never read or write a byte, whatever their length.
  std::vector<uint8_t> src(size), dst(size);
  for (uint32_t k = 0; k < size; ++k) src[k] = (uint8_t)(k * 13);
  for (const auto& r : rows) {
    EXPECT_EQ(tcmd_ring_window_write(0, r.addr, src.data(), r.len), r.want) << std::hex << r.addr;
    EXPECT_EQ(tcmd_ring_window_read(0, r.addr, dst.data(), r.len), r.want) << std::hex << r.addr;
    if (r.want == 0) {
      EXPECT_EQ(0, memcmp(dst.data(), src.data(), r.len));
    }
  }
}

TEST(TcmdRing, SlotsAndEmulatedRegisters) {
  ASSERT_EQ(tcmd_ring_prepare(0), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(tcmd_ring_slot_take(0), i);
  EXPECT_EQ(tcmd_ring_slot_take(0), -1);
  struct {
    uint32_t offset, want;
  } regs[] = {
      {0, 3869939u},       {1, 3869939u >> 1}, {3, 3869939u >> 3}, {16, TCMD_RING_WINDOW_BASE},
      {44, 0x6003},        {60, 100},          {20, 0},            {256, 0},
      {257, 0xdeadbeef},
  };
  for (const auto& r : regs) EXPECT_EQ(tcmd_ring_reg_read(0, r.offset), r.want) << r.offset;
  tcmd_ring_release(0);
  EXPECT_EQ(tcmd_ring_slot_take(0), -1);
  ASSERT_EQ(tcmd_ring_prepare(0), 0);
  EXPECT_EQ(tcmd_ring_slot_take(0), 0);  // released slots are free again
}

}  // namespace
