// The TWT action frames the station builds: the information frame's field
// and next TWT by size, the teardown, and the setup body's fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wlan/power/wlan_twt.h"

namespace {

std::vector<uint8_t> Info(uint32_t flow, uint32_t size, uint64_t next) {
  uint8_t b[16] = {};
  const uint32_t n = wlan_frmgen_get_twt_info(b, sizeof b, flow, size, next);
  return {b, b + n};
}

// Category 22, action 11, flow id in bits 0-2, size in bits 5-6, then the
// next TWT in 0, 4, 6 or 8 little-endian bytes.
TEST(TwtFrames, InformationFieldCarriesTheNextTwtOfItsSize) {
  const uint64_t next = 0x8877665544332211ull;
  struct Case {
    uint32_t size;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, {22, 11, 0x05}},
      {1, {22, 11, 0x25, 0x11, 0x22, 0x33, 0x44}},
      {2, {22, 11, 0x45, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {3, {22, 11, 0x65, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Info(5, c.size, next)) << c.size;
  EXPECT_TRUE(Info(5, 4, next).empty());  // no such size
  uint8_t small[10];
  EXPECT_EQ(0u, wlan_frmgen_get_twt_info(small, sizeof small, 5, 3, next));  // 11 bytes do not fit
}

TEST(TwtFrames, TeardownNamesTheFlow) {
  uint8_t b[3] = {};
  ASSERT_EQ(3u, wlan_frmgen_get_twt_teardown(b, sizeof b, 0xf));
  EXPECT_EQ((std::vector<uint8_t>{22, 7, 7}), std::vector<uint8_t>(b, b + 3));
}

// A request (setup command 0) carries target wake time 0; a demand with
// all ones takes TSF plus the offset; the flags land in their bits.
TEST(TwtFrames, SetupBody) {
  wlan_twt_setup_params p{};
  p.dialog_token = 200;
  p.flow_id = 2;
  p.setup_cmd = 0;
  p.flags = WLAN_TWT_SP_TRIGGER | WLAN_TWT_SP_FLOW_TYPE | WLAN_TWT_SP_PROTECTION | WLAN_TWT_SP_BROADCAST;
  p.target_wake_time = 12345;
  p.wake_offset_us = 1000;
  p.wake_intvl_us = 524288;  // 512 x 2^10
  p.wake_intvl_mantis = 512;
  p.wake_dur_us = 65535;
  uint8_t b[20];
  ASSERT_EQ(20u, wlan_frmgen_get_twt_setup(b, sizeof b, &p, 5000));
  EXPECT_EQ((std::vector<uint8_t>{22, 6, 200, 216, 15, 0x04}), std::vector<uint8_t>(b, b + 6));
  // request, command 0, trigger, implicit, unannounced, flow 2, exponent 10, protection.
  EXPECT_EQ(1u | 1u << 4 | 1u << 5 | 1u << 6 | 2u << 7 | 10u << 10 | 1u << 15, (uint32_t)(b[6] | b[7] << 8));
  for (int i = 8; i < 16; ++i) EXPECT_EQ(0, b[i]) << i;  // a request: no target wake time
  EXPECT_EQ(255, b[16]);
  EXPECT_EQ(512, b[17] | b[18] << 8);
  EXPECT_EQ(0, b[19]);

  p.setup_cmd = 2;  // demand
  p.target_wake_time = ~0ull;
  ASSERT_EQ(20u, wlan_frmgen_get_twt_setup(b, sizeof b, &p, 5000));
  uint64_t twt = 0;
  for (int i = 0; i < 8; ++i) twt |= (uint64_t)b[8 + i] << (8 * i);
  EXPECT_EQ(6000u, twt);
  EXPECT_EQ(2u, (b[6] >> 1) & 7);
  EXPECT_EQ(0u, wlan_frmgen_get_twt_setup(b, 19, &p, 5000));  // no room
}

}  // namespace
