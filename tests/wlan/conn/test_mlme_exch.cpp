// The exchanges' shared pieces: the legacy rate codes of the management
// rate, and the negotiation of the HT, VHT and extended capabilities the
// reassociation request carries.
#include <gtest/gtest.h>

#include <cstring>

#include "wlan/conn/wlan_mlme_exch.h"

namespace {

// The second argument is the fallback: a rate with no code, such as 3 or 0, returns it unchanged.
// The rows pass 0x99, which none of them expects, so a missed lookup can't look like a hit. The
// last two rows have bit 7 set, as basic rates do in a rate set: 0x82 must give the code of 2, and
// 0x8c that of 12.
TEST(MlmeExch, LegacyRateCodes) {
  // 500 kbit/s units: 1, 2, 5.5, 11 Mbit/s, then 6 to 54 Mbit/s.
  const struct {
    uint32_t rate, code;
  } rows[] = {{2, 0x43},  {4, 0x42},  {11, 0x41}, {22, 0x40}, {12, 0x03}, {18, 0x07}, {24, 0x02},
              {36, 0x06}, {48, 0x01}, {72, 0x05}, {96, 0x00}, {108, 0x04}, {0x82, 0x43}, {0x8c, 0x03}};
  for (const auto& r : rows) EXPECT_EQ(r.code, wlan_mlme_legacy_rate_code(r.rate, 0x99)) << r.rate;
  EXPECT_EQ(0x99u, wlan_mlme_legacy_rate_code(3, 0x99));
  EXPECT_EQ(0x43u, wlan_mlme_legacy_rate_code(0, 0x43));
}

wlan_frmparse_ht_cap ht(uint16_t cap, uint32_t streams) {
  wlan_frmparse_ht_cap h = {};
  h.present = 1;
  h.cap_info = cap;
  // One byte of 0xff stands for one spatial stream with MCS 0 to 7.
  for (uint32_t i = 0; i < streams; ++i) h.mcs_set[i] = 0xff;
  h.mcs_set[10] = 0x2c;  // highest rate: not a stream byte
  return h;
}

// Receive STBC is limited to one less than the shared streams: with 2 streams 0x0380 becomes
// 0x0180 (3 lowered to 1), with 3 it becomes 0x0280 (3 to 2), while a value of 1 stays.
TEST(MlmeExch, HtCapabilitiesKeepWhatBothSidesDo) {
  struct {
    const char* name;
    uint16_t own, bss;
    uint32_t own_streams, bss_streams;
    uint16_t want;
    uint32_t want_streams;
  } cases[] = {
      // 40 MHz, greenfield, short GIs, delayed BA, DSSS/CCK 40, intolerant, L-SIG kept only when both.
      {"SharedBits", 0xd472, 0x0002, 4, 4, 0x0002, 4},
      {"OwnOnlyBitsOutsideTheSet", 0x0800 | 0x0001, 0x0000, 4, 4, 0x0801, 4},
      // Transmit STBC needs the BSS's receive STBC and the reverse.
      {"TxStbcWithoutBssRxStbc", 0x0080 | 0x0100, 0x0080, 4, 4, 0x0100, 4},
      {"RxStbcWithoutBssTxStbc", 0x0080 | 0x0200, 0x0100, 4, 4, 0x0080, 4},
      // One BSS stream: SM power save disabled, no STBC.
      {"OneStream", 0x0382 | 0x0000, 0x0382, 2, 1, 0x000e, 1},
      {"TwoStreamsRxStbc3", 0x0380, 0x0380, 3, 2, 0x0180, 2},
      {"ThreeStreamsRxStbc3", 0x0380, 0x0380, 4, 3, 0x0280, 3},
      {"ThreeStreamsRxStbc1", 0x0180, 0x0180, 4, 3, 0x0180, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wlan_frmparse_ht_cap own = ht(c.own, c.own_streams);
    const wlan_frmparse_ht_cap bss = ht(c.bss, c.bss_streams);
    wlan_mlme_ht_caps_intersect(&own, &bss);
    EXPECT_EQ(1u, own.present);
    EXPECT_EQ(c.want, own.cap_info);
    // With 3 own streams and 2 of the BSS, bytes 0 and 1 stay 0xff and byte 2 must be cleared.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(i < c.want_streams && i < c.own_streams ? 0xff : 0, own.mcs_set[i]) << i;
    EXPECT_EQ(0x2c, own.mcs_set[10]);
  }
  // A BSS without the element turns HT off on our side, whatever our own bits say.
  wlan_frmparse_ht_cap own = ht(0x2, 2), none = {};
  wlan_mlme_ht_caps_intersect(&own, &none);
  EXPECT_EQ(0u, own.present);
}

// Beamforming roles pair crosswise: our beamformer bit needs the BSS's beamformee bit and the
// reverse. The STS count at bit 13 is the smaller of the two, here 2 of 4 and 2, and goes to 0
// together with the beamformee role.
TEST(MlmeExch, VhtCapabilitiesKeepWhatBothSidesDo) {
  const uint32_t su_bfer = 1u << 11, su_bfee = 1u << 12, mu_bfer = 1u << 19, mu_bfee = 1u << 20;
  const uint32_t sgi80 = 1u << 5, sgi160 = 1u << 6;
  struct {
    const char* name;
    uint32_t own, bss;
    uint8_t width;
    uint32_t want;
  } cases[] = {
      {"BeamformingRoles", su_bfer | su_bfee | mu_bfer | mu_bfee, su_bfee | mu_bfer, 1, su_bfer | mu_bfee},
      {"BeamformeeStsTheSmaller", su_bfee | 4u << 13, su_bfer | 2u << 13, 1, su_bfee | 2u << 13},
      {"BeamformeeStsWithoutBeamformee", su_bfee | 4u << 13, 2u << 13, 1, 0},
      {"ShortGi80NeedsAWidth", sgi80, sgi80, 0, 0},
      {"ShortGi80", sgi80, sgi80, 1, sgi80},
      {"ShortGi160NeedsWidthAbove1", sgi160 | sgi80, sgi160 | sgi80, 1, sgi80},
      {"ShortGi160", sgi160, sgi160, 2, sgi160},
      {"WidthSetTheSmaller", 2u << 2, 1u << 2, 1, 1u << 2},
      {"OtherBitsStay", 0x3 | 1u << 4, 0, 1, 0x3 | 1u << 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wlan_frmparse_vht_cap own = {1, c.own, 0xfffa, 0, 0xfffa, 0};
    const wlan_frmparse_vht_cap bss = {1, c.bss, 0xfffa, 0, 0xfffa, 0};
    // The second member is the operation element's channel width, which decides whether the short
    // guard intervals survive.
    const wlan_frmparse_vht_op op = {1, c.width, 42, 0, 0};
    wlan_mlme_vht_caps_intersect(&own, &bss, &op);
    EXPECT_EQ(1u, own.present);
    EXPECT_EQ(c.want, own.cap_info);
  }
  // Both sides have VHT and share a bit, so the cleared present flag can come from the absent
  // operation element alone.
  wlan_frmparse_vht_cap own = {1, sgi80, 0, 0, 0, 0};
  const wlan_frmparse_vht_cap bss = {1, sgi80, 0, 0, 0, 0};
  const wlan_frmparse_vht_op no_op = {};
  wlan_mlme_vht_caps_intersect(&own, &bss, &no_op);
  EXPECT_EQ(0u, own.present) << "no operation element: no VHT";
}

TEST(MlmeExch, ExtendedCapabilitiesOverTheShorterLength) {
  wlan_frmparse_ext_cap own = {1, 8, {0x05, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x40}};
  // The 0xff bytes after the third lie beyond the stated length of 3 and must not count.
  const wlan_frmparse_ext_cap bss = {1, 3, {0x04, 0xff, 0x08, 0xff, 0xff}};
  wlan_mlme_ext_caps_intersect(&own, &bss);
  EXPECT_EQ(1u, own.present);
  EXPECT_EQ(3u, own.len);
  // The initialiser zeroes the other nine bytes, so the compare also proves that our old tail,
  // such as the 0x40 in byte 7, is wiped.
  const uint8_t want[12] = {0x04, 0x00, 0x08};
  EXPECT_EQ(0, std::memcmp(want, own.bytes, 12));
  wlan_frmparse_ext_cap own2 = {1, 2, {0x01, 0x00}};
  const wlan_frmparse_ext_cap bss2 = {1, 4, {0x02, 0x00, 0xff, 0xff}};
  wlan_mlme_ext_caps_intersect(&own2, &bss2);
  EXPECT_EQ(0u, own2.present) << "no bit left";
  // The length is still the shorter one, although present is cleared because 0x01 and 0x02 share
  // no bit.
  EXPECT_EQ(2u, own2.len);
}

}  // namespace
