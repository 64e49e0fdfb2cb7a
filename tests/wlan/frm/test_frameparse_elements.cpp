// The element parsers, the stream and PHY-mode queries and the RSN and
// WPA parsers, with elements written in the test as the standard lays them
// out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ie(uint8_t id, const Bytes& body) {
  Bytes e = {id, (uint8_t)body.size()};
  for (uint8_t b : body) e.push_back(b);
  return e;
}
uint32_t n(const Bytes& b) { return (uint32_t)b.size(); }

TEST(FrameParseElements, LengthRulesComeBeforeTheBytesAvailable) {
  // (element, its parser's status); bytes available = the element, or one less.
  wlan_frmparse_ht_cap ht;
  wlan_frmparse_vht_cap vht;
  wlan_frmparse_ht_op hto;
  wlan_frmparse_vht_op vhto;
  wlan_frmparse_ext_cap ext;
  wlan_frmparse_mde mde;
  wlan_frmparse_one_byte ob;
  wlan_frmparse_rsnxe rx;
  struct Case {
    const char* what;
    uint32_t min, max;
    std::function<uint32_t(const uint8_t*, uint32_t)> parse;
  };
  const std::vector<Case> cases = {
      {"HT capabilities", 26, 255, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_ht_cap_ie(e, a, &ht); }},
      {"VHT capabilities", 12, 255, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_vht_cap_ie(e, a, &vht); }},
      {"HT operation", 22, 255, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_ht_op_ie(e, a, &hto); }},
      {"VHT operation", 5, 255, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_vht_op_ie(e, a, &vhto); }},
      {"extended capabilities", 1, 12, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_ext_cap_ie(e, a, &ext); }},
      {"mobility domain", 3, 255, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_mde_ie(e, a, &mde); }},
      {"one byte", 1, 255, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_one_byte_ie(e, a, &ob); }},
      {"QoS capability", 1, 1, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_qos_cap_ie(e, a, &ob); }},
      {"RSN extension", 0, 16, [&](const uint8_t* e, uint32_t a) { return wlan_frmparse_rsnxe_ie(e, a, &rx); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t len : {c.min, c.min ? c.min - 1 : 0u, c.max, c.max < 255 ? c.max + 1 : 255u}) {
      Bytes e = ie(9, Bytes(len, 0x11));
      const bool ok_len = len >= c.min && len <= c.max;
      EXPECT_EQ(ok_len ? 0u : 0x8000u, c.parse(e.data(), n(e))) << len;
      if (ok_len && len > 0) {
        EXPECT_EQ(0x200u, c.parse(e.data(), n(e) - 1)) << len;
      }
    }
  }
  // A 9-byte Supported Rates element: 0x8000, the rate set empty.
  wlan_frmparse_rates rs;
  memset(&rs, 0xee, sizeof rs);
  Bytes r9 = ie(1, Bytes(9, 0x82));
  EXPECT_EQ(0x8000u, wlan_frmparse_rates_ie(r9.data(), n(r9), &rs));
  EXPECT_EQ(0, rs.count);
  // BSS Load is exactly 5: another length is 0x4000.
  wlan_frmparse_bss_load bl;
  for (uint32_t len : {4u, 6u}) {
    Bytes e = ie(11, Bytes(len, 1));
    EXPECT_EQ(0x4000u, wlan_frmparse_bss_load_ie(e.data(), n(e), &bl)) << len;
    EXPECT_EQ(0, bl.present);
  }
  Bytes e = ie(11, {0x34, 0x12, 200, 0x78, 0x56});
  ASSERT_EQ(0u, wlan_frmparse_bss_load_ie(e.data(), n(e), &bl));
  EXPECT_EQ(1, bl.present);
  EXPECT_EQ(0x1234, bl.sta_count);
  EXPECT_EQ(200, bl.chan_util);
  EXPECT_EQ(0x5678, bl.avail_adm_cap);
  // A null element.
  EXPECT_EQ(0x80000005u, wlan_frmparse_ht_cap_ie(nullptr, 30, &ht));
  wlan_frmparse_timeout to;
  EXPECT_EQ(0x80000005u, wlan_frmparse_timeout_ie(nullptr, 7, &to));
}

TEST(FrameParseElements, FieldsAreCopiedLittleEndianWhereverTheyFall) {
  Bytes b(26);
  for (uint32_t i = 0; i < 26; ++i) b[i] = (uint8_t)(0x10 + i);
  Bytes e = ie(45, b);
  wlan_frmparse_ht_cap ht;
  ASSERT_EQ(0u, wlan_frmparse_ht_cap_ie(e.data(), n(e), &ht));
  EXPECT_EQ(1, ht.present);
  EXPECT_EQ(0x1110, ht.cap_info);
  EXPECT_EQ(0x12, ht.ampdu_params);
  EXPECT_EQ(0x13, ht.mcs_set[0]);
  EXPECT_EQ(0x22, ht.mcs_set[15]);
  EXPECT_EQ(0x2423, ht.ext_cap);
  EXPECT_EQ(0x28272625u, ht.txbf_cap);
  EXPECT_EQ(0x29, ht.asel_cap);
  // VHT: present only when neither map is 0xFFFF (status 0 both ways).
  wlan_frmparse_vht_cap vht;
  e = ie(191, {1, 2, 3, 4, 0xfa, 0xff, 6, 7, 0xea, 0xff, 9, 10});
  ASSERT_EQ(0u, wlan_frmparse_vht_cap_ie(e.data(), n(e), &vht));
  EXPECT_EQ(1, vht.present);
  EXPECT_EQ(0x04030201u, vht.cap_info);
  EXPECT_EQ(0xfffa, vht.rx_mcs_map);
  EXPECT_EQ(0x0706, vht.rx_highest);
  EXPECT_EQ(0xffea, vht.tx_mcs_map);
  EXPECT_EQ(0x0a09, vht.tx_highest);
  e = ie(191, {1, 2, 3, 4, 0xfa, 0xff, 6, 7, 0xff, 0xff, 9, 10});
  EXPECT_EQ(0u, wlan_frmparse_vht_cap_ie(e.data(), n(e), &vht));
  EXPECT_EQ(0, vht.present);
  // HT and VHT operation, mobility domain, extended capabilities, EDCA,
  // timeout interval, DS parameters, SSID.
  wlan_frmparse_ht_op hto;
  Bytes hb(22);
  for (uint32_t i = 0; i < 22; ++i) hb[i] = (uint8_t)(0x40 + i);
  e = ie(61, hb);
  ASSERT_EQ(0u, wlan_frmparse_ht_op_ie(e.data(), n(e), &hto));
  EXPECT_EQ(0x40, hto.primary_chan);
  EXPECT_EQ(0x41, hto.info[0]);
  EXPECT_EQ(0x45, hto.info[4]);
  EXPECT_EQ(0x46, hto.basic_mcs[0]);
  EXPECT_EQ(0x55, hto.basic_mcs[15]);
  wlan_frmparse_vht_op vo;
  e = ie(192, {1, 42, 50, 0xfc, 0xff});
  ASSERT_EQ(0u, wlan_frmparse_vht_op_ie(e.data(), n(e), &vo));
  EXPECT_EQ(1, vo.width);
  EXPECT_EQ(42, vo.seg0);
  EXPECT_EQ(50, vo.seg1);
  EXPECT_EQ(0xfffc, vo.basic_mcs);
  wlan_frmparse_mde mde;
  e = ie(54, {0xcd, 0xab, 0x01});
  ASSERT_EQ(0u, wlan_frmparse_mde_ie(e.data(), n(e), &mde));
  EXPECT_EQ(0xabcd, mde.mdid);
  EXPECT_EQ(1, mde.ft_cap);
  wlan_frmparse_ext_cap ec;
  e = ie(127, {1, 2, 3});
  ASSERT_EQ(0u, wlan_frmparse_ext_cap_ie(e.data(), n(e), &ec));
  EXPECT_EQ(3, ec.len);
  EXPECT_EQ(3, ec.bytes[2]);
  wlan_frmparse_one_byte qi;
  wlan_frmparse_edca ed;
  Bytes eb(18);
  for (uint32_t i = 0; i < 18; ++i) eb[i] = (uint8_t)(0x60 + i);
  e = ie(12, eb);
  ASSERT_EQ(0u, wlan_frmparse_edca_ie(e.data(), n(e), &qi, &ed));
  EXPECT_EQ(0x60, qi.value);
  EXPECT_EQ(0x62, ed.ac_params[0]);
  EXPECT_EQ(0x71, ed.ac_params[15]);
  wlan_frmparse_timeout to;
  e = ie(56, {2, 0x44, 0x33, 0x22, 0x11});
  ASSERT_EQ(0u, wlan_frmparse_timeout_ie(e.data(), n(e), &to));
  EXPECT_EQ(2, to.type);
  EXPECT_EQ(0x11223344u, to.value);
  e = ie(56, {2, 1, 1, 1});
  EXPECT_EQ(0x8000u, wlan_frmparse_timeout_ie(e.data(), n(e), &to));
  uint8_t ch = 0;
  e = ie(3, {11});
  ASSERT_EQ(0u, wlan_frmparse_ds_param_ie(e.data(), n(e), &ch));
  EXPECT_EQ(11, ch);
  e = ie(3, {11, 12});
  EXPECT_EQ(0x8000u, wlan_frmparse_ds_param_ie(e.data(), n(e), &ch));
  wlan_frmparse_ssid ss;
  e = ie(0, Bytes(32, 'z'));
  ASSERT_EQ(0u, wlan_frmparse_ssid_ie(e.data(), n(e), &ss));
  EXPECT_EQ(32, ss.len);
  e = ie(0, Bytes(33, 'z'));
  EXPECT_EQ(0x8000u, wlan_frmparse_ssid_ie(e.data(), n(e), &ss));
  EXPECT_EQ(0, ss.len);
}

// A TSPEC body as the standard lays it out: TS Info (3), nominal and
// maximum MSDU size (2 each), eleven 4-byte fields from the minimum service
// interval to the minimum PHY rate, surplus bandwidth allowance and medium
// time (2 each): 55 bytes.
Bytes tspec_body() {
  Bytes b = {0x61, 0x0c, 0x00, 0xd0, 0x80, 0xdc, 0x05};
  for (uint32_t i = 0; i < 11; ++i) b.insert(b.end(), {(uint8_t)(0x10 + i), 0x00, (uint8_t)i, 0x80});
  b.insert(b.end(), {0x00, 0x20, 0x34, 0x12});
  return b;
}

TEST(FrameParseElements, TspecInBothFormsAndItsLengthRules) {
  const Bytes body = tspec_body();
  ASSERT_EQ(55u, body.size());
  const Bytes wmm_hdr = {0x00, 0x50, 0xf2, 0x02, 0x02, 0x01};
  Bytes wmm_body = wmm_hdr;
  wmm_body.insert(wmm_body.end(), body.begin(), body.end());
  for (const Bytes& e : {ie(13, body), ie(221, wmm_body)}) {
    SCOPED_TRACE((int)e[0]);
    wlan_frmparse_tspec t;
    memset(&t, 0xee, sizeof t);
    ASSERT_EQ(0u, wlan_frmparse_tspec_ie(e.data(), n(e), &t));
    EXPECT_EQ(1, t.valid);
    EXPECT_EQ(Bytes({0x61, 0x0c, 0x00}), Bytes(t.ts_info, t.ts_info + 3));
    EXPECT_EQ(0x80d0, t.nominal_msdu_size);
    EXPECT_EQ(1500, t.max_msdu_size);
    EXPECT_EQ(0x80000010u, t.min_service_interval);
    EXPECT_EQ(0x80010011u, t.max_service_interval);
    EXPECT_EQ(0x80040014u, t.service_start_time);
    EXPECT_EQ(0x80070017u, t.peak_data_rate);
    EXPECT_EQ(0x800a001au, t.min_phy_rate);
    EXPECT_EQ(0x2000, t.surplus_bw_allowance);
    EXPECT_EQ(0x1234, t.medium_time);
  }
  // (element, bytes available, status): 55 or 61 bytes at least, then the
  // bytes available; a vendor element of another OUI, type or subtype.
  Bytes other_sub = wmm_body, other_oui = wmm_body;
  other_sub[4] = 0x01;
  other_oui[0] = 0x01;
  const Bytes short13(body.begin(), body.end() - 1), short221(wmm_body.begin(), wmm_body.end() - 1);
  struct Case {
    Bytes e;
    int less;
    uint32_t want;
  };
  const Case cases[] = {
      {ie(13, short13), 0, 0x8000},           {ie(13, body), 1, 0x200},
      {ie(221, short221), 0, 0x8000},         {ie(221, body), 0, 0x8000},
      {ie(221, wmm_body), 1, 0x200},          {ie(221, other_sub), 0, 0x100000},
      {ie(221, other_oui), 0, 0x100000},      {ie(13, Bytes(200, 1)), 0, 0},
  };
  for (const Case& c : cases) {
    wlan_frmparse_tspec t;
    t.valid = 1;
    EXPECT_EQ(c.want, wlan_frmparse_tspec_ie(c.e.data(), n(c.e) - c.less, &t)) << c.e[0] << " " << (int)c.e[1];
    EXPECT_EQ(c.want == 0, t.valid == 1);
  }
  wlan_frmparse_tspec t;
  EXPECT_EQ(0x80000005u, wlan_frmparse_tspec_ie(nullptr, 60, &t));
}

TEST(FrameParseElements, OwnCapabilitiesFromTheVdevsStoredBodies) {
  wlan_vdev v;
  memset(&v, 0, sizeof v);
  // 5 GHz: an HT capabilities body (26 bytes) and a VHT body (12 bytes).
  Bytes ht(26, 0);
  ht[0] = 0xef;
  ht[1] = 0x09;  // capability information 0x09ef
  ht[2] = 0x17;
  ht[3] = 0xff;
  ht[4] = 0xff;  // two streams
  ht[25] = 0x5a;
  const Bytes vht = {0xb2, 0x01, 0x80, 0x33, 0xfa, 0xff, 0, 0, 0xfa, 0xff, 0, 0};
  v.ies.len45[1] = 26;
  memcpy(v.ies.e45[1], ht.data(), 26);
  v.ies.len191[1] = 12;
  memcpy(v.ies.e191[1], vht.data(), 12);
  wlan_frmparse_ht_cap h;
  wlan_frmparse_vht_cap w;
  wlan_frmparse_get_ht_caps(&v, 1, &h);
  ASSERT_EQ(1, h.present);
  EXPECT_EQ(0x09ef, h.cap_info);
  EXPECT_EQ(0x17, h.ampdu_params);
  EXPECT_EQ(0x5a, h.asel_cap);
  EXPECT_EQ(2u, wlan_frmparse_get_rx_nss(&h, nullptr));
  wlan_frmparse_get_vht_caps(&v, 1, &w);
  ASSERT_EQ(1, w.present);
  EXPECT_EQ(0x338001b2u, w.cap_info);
  EXPECT_EQ(0xfffa, w.rx_mcs_map);
  // The same through the mode argument.
  wlan_frmparse_vht_cap w2;
  wlan_frmparse_get_self_caps(&v, 1, &w2, 1);
  EXPECT_EQ(0, memcmp(&w, &w2, sizeof w));
  // Nothing stored for 2.4 GHz: a cleared structure, not present.
  memset(&h, 0xee, sizeof h);
  wlan_frmparse_get_ht_caps(&v, 0, &h);
  EXPECT_EQ(0, h.present);
  EXPECT_EQ(0, h.cap_info);
  // A body that does not parse (HT shorter than 26), a band above 1, a
  // stored length past its slot and a null vdev leave the output as it was.
  v.ies.len45[0] = 25;
  v.ies.len45[1] = 200;
  for (uint32_t band : {0u, 1u, 2u}) {
    memset(&h, 0xee, sizeof h);
    wlan_frmparse_get_ht_caps(&v, band, &h);
    EXPECT_EQ(0xee, h.present) << band;
  }
  wlan_frmparse_get_ht_caps(nullptr, 1, &h);
  EXPECT_EQ(0xee, h.present);
  wlan_frmparse_get_ht_caps(&v, 1, nullptr);  // no output: nothing happens
}

TEST(FrameParseElements, RatesKeepBasicBitsAndRefuseUnknownValues) {
  wlan_frmparse_rates rs = {};
  Bytes e = ie(1, {0x82, 0x84, 0x8b, 0x96});
  ASSERT_EQ(0u, wlan_frmparse_rates_ie(e.data(), n(e), &rs));
  EXPECT_EQ(4, rs.count);
  EXPECT_EQ(1, rs.cck);
  EXPECT_EQ((Bytes{0x82, 0x84, 0x8b, 0x96}), Bytes(rs.rates, rs.rates + 4));
  e = ie(1, {0x0c, 0x7e, 0x98});
  EXPECT_EQ(0x400u, wlan_frmparse_rates_ie(e.data(), n(e), &rs));
  EXPECT_EQ(2, rs.count);
  EXPECT_EQ(0, rs.cck);
  EXPECT_EQ(0x98, rs.rates[1]);
  e = ie(1, {});
  EXPECT_EQ(0x10000u, wlan_frmparse_rates_ie(e.data(), n(e), &rs));
  e = ie(1, {0x7e});
  EXPECT_EQ(0x10400u, wlan_frmparse_rates_ie(e.data(), n(e), &rs));
  EXPECT_EQ(0, rs.count);
  // Extended rates: nine known values keep eight with 0x80000; the CCK flag
  // is not touched.
  rs.cck = 0;
  e = ie(50, {0x02, 12, 18, 24, 36, 48, 72, 96, 108});
  EXPECT_EQ(0x80000u, wlan_frmparse_ext_rates_ie(e.data(), n(e), &rs));
  EXPECT_EQ(8, rs.ext_count);
  EXPECT_EQ(96, rs.ext_rates[7]);
  EXPECT_EQ(0, rs.cck);
  e = ie(50, {12, 0x7f, 18});
  EXPECT_EQ(0x400u, wlan_frmparse_ext_rates_ie(e.data(), n(e), &rs));
  EXPECT_EQ(2, rs.ext_count);
}

TEST(FrameParseElements, StreamsFromTheMcsSetsAndMaps) {
  wlan_frmparse_ht_cap ht = {};
  wlan_frmparse_vht_cap vht = {};
  EXPECT_EQ(1u, wlan_frmparse_get_rx_nss(nullptr, nullptr));
  EXPECT_EQ(1u, wlan_frmparse_get_rx_nss(&ht, &vht));  // neither present
  ht.present = 1;
  struct HtCase {
    Bytes mcs4;
    uint32_t nss;
  };
  for (const HtCase& c : {HtCase{{0xff, 0, 0, 0}, 1}, HtCase{{0xff, 1, 0, 0}, 2}, HtCase{{0xff, 0, 0x80, 0}, 3},
                          HtCase{{0xff, 0, 0, 1}, 4}}) {
    memcpy(ht.mcs_set, c.mcs4.data(), 4);
    EXPECT_EQ(c.nss, wlan_frmparse_get_rx_nss(&ht, nullptr));
  }
  memset(ht.mcs_set, 0, sizeof ht.mcs_set);
  ht.mcs_set[0] = 0xff;
  vht.present = 1;
  struct VhtCase {
    uint16_t map;
    uint32_t nss;
  };
  for (VhtCase c : {VhtCase{0xfffe, 1}, VhtCase{0xfffa, 2}, VhtCase{0xffea, 3}, VhtCase{0xffaa, 4},
                    VhtCase{0xff3f, 4}, VhtCase{0xffcf, 3}, VhtCase{0x3fff, 1}}) {
    vht.rx_mcs_map = c.map;
    EXPECT_EQ(c.nss, wlan_frmparse_get_rx_nss(&ht, &vht)) << std::hex << c.map;
  }
  // The larger of HT and VHT.
  vht.rx_mcs_map = 0xfffe;
  ht.mcs_set[1] = 0xff;
  EXPECT_EQ(2u, wlan_frmparse_get_rx_nss(&ht, &vht));
  // Transmit: an HT-only access point whose Tx MCS set is defined and
  // unequal, maximum streams field 0, has 1 transmit stream.
  memset(ht.mcs_set, 0, sizeof ht.mcs_set);
  ht.mcs_set[0] = ht.mcs_set[1] = 0xff;
  ht.mcs_set[12] = 0x3;
  EXPECT_EQ(2u, wlan_frmparse_get_rx_nss(&ht, nullptr));
  EXPECT_EQ(1u, wlan_frmparse_get_tx_nss(&ht, nullptr));
  ht.mcs_set[12] = 0x3 | (2 << 2);
  EXPECT_EQ(3u, wlan_frmparse_get_tx_nss(&ht, nullptr));
  ht.mcs_set[12] = 0x1 | (2 << 2);  // defined but equal: the receive value
  EXPECT_EQ(2u, wlan_frmparse_get_tx_nss(&ht, nullptr));
  // With VHT, at least its transmit map's streams.
  ht.mcs_set[12] = 0x3;
  vht.rx_mcs_map = 0xfffe;
  vht.tx_mcs_map = 0xffea;
  EXPECT_EQ(3u, wlan_frmparse_get_tx_nss(&ht, &vht));
}

TEST(FrameParseElements, PhyModeAndCentresOfABss) {
  struct Case {
    const char* what;
    uint32_t caps;
    uint16_t primary;
    int ht_info0;  // HT operation byte 1; -1: no HT operation
    int vht_width; // -1: no VHT operation
    uint8_t seg0, seg1;
    uint32_t mode;
    uint16_t centre, centre2;
  };
  const uint32_t HT = WLAN_CHAN_INFO_HT, VHT = WLAN_CHAN_INFO_VHT | WLAN_CHAN_INFO_HT;
  const uint32_t L1 = WLAN_CHAN_INFO_LEGACY1, L2 = WLAN_CHAN_INFO_LEGACY2;
  for (const Case& c : std::vector<Case>{
           {"11a", 0, 5180, -1, -1, 0, 0, 0, 5180, 0},
           {"11b", 0, 2412, -1, -1, 0, 0, 2, 2412, 0},
           {"11g mixed", L1 | L2, 2412, -1, -1, 0, 0, 1, 2412, 0},
           {"11g only", L1, 2412, -1, -1, 0, 0, 3, 2412, 0},
           {"HT20 5", HT, 5180, 0x00, -1, 0, 0, 4, 5180, 0},
           {"HT20 2.4", HT, 2437, -1, -1, 0, 0, 5, 2437, 0},
           {"HT40 above", HT, 5180, 0x05, -1, 0, 0, 6, 5190, 0},
           {"HT40 below", HT, 2437, 0x07, -1, 0, 0, 7, 2427, 0},
           {"HT40 no offset", HT, 2437, 0x04, -1, 0, 0, 7, 2437, 0},
           {"HT offset 2", HT, 5180, 0x06, -1, 0, 0, 16, 0, 0},
           {"VHT op width 0", VHT, 5180, 0x05, 0, 0, 0, 9, 5190, 0},
           {"VHT without op", VHT, 2437, 0x00, -1, 0, 0, 11, 2437, 0},
           {"VHT80", VHT, 5180, 0x05, 1, 42, 0, 10, 5210, 0},
           {"VHT80 2.4", VHT, 2437, 0x05, 1, 7, 0, 13, 2442, 0},
           {"VHT seg0 0", VHT, 5180, 0x05, 1, 0, 0, 8, 5180, 0},
           {"VHT160 by segments", VHT, 5180, 0x05, 1, 42, 50, 15, 5210, 5250},
           {"VHT80+80", VHT, 5180, 0x05, 1, 42, 155, 14, 5210, 5775},
           {"VHT segments 16 apart", VHT, 5180, 0x05, 1, 42, 58, 10, 5210, 0},
           {"width 2", VHT, 5180, 0x05, 2, 50, 0, 15, 5250, 0},
           {"width 3", VHT, 5180, 0x05, 3, 42, 155, 14, 5210, 5775},
           {"width 4", VHT, 5180, 0x05, 4, 42, 0, 16, 5210, 0},
       }) {
    SCOPED_TRACE(c.what);
    wlan_frmparse_ht_op hto = {};
    wlan_frmparse_vht_op vo = {};
    if (c.ht_info0 >= 0) {
      hto.present = 1;
      hto.info[0] = (uint8_t)c.ht_info0;
    }
    if (c.vht_width >= 0) vo = {1, (uint8_t)c.vht_width, c.seg0, c.seg1, 0};
    wlan_frmparse_chan_desc d = {c.primary, 0x1111, 0x2222, 0x3333};
    EXPECT_EQ(c.mode, wlan_frmparse_get_chan_info(c.caps, &hto, &vo, &d, 0));
    EXPECT_EQ(0x1111, d.centre_mhz);  // nothing written without the write flag
    EXPECT_EQ(0x2222, d.centre2_mhz);
    EXPECT_EQ(c.mode, wlan_frmparse_get_chan_info(c.caps, &hto, &vo, &d, 1));
    EXPECT_EQ(c.mode, d.phy_mode);
    if (c.mode != 16) {
      EXPECT_EQ(c.centre, d.centre_mhz);
    }
    EXPECT_EQ(c.centre2, d.centre2_mhz);
  }
}

TEST(FrameParseElements, OceAndGenericAttributeSearch) {
  const Bytes body = {0x50, 0x6f, 0x9a, 0x16, 101, 1, 0x10, 102, 2, 5, 6, 103, 0};
  uint8_t flag = 9;
  const uint8_t* a = wlan_frmparse_find_oce_attr(body.data(), n(body), 101, &flag);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(4, a - body.data());
  EXPECT_EQ(1, flag);
  a = wlan_frmparse_find_oce_attr(body.data(), n(body), 102, &flag);
  EXPECT_EQ(7, a - body.data());
  EXPECT_EQ(0, flag);
  EXPECT_EQ(11, wlan_frmparse_find_oce_attr(body.data(), n(body), 103, nullptr) - body.data());
  EXPECT_EQ(nullptr, wlan_frmparse_find_oce_attr(body.data(), n(body), 104, nullptr));
  EXPECT_EQ(nullptr, wlan_frmparse_find_oce_attr(body.data(), 5, 101, nullptr));  // not longer than 5
  Bytes other = body;
  other[3] = 0x17;
  EXPECT_EQ(nullptr, wlan_frmparse_find_oce_attr(other.data(), n(other), 101, nullptr));
  // An attribute that does not fit ends the search.
  const Bytes attrs = {1, 1, 0, 2, 5, 0, 3, 0};
  EXPECT_EQ(0, wlan_frmparse_find_attr(attrs.data(), n(attrs), 1) - attrs.data());
  EXPECT_EQ(nullptr, wlan_frmparse_find_attr(attrs.data(), n(attrs), 2));
  EXPECT_EQ(nullptr, wlan_frmparse_find_attr(attrs.data(), n(attrs), 3));
}

// ---- RSN and WPA ------------------------------------------------------------

Bytes suite(Bytes oui, uint8_t type) {
  oui.push_back(type);
  return oui;
}
const Bytes kRsnOui = {0x00, 0x0f, 0xac}, kWpaOui = {0x00, 0x50, 0xf2};
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes u16(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }

TEST(FrameParseRsn, SuitesCapabilitiesAndPmkids) {
  wlan_frmparse_rsn_set s;
  // WPA2-PSK with CCMP: group CCMP, pairwise TKIP and CCMP, AKMs PSK, SAE,
  // an unknown type and the 00-40-96 suite; MFPC; three PMKIDs; BIP-GMAC-256.
  Bytes pmkids;
  for (uint8_t i = 1; i <= 3; ++i) pmkids.insert(pmkids.end(), 16, i);
  const Bytes body = cat({u16(1), suite(kRsnOui, 4), u16(2), suite(kRsnOui, 2), suite(kRsnOui, 4), u16(4),
                          suite(kRsnOui, 2), suite(kRsnOui, 8), suite(kRsnOui, 99), suite({0x00, 0x40, 0x96}, 0),
                          u16(0x80 | 0x0c), u16(3), pmkids, suite(kRsnOui, 12)});
  EXPECT_EQ(0x200000u, wlan_frmparse_rsn_parse(body.data(), n(body), 1, &s));
  EXPECT_EQ(2u, s.kind);
  EXPECT_EQ(0x10u, s.group);
  EXPECT_EQ(0x8u | 0x10u, s.pairwise);
  EXPECT_EQ(0x2u | 0x400u | 0x4000u, s.akm);
  EXPECT_EQ(0x8c, s.caps);
  EXPECT_EQ(2, s.pmkid_count);
  EXPECT_EQ(Bytes(16, 1), Bytes(s.pmkid[0], s.pmkid[0] + 16));
  EXPECT_EQ(Bytes(16, 2), Bytes(s.pmkid[1], s.pmkid[1] + 16));
  EXPECT_EQ(0x1000u, s.group_mgmt);  // read after the three PMKIDs
  // Pairwise type 0 takes the group cipher; another OUI is ignored with
  // 0x100000; MFPC without a group-management suite gives 0x20.
  const Bytes b2 = cat({u16(1), suite(kRsnOui, 2), u16(1), suite(kRsnOui, 0), u16(2), suite(kWpaOui, 2),
                        suite(kRsnOui, 1), u16(0x80)});
  EXPECT_EQ(0u, wlan_frmparse_rsn_parse(b2.data(), n(b2), 1, &s));  // ended cleanly: no warnings
  EXPECT_EQ(0x8u, s.pairwise);
  EXPECT_EQ(0x1u, s.akm);
  EXPECT_EQ(0x20u, s.group_mgmt);
  EXPECT_EQ(0u, s.pmkid_count);
  const Bytes b3 = cat({b2, u16(0)});  // a PMKID count of 0: the warnings come back
  EXPECT_EQ(0x100000u, wlan_frmparse_rsn_parse(b3.data(), n(b3), 1, &s));
}

TEST(FrameParseRsn, WhereTheElementEndsDecidesTheStatus) {
  wlan_frmparse_rsn_set s;
  const Bytes full = cat({u16(1), suite(kRsnOui, 4), u16(1), suite(kRsnOui, 4), u16(1), suite(kRsnOui, 2), u16(0),
                          u16(0)});
  // Every cut: at a field boundary status 0, inside a field 0x200; a count
  // whose list is missing is 0x200 too.
  const std::vector<uint32_t> bounds = {2, 6, 12, 18, 20, 22};
  for (uint32_t len = 2; len <= full.size(); ++len) {
    const bool at_bound = std::find(bounds.begin(), bounds.end(), len) != bounds.end();
    EXPECT_EQ(at_bound ? 0u : 0x200u, wlan_frmparse_rsn_parse(full.data(), len, 1, &s)) << len;
  }
  // Version 1 and nothing else: kind 0, no ciphers. After the AKM list:
  // capabilities 0.
  ASSERT_EQ(0u, wlan_frmparse_rsn_parse(full.data(), 2, 1, &s));
  EXPECT_EQ(0u, s.kind);
  EXPECT_EQ(0u, s.group | s.pairwise | s.akm);
  ASSERT_EQ(0u, wlan_frmparse_rsn_parse(full.data(), 18, 1, &s));
  EXPECT_EQ(2u, s.kind);
  EXPECT_EQ(0, s.caps);
  // Lists longer than the element; errors.
  Bytes over = cat({u16(1), suite(kRsnOui, 4), u16(3), suite(kRsnOui, 4), suite(kRsnOui, 4)});
  EXPECT_EQ(0x200u, wlan_frmparse_rsn_parse(over.data(), n(over), 1, &s));
  EXPECT_EQ(0x80100004u, wlan_frmparse_rsn_parse(full.data(), 1, 1, &s));
  const Bytes v2 = cat({u16(2), suite(kRsnOui, 4)});
  EXPECT_EQ(0x80000009u, wlan_frmparse_rsn_parse(v2.data(), n(v2), 1, &s));
  const Bytes g0 = cat({u16(1), suite(kRsnOui, 0)});
  EXPECT_EQ(0x80000009u, wlan_frmparse_rsn_parse(g0.data(), n(g0), 1, &s));
  const Bytes gm0 = cat({full, suite(kRsnOui, 0)});
  EXPECT_EQ(0x80000009u, wlan_frmparse_rsn_parse(gm0.data(), n(gm0), 1, &s));
}

TEST(FrameParseRsn, RawCopiesAndTheWpaElement) {
  wlan_frmparse_rsn_set s;
  // WPA: TKIP, PSK, pre-authentication announced.
  const Bytes wpa = cat({u16(1), suite(kWpaOui, 2), u16(1), suite(kWpaOui, 2), u16(1), suite(kWpaOui, 2), u16(1)});
  memset(&s, 0, sizeof s);
  EXPECT_EQ(0x2000u, wlan_frmparse_wpa_ie_copy(wpa.data(), n(wpa), &s));
  EXPECT_EQ(1u, s.kind);
  EXPECT_EQ(0x8u, s.pairwise);
  EXPECT_EQ(0x2u, s.akm);
  EXPECT_EQ(n(wpa) + 6, s.wpa_raw_len);
  EXPECT_EQ(cat({{221, (uint8_t)(n(wpa) + 4), 0x00, 0x50, 0xf2, 0x01}, wpa}), Bytes(s.wpa_raw, s.wpa_raw + s.wpa_raw_len));
  // An RSN element replaces it; a WPA element after it is ignored.
  const Bytes rsn_body = cat({u16(1), suite(kRsnOui, 4), u16(1), suite(kRsnOui, 4), u16(1), suite(kRsnOui, 2)});
  const Bytes rsn = cat({{48, (uint8_t)rsn_body.size()}, rsn_body});
  EXPECT_EQ(0u, wlan_frmparse_rsn_ie_copy(rsn.data(), n(rsn), &s));
  EXPECT_EQ(2u, s.kind);
  EXPECT_EQ(n(rsn), s.rsn_raw_len);
  EXPECT_EQ(rsn, Bytes(s.rsn_raw, s.rsn_raw + s.rsn_raw_len));
  EXPECT_EQ(0u, wlan_frmparse_wpa_ie_copy(wpa.data(), n(wpa), &s));
  EXPECT_EQ(2u, s.kind);
  EXPECT_EQ(0, s.wpa_raw_len);
  // A long RSN element (many PMKIDs) keeps 110 bytes; a WPA copy stops at 48.
  Bytes pm;
  for (int i = 0; i < 6; ++i) pm.insert(pm.end(), 16, (uint8_t)i);
  const Bytes long_body = cat({rsn_body, u16(0), u16(6), pm});
  ASSERT_GT(long_body.size(), 108u);
  const Bytes long_rsn = cat({{48, (uint8_t)long_body.size()}, long_body});
  EXPECT_EQ(0u, wlan_frmparse_rsn_ie_copy(long_rsn.data(), n(long_rsn), &s));
  EXPECT_EQ(110, s.rsn_raw_len);
  EXPECT_EQ(Bytes(long_rsn.begin(), long_rsn.begin() + 110), Bytes(s.rsn_raw, s.rsn_raw + 110));
  memset(&s, 0, sizeof s);
  const Bytes long_wpa = cat({wpa, Bytes(60, 0)});
  wlan_frmparse_wpa_ie_copy(long_wpa.data(), n(long_wpa), &s);
  EXPECT_EQ(48, s.wpa_raw_len);
  EXPECT_EQ(46, s.wpa_raw[1]);
  // A bad element keeps no raw copy; the RSN element is read only as far
  // as the bytes available.
  const Bytes bad = {48, 4, 2, 0, 0, 0};
  EXPECT_EQ(0x80000009u, wlan_frmparse_rsn_ie_copy(bad.data(), n(bad), &s));
  EXPECT_EQ(0, s.rsn_raw_len);
  EXPECT_EQ(0u, wlan_frmparse_rsn_ie_copy(rsn.data(), 8, &s));  // version and group suite only
  EXPECT_EQ(8, s.rsn_raw_len);
  const uint8_t wpa_oui[3] = {0x00, 0x50, 0xf2}, rsn_oui[3] = {0x00, 0x0f, 0xac};
  EXPECT_EQ(0u, wlan_frmparse_is_wpa_oui(wpa_oui));
  EXPECT_NE(0u, wlan_frmparse_is_wpa_oui(rsn_oui));
}

}  // namespace
