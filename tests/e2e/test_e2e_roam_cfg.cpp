// Roaming's module and its host configuration: the roam context of each
// station vdev, the control byte (vdev parameter 58), the trigger masks and
// the roam WMI commands as the host model builds them, with their defaults,
// clamps and the counts the host writes next to its arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {
constexpr uint8_t kStaMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
constexpr uint8_t kApMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x02};
constexpr uint32_t kCtrlParam = 58;  // the roam control byte

std::array<uint8_t, 6> Bssid(uint8_t n) { return {0x02, 0xaa, 0xbb, 0xcc, 0xdd, n}; }

class RoamCfg : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootTwoMacsWithWmi();
    EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevSta, 0, kStaMac)).empty());
    EXPECT_TRUE(Cmd(build_vdev_create(1, kVdevAp, 0, kApMac)).empty());
  }
  static wlan_roam_vdev* roam() { return vdev(0)->roam_ctx; }
  void Offload() { (void)Cmd(build_vdev_set_param(0, kCtrlParam, 1)); }
};

}  // namespace

// A station takes a roam context with the defaults of its slot; an access
// point takes none.
TEST_F(RoamCfg, StationGetsAContextWithItsDefaults) {
  ASSERT_NE(nullptr, roam());
  EXPECT_EQ(nullptr, vdev(1)->roam_ctx);
  const wlan_roam_vdev* r = roam();
  EXPECT_EQ(WLAN_ROAM_CTRL_IN_USE | 1u << 23 | 1u << 25, r->ctrl);
  EXPECT_EQ(2u, r->bmiss_first_mult);
  EXPECT_EQ(20u, r->bmiss_final_ms);
  EXPECT_EQ(1000u, r->rssi_cfg_ms);
  EXPECT_EQ(3u, r->chan_type);
  const uint32_t scan[] = {105, 315, 50, 200, 50, 0, 200, 50000};
  EXPECT_EQ(0, memcmp(scan, r->scan_words, sizeof scan));
  EXPECT_EQ(96u, r->pref_5g[8]);
  EXPECT_EQ(0u, r->scan_mode);
  // Without a profile and offload, the station is not ready for roaming.
  EXPECT_EQ(21u, wlan_roam_check_offload_ready(r));
  EXPECT_EQ(20u, wlan_roam_check_offload_ready(nullptr));
  // Not connected: no BSS peer.
  wlan_roam_vdev* out = nullptr;
  EXPECT_EQ(17u, wlan_roam_get_vdev_ctx(nullptr, &out));
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(0)));
  ExpectClean();
}

// A module of no slots is none; one of two slots serves two vdevs and
// refuses the third; a slot given back serves again, and a detach of a
// slot not in use changes nothing.
TEST_F(RoamCfg, ModuleSlots) {
  RunOn(WLAN_THREAD_RT, [] {
    EXPECT_EQ(nullptr, wlan_roam_module_init(0, g_wlan_dev, nullptr));
    wlan_roam_module* m = wlan_roam_module_init(2, g_wlan_dev, nullptr);
    ASSERT_NE(nullptr, m);
    wlan_roam_vdev* a = wlan_roam_vdev_attach(m, vdev(0));
    wlan_roam_vdev* b = wlan_roam_vdev_attach(m, vdev(0));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(nullptr, wlan_roam_vdev_attach(m, vdev(0)));
    wlan_roam_vdev_detach(a);
    const uint32_t ctrl = a->ctrl;
    wlan_roam_vdev_detach(a);
    EXPECT_EQ(ctrl, a->ctrl);
    EXPECT_EQ(a, wlan_roam_vdev_attach(m, vdev(0)));
    wlan_roam_vdev_detach(a);
    wlan_roam_vdev_detach(b);
  });
  ExpectClean();
}

// The control byte: bit 0 offload, bits 1 and 3 the mode, bit 2 parameter
// 28's value 4; refused while roaming is started.
TEST_F(RoamCfg, ControlByte) {
  struct Case {
    uint32_t byte, enabled, mode, bit2;
  } const cases[] = {{0x0b, 1, 1, 0}, {0x03, 1, 2, 0}, {0x01, 1, 0, 0}, {0x08, 0, 0, 0}, {0x04, 0, 0, 4}, {0x0f, 1, 1, 4}};
  for (const Case& c : cases) {
    (void)Cmd(build_vdev_set_param(0, kCtrlParam, c.byte));
    EXPECT_EQ(c.enabled, roam()->profile.offload_enabled) << c.byte;
    EXPECT_EQ(c.mode, roam()->profile.offload_mode) << c.byte;
    EXPECT_EQ(c.bit2, _wlan_vdev_roam_get_param(roam(), 28)) << c.byte;
  }
  RunOn(WLAN_THREAD_RT, [] { roam()->ctrl |= WLAN_ROAM_CTRL_STARTED; });
  (void)Cmd(build_vdev_set_param(0, kCtrlParam, 0));
  EXPECT_EQ(1u, roam()->profile.offload_enabled);
  EXPECT_EQ(1u, roam()->profile.offload_mode);
  RunOn(WLAN_THREAD_RT, [] { roam()->ctrl &= ~WLAN_ROAM_CTRL_STARTED; });
  ExpectClean();
}

// The AP profile: host authentication and cipher codes become internal
// bits, read back through the parameters the MLME asks; the SSID needs the
// offload and sets readiness; an unknown parameter is 0.
TEST_F(RoamCfg, ApProfileMapsCodesIntoParameters) {
  RoamApProfile p;
  p.ssid = {'r', 'o', 'a', 'm'};
  p.flags = 0x4;
  p.auth = 16;
  p.ucast = 8;
  p.mcast = 4;
  p.mgmt = 15;
  p.abs_thresh = 128;
  (void)Cmd(build_roam_ap_profile(0, p));
  EXPECT_EQ(0u, roam()->profile.ssid_len) << "ignored without offload";
  Offload();
  (void)Cmd(build_roam_ap_profile(0, p));
  EXPECT_EQ(0x8000u, _wlan_vdev_roam_get_param(roam(), 12));
  EXPECT_EQ(0xa6b7u, _wlan_vdev_roam_get_param(roam(), 13));
  EXPECT_EQ(0x8u, _wlan_vdev_roam_get_param(roam(), 14));
  EXPECT_EQ(1u, _wlan_vdev_roam_get_param(roam(), 15));
  EXPECT_EQ(0x800u, _wlan_vdev_roam_get_param(roam(), 30));
  EXPECT_EQ(0u, _wlan_vdev_roam_get_param(roam(), 31));
  EXPECT_EQ(0u, _wlan_vdev_roam_get_param(roam(), 1));
  EXPECT_EQ(0u, roam()->profile.abs_thresh) << "above 127 becomes 0";
  EXPECT_EQ(0u, wlan_roam_check_offload_ready(roam()));
  // An SSID length word above 32 is refused, the stored profile kept.
  p.ssid_len_word = 33;
  p.auth = 0;
  (void)Cmd(build_roam_ap_profile(0, p));
  EXPECT_EQ(4u, roam()->profile.ssid_len);
  EXPECT_EQ(0x8000u, _wlan_vdev_roam_get_param(roam(), 12));
  ExpectClean();
}

TEST(RoamMaps, HostCodesToInternalBits) {
  const std::pair<uint32_t, uint32_t> auth[] = {{0, 0x1},        {4, 0x50},      {7, 0xc00},     {9, 0xa0},
                                                {17, 0x800},     {21, 0x1000000}, {27, 0x800000}, {28, 0x400000},
                                                {29, 0}};
  for (auto [code, bits] : auth) EXPECT_EQ(bits, wlan_roam_map_authmode(code)) << code;
  const std::pair<uint32_t, uint32_t> cipher[] = {{0, 0x1}, {3, 0}, {5, 0x20}, {7, 0x10}, {8, 0xa6b7}, {13, 0x400}, {15, 0x800}, {16, 0}};
  for (auto [code, bits] : cipher) EXPECT_EQ(bits, wlan_roam_map_cipher(code)) << code;
}

// Score deltas and minimum RSSIs: each list clears its map; reasons 16 and
// above are ignored.
TEST_F(RoamCfg, ScoreDeltasKeepReasonsBelowSixteen) {
  Offload();
  RoamApProfile p;
  p.ssid = {'x'};
  (void)Cmd(build_roam_ap_profile(0, p, {{3, 20}, {15, 5}, {16, 99}}, {{0, 30}, {40, 1}}));
  EXPECT_EQ(1u << 3 | 1u << 15, roam()->score_delta_map);
  EXPECT_EQ(20, roam()->score_delta[3]);
  EXPECT_EQ(5, roam()->score_delta[15]);
  EXPECT_EQ(1u, roam()->min_rssi_map);
  EXPECT_EQ(30u, roam()->min_rssi[0]);
  (void)Cmd(build_roam_ap_profile(0, p, {{1, 2}}, {}));
  EXPECT_EQ(1u << 1, roam()->score_delta_map);
  ExpectClean();
}

// RSSI thresholds apply without offload: above 127 a threshold becomes 20;
// a hysteresis or 5 GHz offset that takes the sum past 127 becomes 0; a
// hi-RSSI delta of 0 gives the never-reached 127.
TEST_F(RoamCfg, RssiThresholdClamps) {
  struct Case {
    uint32_t thresh, hyst, delta, ofs;
    uint32_t want_thresh, want_hyst, want_t1, want_hi, want_5g;
  } const cases[] = {
      {130, 5, 0, 0, 20, 5, 25, 127, 20},
      {127, 0, 0, 0, 127, 0, 127, 127, 127},
      {128, 0, 0, 0, 20, 0, 20, 127, 20},
      {100, 30, 0, 0, 100, 0, 100, 127, 100},
      {100, 27, 0, 0, 100, 27, 127, 127, 100},
      {100, 28, 0, 28, 100, 0, 100, 127, 100},
      {100, 0, 0, 27, 100, 0, 100, 127, 127},
      {30, 5, 10, 0, 30, 5, 35, 45, 30},
  };
  for (const Case& c : cases) {
    (void)Cmd(build_roam_rssi_thresh(0, c.thresh, c.hyst, 3, c.delta, 0, c.ofs));
    EXPECT_EQ(c.want_thresh, roam()->rssi_thresh) << c.thresh << "/" << c.hyst;
    EXPECT_EQ(c.want_hyst, roam()->hysteresis) << c.thresh << "/" << c.hyst;
    EXPECT_EQ(c.want_t1, roam()->rssi_thresh1) << c.thresh << "/" << c.hyst;
    EXPECT_EQ(c.want_hi, roam()->hirssi_thresh) << c.thresh << "/" << c.delta;
    EXPECT_EQ(c.want_5g, roam()->rssi_thresh_5g) << c.thresh << "/" << c.ofs;
  }
  EXPECT_EQ(30u, wlan_roam_get_rssi_thresh(vdev(0), 2));
  EXPECT_EQ(0u, wlan_roam_get_rssi_thresh(vdev(1), 2));
  // The RSSI-change step is capped at threshold 1.
  Offload();
  (void)Cmd(build_roam_rssi_change(0, 50, 0x1234567));
  EXPECT_EQ(35u, roam()->rssi_change_step);
  EXPECT_EQ(0x234567u, roam()->hirssi_interval_ms);
  ExpectClean();
}

// The full-scan period is capped at 600000 ms; an empty scan period takes
// it (low 16 bits kept); control bits 22 and 27 follow what was given.
TEST_F(RoamCfg, ScanPeriod) {
  Offload();
  struct Case {
    uint32_t period, inact, full;
    uint32_t want_full, want_period, bit22, bit27;
  } const cases[] = {
      {0, 0, 900000, 600000, 600000 & 0xffff, 1, 1},
      {0, 0, 600001, 600000, 600000 & 0xffff, 1, 1},
      {0, 0, 599999, 599999, 599999 & 0xffff, 1, 1},
      {5000, 10, 0, 0, 5000, 1, 0},
      {5000, 0, 0, 0, 5000, 0, 0},
  };
  for (const Case& c : cases) {
    (void)Cmd(build_roam_scan_period(0, c.period, 1, c.inact, 2, 3, c.full));
    EXPECT_EQ(c.want_full, roam()->full_scan_period_ms) << c.full;
    EXPECT_EQ(c.want_period, roam()->scan_period_ms) << c.full;
    EXPECT_EQ(c.bit22, (roam()->ctrl >> 22) & 1) << c.full;
    EXPECT_EQ(c.bit27, (roam()->ctrl >> 27) & 1) << c.full;
  }
  ExpectClean();
}

// The channel list keeps at most 48 frequencies, never more than the array
// carries whatever the count word says; type 2 clears the learned channel
// bitmap first; each listed channel sets its bit.
TEST_F(RoamCfg, ChannelListBoundedByItsArray) {
  std::vector<uint32_t> freqs;
  for (uint32_t i = 0; i < 60; ++i) freqs.push_back(i % 2 ? 5180 + 20 * (i % 8) : 2412 + 5 * (i % 13));
  (void)Cmd(build_roam_chan_list(0, 3, 60, freqs));
  EXPECT_EQ(nullptr, roam()->chan_list) << "ignored without offload";
  Offload();
  struct Case {
    uint32_t count_word, carried, want;
  } const cases[] = {{60, 60, 48}, {49, 60, 48}, {48, 60, 48}, {47, 60, 47}, {60, 10, 10}, {200, 0, 0}, {0, 5, 0}};
  for (const Case& c : cases) {
    (void)Cmd(build_roam_chan_list(0, 3, c.count_word, std::vector<uint32_t>(freqs.begin(), freqs.begin() + c.carried)));
    EXPECT_EQ(c.want, roam()->chan_count) << c.count_word << "/" << c.carried;
    for (uint32_t i = 0; i < c.want; ++i) EXPECT_EQ(freqs[i], roam()->chan_list[i]) << i;
  }
  // 2437 (channel 6) and 5180 (channel 36) set their bits; type 2 starts a clean bitmap.
  (void)Cmd(build_roam_chan_list(0, 3, 1, {2437}));
  EXPECT_NE(0u, roam()->chan_bitmap[0] & 1u << 6);
  (void)Cmd(build_roam_chan_list(0, 2, 1, {5180}));
  EXPECT_EQ(0u, roam()->chan_bitmap[0] & 1u << 6);
  EXPECT_NE(0u, roam()->chan_bitmap[1] & 1u << (36 - 32));
  EXPECT_EQ(2u, roam()->chan_type);
  // Flag bit 0 frees the stored list.
  (void)Cmd(build_roam_chan_list(0, 2, 0, {}, 1));
  EXPECT_EQ(nullptr, roam()->chan_list);
  ExpectClean();
}

// The scan-channel-list event the host asks for with 0xb019 (reason 1):
// the host's list (type 2) reported up to 20 frequencies, no array while
// none is stored; the learned channels (type 3) that the scan module
// supports; nothing for another type.
TEST_F(RoamCfg, ScanChannelListEvent) {
  Offload();
  auto ask = [&] {
    std::vector<RoamScanChannelList> out;
    for (const Event& e : Cmd(build_roam_get_scan_channel_list(0))) {
      std::string why;
      auto p = parse_roam_scan_channel_list(e, &why);
      EXPECT_TRUE(p || e.id != WMI_ROAM_SCAN_CHANNEL_LIST_EVENTID_HOST) << why;
      if (p) out.push_back(*p);
    }
    return out;
  };
  std::vector<uint32_t> freqs;
  for (uint32_t i = 0; i < 25; ++i) freqs.push_back(5180 + 20 * i);
  (void)Cmd(build_roam_chan_list(0, 2, 25, freqs));
  auto ev = ask();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(0u, ev[0].vdev);
  EXPECT_EQ(1u, ev[0].reason);
  EXPECT_TRUE(ev[0].has_array);
  EXPECT_EQ(std::vector<uint32_t>(freqs.begin(), freqs.begin() + 20), ev[0].freqs);
  // Type 2 without a stored list: the fixed part alone.
  (void)Cmd(build_roam_chan_list(0, 2, 0, {}, 1));
  ev = ask();
  ASSERT_EQ(1u, ev.size());
  EXPECT_FALSE(ev[0].has_array);
  // Type 3: the channels of the bitmap, 2437 (6) and 5180 (36), that the
  // scan module supports (5200 is learned but not supported).
  (void)Cmd(build_scan_chan_list({{2412}, {2437}, {5180}}));
  (void)Cmd(build_roam_chan_list(0, 3, 3, {2437, 5180, 5200}, 2));
  ev = ask();
  ASSERT_EQ(1u, ev.size());
  EXPECT_TRUE(ev[0].has_array);
  EXPECT_EQ((std::vector<uint32_t>{2437, 5180}), ev[0].freqs);
  // Another list type: no event.
  (void)Cmd(build_roam_chan_list(0, 1, 1, {2412}));
  EXPECT_TRUE(ask().empty());
  ExpectClean();
}

// The filters: each list keeps what its array carries, at most its
// capacity, whatever the count word says; an allowed SSID of 33 bytes is
// skipped and the count holds only the kept ones.
TEST_F(RoamCfg, FiltersBoundedByTheirArrays) {
  Offload();
  RoamFilter f;
  f.op = 7;
  f.flags = 0x1f;
  for (uint8_t i = 0; i < 17; ++i) f.block.push_back(Bssid(i));
  f.block_word = 40;
  f.ssids = {{'a'}, std::vector<uint8_t>(32, 'b'), {'c'}, {'d'}, {'e'}};
  f.ssid_len_words = {1, 33, 1, 1, 1};
  f.ssid_word = 5;
  for (uint8_t i = 0; i < 3; ++i) f.pref.push_back(Bssid(0x40 + i));
  f.pref_values = {9, 8};
  f.pref_word = 3;
  for (uint8_t i = 0; i < 12; ++i) {
    f.reject.push_back(Bssid(0x80 + i));
    f.reject_delay_ms.push_back(1000 + i);
    f.reject_rssi_dbm.push_back(-70);
  }
  f.reject_word = 12;
  f.tried = true;
  f.tried_words[0] = 60, f.tried_words[1] = 5, f.tried_words[2] = 0x103, f.tried_words[3] = 0xff;
  (void)Cmd(build_roam_filter(0, f));
  const wlan_roam_vdev* r = roam();
  EXPECT_EQ(7u, r->filter_op);
  EXPECT_EQ(16u, r->block_count);
  EXPECT_EQ(0, memcmp(Bssid(15).data(), r->block_list[15], 6));
  ASSERT_EQ(4u, r->ssid_count);
  EXPECT_EQ('c', r->ssid_list[1].ssid[0]);
  EXPECT_EQ('e', r->ssid_list[3].ssid[0]);
  EXPECT_EQ(2u, r->pref_count) << "two preference values carried";
  EXPECT_EQ(8u, r->pref_value[1]);
  EXPECT_EQ(10u, r->rejected_count);
  EXPECT_EQ(0x3ffu, r->rejected_valid);
  EXPECT_EQ(70, r->rejected[9].rssi);
  EXPECT_EQ(1009u, r->rejected[9].delay_ms);
  EXPECT_EQ(0, memcmp(Bssid(0x89).data(), r->rejected[9].bssid, 6));
  EXPECT_EQ(60u, r->tried_window_s);
  EXPECT_EQ(0xffu, r->tried_reasons);
  // Counts below what the arrays carry win.
  f.block_word = 2;
  f.reject_word = 0;
  f.flags = 0x11;
  (void)Cmd(build_roam_filter(0, f));
  EXPECT_EQ(2u, r->block_count);
  EXPECT_EQ(0u, r->rejected_count);
  ExpectClean();
}

// Trigger masks: 16 names every trigger; a requester above 2 is ignored; a
// trigger disabled by two requesters stays disabled until both clear it;
// 0xb017 writes the complement of its bitmap as requester 2's mask.
TEST_F(RoamCfg, TriggerMasks) {
  RunOn(WLAN_THREAD_RT, [] {
    wlan_roam_vdev* r = roam();
    wlan_roam_set_trigger_mask(r, 16, 0, 0);
    EXPECT_EQ(0xffffu, r->disabled_trigger_mask);
    wlan_roam_set_trigger_mask(r, 16, 0, 1);
    EXPECT_EQ(0u, r->disabled_trigger_mask);
    wlan_roam_set_trigger_mask(r, 5, 3, 0);
    wlan_roam_set_trigger_mask(r, 17, 0, 0);
    EXPECT_EQ(0u, r->disabled_trigger_mask);
    wlan_roam_set_trigger_mask(r, 4, 0, 0);
    wlan_roam_set_trigger_mask(r, 4, 1, 0);
    wlan_roam_set_trigger_mask(r, 4, 0, 1);
    EXPECT_EQ(1u << 4, r->disabled_trigger_mask);
    wlan_roam_set_trigger_mask(r, 4, 1, 1);
    EXPECT_EQ(0u, r->disabled_trigger_mask);
  });
  (void)Cmd(build_roam_trigger_reason(0, 0xfffe));
  EXPECT_EQ(1u, roam()->disabled_mask[2]);
  EXPECT_EQ(1u, roam()->disabled_trigger_mask);
  (void)Cmd(build_roam_trigger_reason(0, 0xffff0000u | 0xffff));
  EXPECT_EQ(0u, roam()->disabled_trigger_mask);
  ExpectClean();
}

// Commands naming a vdev the device does not have, or one without roam
// context, change nothing and answer nothing.
TEST_F(RoamCfg, UnknownVdevsAreIgnored) {
  Offload();
  for (uint32_t v : {1u, 2u, 16u, 200u, 0xffffffffu}) {
    EXPECT_TRUE(Cmd(build_roam_rssi_thresh(v, 50, 0)).empty()) << v;
    EXPECT_TRUE(Cmd(build_roam_chan_list(v, 2, 1, {2412})).empty()) << v;
  }
  EXPECT_EQ(0u, roam()->rssi_thresh);
  EXPECT_EQ(nullptr, roam()->chan_list);
  ExpectClean();
}

// 0xb001's mode: asked by word 3, the roam event (reason 7) answers with
// notification 4, also for an unchanged mode; the handoff-only mode while
// a handoff runs changes nothing and answers 5. The minimum-interval words
// keep their low 16 bits.
TEST_F(RoamCfg, ScanModeAnswersWithARoamEvent) {
  Offload();
  auto send = [&](uint32_t mode) {
    RoamScanMode m;
    m.mode = mode;
    m.options = 1;
    m.min_delay_ms = 0x12345;
    m.min_delay_reasons = 0x10003;
    std::vector<RoamEvent> out;
    for (const Event& e : Cmd(build_roam_scan_mode(0, m)))
      if (auto re = parse_roam_event(e)) out.push_back(*re);
    return out;
  };
  struct Case {
    uint32_t mode, notif, stored;
    bool running;
  } const cases[] = {{1, 4, 1, false}, {1, 4, 1, false}, {4, 5, 1, true}, {4, 4, 4, false}, {0, 4, 0, false}};
  for (const Case& c : cases) {
    RunOn(WLAN_THREAD_RT, [&] { roam()->ho.state = c.running ? ROAM_HO_WAITING_CH : ROAM_HO_INIT; });
    const auto ev = send(c.mode);
    ASSERT_EQ(1u, ev.size()) << c.mode;
    EXPECT_EQ(7u, ev[0].reason) << c.mode;
    EXPECT_EQ(c.notif, ev[0].notif) << c.mode;
    EXPECT_EQ(c.stored, roam()->scan_mode) << c.mode;
  }
  RunOn(WLAN_THREAD_RT, [] { roam()->ho.state = ROAM_HO_INIT; });
  EXPECT_EQ(0x2345u, roam()->min_scan_interval_ms);
  EXPECT_EQ(3u, roam()->min_interval_reasons);
  ExpectClean();
}

// 0xb001's element information: the bytes of the array up to its length
// word; the mandatory element (59) goes into the vdev's set, an unknown
// vendor element becomes the vdev's probe-request elements. A length the
// array does not carry, or one that cuts an element, stores nothing (the
// mandatory sets are cleared first).
TEST_F(RoamCfg, ProbeRequestElementsOfTheScanMode) {
  Offload();
  RoamScanMode m;
  m.mode = 4;
  m.ho = true;
  m.ie_info = true;
  m.ies = {59, 2, 81, 83, 221, 4, 0x02, 0x11, 0x22, 0x01};
  (void)Cmd(build_roam_scan_mode(0, m));
  ASSERT_EQ(WLAN_ROAM_HO_F_ENABLED, roam()->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED);
  EXPECT_EQ(2u, vdev(0)->ies.len59);
  EXPECT_EQ(81u, vdev(0)->ies.e59[0]);
  EXPECT_EQ(6u, wlan_frmgen_vdev_ie_size(vdev(0))) << "the vendor element";
  for (int64_t len : {20, 7}) {
    m.ie_len = len;  // beyond the 10 bytes sent; inside the vendor element
    (void)Cmd(build_roam_scan_mode(0, m));
    EXPECT_EQ(0u, vdev(0)->ies.len59) << len;
    EXPECT_EQ(6u, wlan_frmgen_vdev_ie_size(vdev(0))) << len << ": the earlier elements stay";
  }
  ExpectClean();
}

// 0xb001: the scan TLV fills the template (words 6-16, 21, 35); the
// handoff offload needs roam offload, mode bit 2 and the handoff TLV (and
// the 11i TLV for the modes that use it); it sets the RSSI categories:
// gap 0 becomes 5, thresholds 30 + 5 i without a 5 GHz margin.
TEST_F(RoamCfg, ScanModeAndHandoffOffload) {
  RoamScanMode m;
  m.mode = 4;
  for (uint32_t w = 1; w <= 41; ++w) m.scan_words.push_back(1000 + w);
  m.ho = true;
  (void)Cmd(build_roam_scan_mode(0, m));
  EXPECT_EQ(0u, roam()->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED) << "no roam offload";
  EXPECT_EQ(0u, roam()->scan_mode);
  Offload();
  (void)Cmd(build_roam_scan_mode(0, m));
  EXPECT_EQ(4u, roam()->scan_mode);
  EXPECT_EQ(1006u, roam()->scan_words[0]);
  EXPECT_EQ(1016u, roam()->scan_words[10]);
  EXPECT_EQ(1021u, roam()->n_probes);
  EXPECT_EQ(1035u, roam()->scan_ctrl_flags_ext);
  const wlan_roam_ho_cfg& h = roam()->ho_cfg;
  EXPECT_EQ(WLAN_ROAM_HO_F_ENABLED, h.flags);
  EXPECT_EQ(5u, h.cat_gap);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(30 + 5 * i, h.thresh[i]) << i;
  // A 5 GHz margin (word 2 set, word 3 the margin) and gap 3.
  m.ho_words[0] = 3, m.ho_words[1] = 1, m.ho_words[2] = 10, m.ho_words[17] = 40, m.ho_words[20] = 7;
  (void)Cmd(build_roam_scan_mode(0, m));
  EXPECT_EQ(WLAN_ROAM_HO_F_ENABLED | WLAN_ROAM_HO_F_5G_MARGIN, h.flags);
  EXPECT_EQ(3u, h.cat_gap);
  EXPECT_EQ(10u, h.sel_5g_margin);
  EXPECT_EQ(40u, h.delay_rx_ms);
  EXPECT_EQ(7u, h.validity);
  // An 802.1X-style mode (host code 3: internal bit 3) needs the 11i TLV.
  RoamApProfile p;
  p.ssid = {'n'};
  p.auth = 3;
  (void)Cmd(build_roam_ap_profile(0, p));
  (void)Cmd(build_roam_scan_mode(0, m));
  EXPECT_EQ(0u, h.flags & WLAN_ROAM_HO_F_ENABLED);
  m.ho_11i = true;
  (void)Cmd(build_roam_scan_mode(0, m));
  EXPECT_EQ(WLAN_ROAM_HO_F_ENABLED, h.flags & WLAN_ROAM_HO_F_ENABLED);
  // Mode without bit 2: handoff off.
  m.mode = 1;
  (void)Cmd(build_roam_scan_mode(0, m));
  EXPECT_EQ(0u, h.flags & WLAN_ROAM_HO_F_ENABLED);
  ExpectClean();
}
