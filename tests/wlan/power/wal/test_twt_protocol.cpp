// The TWT element codec against elements laid out by hand as IEEE 802.11ax
// gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wlan/power/wal/twt_protocol.h"

namespace {

// An individual TWT element: id 216, length 15, control, request type,
// target wake time, duration (x 256 us), mantissa.
std::vector<uint8_t> element(uint8_t control, uint16_t request_type, uint64_t twt, uint8_t duration,
                             uint16_t mantissa) {
  std::vector<uint8_t> e = {216, 15, control, uint8_t(request_type), uint8_t(request_type >> 8)};
  for (int i = 0; i < 8; ++i) e.push_back(uint8_t(twt >> (8 * i)));
  e.push_back(duration);
  e.push_back(uint8_t(mantissa));
  e.push_back(uint8_t(mantissa >> 8));
  return e;
}

// Request type: request, setup command 4 (accept), trigger, implicit, flow
// id 5, exponent 10, protection.
constexpr uint16_t kRequestType = 1 | 4 << 1 | 1 << 4 | 1 << 5 | 5 << 7 | 10 << 10 | 1 << 15;

TEST(TwtCodec, ElementBecomesTheParameterRecord) {
  const auto e = element(0x0e, kRequestType, 0x1122334455667788ull, 0x40, 512);
  twt_params p{};
  ASSERT_TRUE(twt_ie_2_details(&p, e.data(), e.size()));
  EXPECT_EQ(p.flow_id, 5u);
  EXPECT_EQ(p.setup_cmd, 4u);
  EXPECT_EQ(p.wake_dur_us, 0x40u * 256);
  EXPECT_EQ(p.wake_intvl_us, 524288u);  // 512 x 2^10
  EXPECT_EQ(p.wake_intvl_mantis, 512u);
  EXPECT_EQ(p.extra, 0xffffffffu);
  EXPECT_EQ(p.wake_time_lo, 0x55667788u);
  EXPECT_EQ(p.wake_time_hi, 0x11223344u);
  // bit 0 control bit 2, 1 request, 2 trigger, 3 implicit, 4 flow type (clear),
  // 5 protection, 6 control bit 1, 7 control bit 3.
  EXPECT_EQ(p.flags, 0b11101111u);

  // Flow type alone, control 0: only bit 4.
  const auto f = element(0, 1 << 6, 0, 1, 1);
  ASSERT_TRUE(twt_ie_2_details(&p, f.data(), f.size()));
  EXPECT_EQ(p.flags, 1u << 4);
}

TEST(TwtCodec, RefusedElementsLeaveTheRecordAlone) {
  twt_params p{};
  p.flow_id = 7;
  auto zero = element(0, kRequestType, 0, 0, 512);  // minimum wake duration 0
  EXPECT_FALSE(twt_ie_2_details(&p, zero.data(), zero.size()));
  auto ok = element(0, kRequestType, 0, 1, 512);
  EXPECT_FALSE(twt_ie_2_details(&p, ok.data(), ok.size() - 1));  // one byte short
  EXPECT_EQ(p.flow_id, 7u);
}

TEST(TwtCodec, SetupFrameTakesTokenAndFlow) {
  std::vector<uint8_t> body = {6, 6, 0x9a};  // category, action, dialog token
  const auto e = element(0, kRequestType, 0, 2, 64);
  body.insert(body.end(), e.begin(), e.end());
  twt_setup_params s{};
  ASSERT_TRUE(twt_parse_setup_frame(&s, body.data(), body.size()));
  EXPECT_EQ(s.dialog_token, 0x9a);
  EXPECT_EQ(s.flow_id, 5);
  EXPECT_EQ(s.params.wake_intvl_us, 64u << 10);
  EXPECT_FALSE(twt_parse_setup_frame(&s, body.data(), body.size() - 1));
}

TEST(TwtCodec, InformationFieldNextTwtBySize) {
  struct Case {
    std::vector<uint8_t> field;
    bool ok;
    uint8_t size;
    uint64_t next;
  };
  const uint64_t kUntouched = 0xdeadull;
  const Case cases[] = {
      {{0x03}, true, 0, kUntouched},                                           // no next TWT
      {{0x21, 0x78, 0x56, 0x34, 0x12}, true, 1, 0x12345678ull},                // 32 bits
      {{0x40, 1, 2, 3, 0x84, 0xbb, 0xaa}, true, 2, 0xaabb84030201ull},         // 48 bits, byte 4 top bit set
      {{0x60, 1, 2, 3, 4, 5, 6, 7, 8}, true, 3, 0x0807060504030201ull},        // 64 bits
      {{0x60, 1, 2, 3, 4, 5, 6, 7}, false, 3, kUntouched},                     // 64 bits announced, 7 given
      {{}, false, 0, kUntouched},
  };
  for (const Case& c : cases) {
    twt_info_params info{};
    info.next_twt = kUntouched;
    EXPECT_EQ(twt_parse_info_field(&info, c.field.data(), c.field.size()), c.ok) << c.field.size();
    if (!c.ok) continue;
    EXPECT_EQ(info.flow_id, c.field[0] & 7);
    EXPECT_EQ(info.next_twt_size, c.size);
    EXPECT_EQ(info.next_twt, c.next);
  }
  twt_info_params all{};
  const uint8_t a[] = {0x80 | 0x18 | 2};  // all TWT, response and next-TWT request bits, flow 2
  ASSERT_TRUE(twt_parse_info_field(&all, a, 1));
  EXPECT_EQ(all.all_twt, 1);
  EXPECT_EQ(all.flow_id, 2);
}

TEST(TwtCodec, IntervalsAndExponents) {
  struct Case {
    uint32_t interval, mantissa, ok, exp;
  };
  const Case cases[] = {
      {524288, 512, 1, 10}, {1000, 300, 0, 0}, {512, 512, 1, 0}, {256, 512, 0, 0},
      {0, 512, 0, 0},       {512, 0, 0, 0},    {1u << 30, 1, 1, 30}, {1u << 31, 1, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t e = 99;
    EXPECT_EQ(twt_interval_exponent(&e, c.interval, c.mantissa), c.ok) << c.interval << "/" << c.mantissa;
    if (c.ok) {
      EXPECT_EQ(e, c.exp);
    }
  }
  EXPECT_EQ(twt_wake_interval(512, 10), 524288u);
  EXPECT_EQ(twt_wake_interval(0xffff, 17), 0xfffe0000u);  // overflow: truncated
  EXPECT_EQ(twt_wake_interval(3, 32), 0u);                // exponent above 31
}

TEST(TwtCodec, RequestFromLocalSettings) {
  twt_params req{};
  req.flow_id = 3;
  req.flags = TWT_F_RESP_PM_MODE | TWT_F_CTRL_BIT3 | TWT_F_TRIGGER;  // bits 6, 7 kept; 2 recomputed
  const twt_local_settings s = {uint16_t(0x5 << 4 | 0b1101), 2048, 524288, 512, 77};
  twt_build_request(&req, &s);
  EXPECT_EQ(req.flow_id, 3u);
  EXPECT_EQ(req.setup_cmd, 5u);
  EXPECT_EQ(req.wake_dur_us, 2048u);
  EXPECT_EQ(req.wake_intvl_us, 524288u);
  EXPECT_EQ(req.wake_intvl_mantis, 512u);
  EXPECT_EQ(req.extra, 77u);
  EXPECT_EQ(req.wake_time_lo, 0xffffffffu);
  EXPECT_EQ(req.wake_time_hi, 0xffffffffu);
  // settings bit 0 -> 0, always 1, bit 1 (clear) -> 2, always 3, bit 2 -> 4, bit 3 -> 5, 6 and 7 kept.
  EXPECT_EQ(req.flags, 0b11111011u);
}

}  // namespace
