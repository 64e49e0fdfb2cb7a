// The per-reason decision on a roam-scan candidate: the recently-tried check
// against the roam history (code 17, its window and the RSSI penalty of a
// marked entry) in its place after the RSSI-rejected list (16) and before
// the minimum RSSI (18), and the default path of a scan of another requester
// (control bit 17; codes 27-31). A roam context of one slot with its own
// vdev and beacon RSSI; the codes are read from the "ROAM_NOT_ELIGIBLE_AP
// ec=%d" log line and the values are those of the design.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "tests/support/fw_boot.h"
#include "tests/support/roam_score.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/wlan_roam.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x21};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x22};
const uint8_t kAp3[6] = {0x02, 0xa3, 0x00, 0x00, 0x00, 0x23};
constexpr uint32_t kEligible = 1;
// Trigger reasons: 3 low RSSI, 5 periodic, 8 better AP (another requester's scan).
constexpr uint32_t kLowRssi = 3, kPeriodic = 5, kBetterAp = 8;

uint32_t g_bcn_rssi;
// The preferred channel list: {MHz, group} rows.
std::vector<std::pair<uint32_t, uint32_t>> g_pcl;
const wlan_scan_dev_ops kScanOps = [] {
  wlan_scan_dev_ops o;
  o.bcn_rssi = [](wlan_vdev*) { return g_bcn_rssi; };
  o.pcl_is_chan_in_group = [](const wlan_dev*, uint32_t mhz, uint32_t group) {
    for (const auto& [m, g] : g_pcl)
      if (m == mhz && g == group) return true;
    return false;
  };
  return o;
}();

// An open beacon of "net" from `bssid` with the DS parameter set's channel.
Bytes Beacon(const uint8_t* bssid, uint8_t chan) {
  Bytes f(24 + 12, 0);
  f[0] = 0x80;
  std::memset(&f[4], 0xff, 6);
  std::memcpy(&f[10], bssid, 6);
  std::memcpy(&f[16], bssid, 6);
  f[24 + 8] = 100;
  f[24 + 10] = 0x01;
  for (uint8_t b : std::initializer_list<uint8_t>{0, 3, 'n', 'e', 't', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1}) f.push_back(b);
  f.push_back(chan);
  return f;
}

class RoamCandidateCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    sim::diag_set_level(MSG_LEGACY_LOW);
    wlan_scan_dev_register(&kScanOps);
    vdev = std::make_unique<wlan_vdev>();
    std::memset(vdev.get(), 0, sizeof *vdev);
    std::memset(&chan, 0, sizeof chan);
    std::memset(&bss, 0, sizeof bss);
    std::memset(&m, 0, sizeof m);
    std::memset(&r, 0, sizeof r);
    std::memcpy(vdev->mac_addr, kOwn, 6);
    std::memcpy(chan.bssid, kAp1, 6);
    std::memcpy(bss.mac_addr, kAp1, 6);
    chan.mhz = 5180;
    vdev->chan = &chan;
    vdev->bss_peer = &bss;
    vdev->roam_ctx = &r;
    m.slot_count = 1;
    m.vdevs = &r;
    m.ie_bufs = ie_bufs;
    r.module = &m;
    r.vdev = vdev.get();
    r.ctrl = WLAN_ROAM_CTRL_IN_USE | WLAN_ROAM_CTRL_STARTED;
    r.scan_status = WLAN_ROAM_SS_RUNNING;
    r.scan_reason = kLowRssi;
    // An open profile for "net", no RSSI margin, scoring off; roam threshold 20.
    r.profile.ssid_len = 3;
    std::memcpy(r.profile.ssid, "net", 3);
    r.profile.authmode = r.profile.ucast_cipher = r.profile.mcast_cipher = 0x1;
    r.score_params[WLAN_ROAM_SP_PARAM] = WLAN_ROAM_SCORE_OFF;
    r.rssi_thresh = 20;
    g_bcn_rssi = 30;
  }
  void TearDown() override {
    g_pcl.clear();
    wlan_scan_wow_register(nullptr);
    wlan_roam_ho_cache_clear(&r);
    wlan_roam_stats_init(nullptr);
    wlan_scan_dev_register(nullptr);
    sim::diag_set_level(sim::kDiagDefaultLevel);
    EXPECT_EQ(0, sim::fatal_count());
  }
  // The recently-tried settings of 0xb00b: window (s), penalty, enable
  // (its low byte the history's capacity), trigger-reason bitmap.
  void Tried(uint32_t window_s, uint32_t penalty, uint32_t reasons) {
    r.tried_window_s = window_s;
    r.tried_penalty = penalty;
    r.tried_enable = 4;
    r.tried_reasons = reasons;
  }
  // A roam to `bssid` on `mhz` for `reason`, `age_ms` ago.
  void Roamed(const uint8_t* bssid, uint16_t mhz, uint16_t reason, uint32_t age_ms) {
    wlan_roam_history_update(&r, bssid, mhz, reason);
    sim::clock_advance_us((uint64_t)age_ms * 1000);
  }
  // The frame's verdict as the first sighting of its AP (a repeat within the
  // scan only raises the cached score): 1 eligible, else the code of its refusal.
  uint32_t Code(const uint8_t* bssid, uint16_t mhz, uint8_t ch, uint32_t rssi) {
    wlan_roam_ho_cache_clear(&r);
    sim::diag_clear();
    const Bytes f = Beacon(bssid, ch);
    const uint32_t v = wlan_roam_bcn_prb_rx(&r, 0x80, f.data(), (uint32_t)f.size(), mhz, rssi);
    if (v) return kEligible;
    const std::string key = "ROAM_NOT_ELIGIBLE_AP ec=";
    uint32_t code = 0;
    for (const sim::DiagLine& l : sim::diag_lines()) {
      const size_t at = l.text.find(key);
      if (at != std::string::npos) code = (uint32_t)std::strtoul(l.text.c_str() + at + key.size(), nullptr, 10);
    }
    return code;
  }

  std::unique_ptr<wlan_vdev> vdev;
  wlan_vdev_chan chan;
  wlan_peer bss;
  wlan_roam_module m;
  wlan_roam_vdev r;
  alignas(8) uint8_t ie_bufs[WLAN_ROAM_CACHE_ENTRIES * WLAN_ROAM_CACHE_BUF_BYTES];
};

// The recently-tried check of a low-RSSI scan (window 10 s, penalty 5,
// reason 3 in the bitmap) on AP2 heard at 2437 MHz with 40 against the
// current AP's 30: the window's edge, the channel, the bitmap, the invoke
// bit, and AP2 as another AP's neighbour on a channel of a marked entry.
TEST_F(RoamCandidateCodes, RecentlyTriedApsByWindowChannelAndReason) {
  struct Case {
    const char* name;
    uint32_t reasons;
    const uint8_t* entry;
    uint16_t entry_mhz, entry_reason;
    uint32_t age_ms, cand_rssi, ctrl;
    uint32_t code;
  } const cases[] = {
      {"roamed to 9.999 s ago", 1u << kLowRssi, kAp2, 2437, kLowRssi, 9999, 40, 0, WLAN_ROAM_EC_RECENTLY_TRIED},
      {"roamed to 10 s ago", 1u << kLowRssi, kAp2, 2437, kLowRssi, 10000, 40, 0, WLAN_ROAM_EC_RECENTLY_TRIED},
      {"roamed to 10.001 s ago", 1u << kLowRssi, kAp2, 2437, kLowRssi, 10001, 40, 0, kEligible},
      {"roamed to on another channel", 1u << kLowRssi, kAp2, 2412, kLowRssi, 1000, 40, 0, kEligible},
      {"reason not in the bitmap", 1u << kPeriodic, kAp2, 2437, kLowRssi, 1000, 40, 0, kEligible},
      {"an invoke runs (control bit 13)", 1u << kLowRssi, kAp2, 2437, kLowRssi, 1000, 40, WLAN_ROAM_CTRL_FORCED_LIST,
       kEligible},
      // 35 - 5 = 30 is not above the current 30 (code 32); 36 - 5 is.
      {"marked neighbour, penalty takes the margin", 1u << kLowRssi, kAp3, 2437, 1, 1000, 35, 0, 32},
      {"marked neighbour, one above", 1u << kLowRssi, kAp3, 2437, 1, 1000, 36, 0, kEligible},
      {"unmarked neighbour, no penalty", 1u << kLowRssi, kAp3, 2437, kLowRssi, 1000, 35, 0, kEligible},
      {"marked neighbour outside the window", 1u << kLowRssi, kAp3, 2437, 1, 10001, 35, 0, kEligible},
      {"marked neighbour on another channel", 1u << kLowRssi, kAp3, 2412, 1, 1000, 35, 0, kEligible},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(&r.history, 0, sizeof r.history);
    Tried(10, 5, k.reasons);
    r.ctrl = (r.ctrl & ~WLAN_ROAM_CTRL_FORCED_LIST) | k.ctrl;
    Roamed(k.entry, k.entry_mhz, k.entry_reason, k.age_ms);
    EXPECT_EQ(k.code, Code(kAp2, 2437, 6, k.cand_rssi));
  }
}

// The order: the RSSI-rejected list (16) comes before the recently-tried
// check, which comes before the minimum RSSI (18); the check also serves a
// The current AP's beacon on its own channel (code 13) refreshes the current
// RSSI the low-RSSI scan's default path compares with (margin 0): without a
// beacon RSSI monitor (its reading 128) the frame's RSSI, with one the
// monitor's. A probe response of the current AP refreshes nothing.
TEST_F(RoamCandidateCodes, CurrentApBeaconRefreshesTheCurrentRssi) {
  auto current_ap = [&](uint8_t subtype, uint32_t rssi) {
    Bytes f = Beacon(kAp1, 36);
    f[0] = subtype;
    EXPECT_EQ(0u, wlan_roam_bcn_prb_rx(&r, subtype, f.data(), (uint32_t)f.size(), 5180, rssi)) << "the current AP";
  };
  g_bcn_rssi = 128;  // no monitor
  EXPECT_EQ(32u, Code(kAp2, 2437, 6, 34)) << "nothing heard of the current AP yet";
  current_ap(0x50, 30);
  EXPECT_EQ(32u, Code(kAp2, 2437, 6, 34)) << "a probe response refreshes nothing";
  current_ap(0x80, 30);
  EXPECT_EQ(kEligible, Code(kAp2, 2437, 6, 34)) << "34 beats the beacon's 30";
  EXPECT_EQ(32u, Code(kAp2, 2437, 6, 30));
  g_bcn_rssi = 40;  // a monitor
  current_ap(0x80, 20);
  EXPECT_EQ(32u, Code(kAp2, 2437, 6, 34)) << "the monitor's 40 stands";
  EXPECT_EQ(kEligible, Code(kAp2, 2437, 6, 41));
}

// scan of another requester when reason 8 is in the bitmap.
TEST_F(RoamCandidateCodes, RecentlyTriedCheckInItsPlace) {
  Tried(10, 5, 1u << kLowRssi | 1u << kBetterAp);
  Roamed(kAp2, 2437, kLowRssi, 1000);
  r.profile.abs_thresh = 50;  // AP2 at 40 is below the minimum RSSI
  EXPECT_EQ(WLAN_ROAM_EC_RECENTLY_TRIED, Code(kAp2, 2437, 6, 40));
  EXPECT_EQ(18u, Code(kAp3, 2437, 6, 40)) << "an AP not in the history meets the minimum RSSI";
  r.profile.abs_thresh = 0;
  wlan_roam_rejected_ap& rej = r.rejected[0];
  std::memcpy(rej.bssid, kAp2, 6);
  rej.stamp_ms = rej.added_ms = cmnos_get_time_ms();
  rej.remaining_ms = rej.delay_ms = 60000;
  rej.rssi = 0;  // no RSSI is better than expected
  r.rejected_valid = 1;
  EXPECT_EQ(16u, Code(kAp2, 2437, 6, 40));
  r.rejected_valid = 0;
  r.ctrl |= WLAN_ROAM_CTRL_FOREIGN;
  EXPECT_EQ(WLAN_ROAM_EC_RECENTLY_TRIED, Code(kAp2, 2437, 6, 40)) << "reason 8";
  r.tried_reasons = 1u << kLowRssi;
  EXPECT_EQ(kEligible, Code(kAp2, 2437, 6, 40)) << "reason 8 not in the bitmap";
}

// The default path of another requester's scan without scoring, the current
// AP at 30 and the roam threshold 20: weaker than the current AP by more
// than 10 (27), not above the roam threshold (28); on 2.4 GHz after a 2.4
// GHz AP with the band flag set, the current AP above the 2.4 GHz threshold
// (31).
TEST_F(RoamCandidateCodes, BackgroundScanWithoutScoring) {
  r.ctrl |= WLAN_ROAM_CTRL_FOREIGN;
  struct Case {
    const char* name;
    uint16_t cur_mhz;
    uint32_t cur_rssi, thresh, band_flags, thresh_2g, cand_rssi;
    uint32_t code;
  } const cases[] = {
      {"11 below the current AP", 5180, 30, 10, 0, 0, 19, WLAN_ROAM_EC_BG_RSSI_DROP},
      {"10 below the current AP", 5180, 30, 10, 0, 0, 20, kEligible},
      {"at the roam threshold", 5180, 30, 20, 0, 0, 20, WLAN_ROAM_EC_BG_THRESH},
      {"one above the roam threshold", 5180, 30, 20, 0, 0, 21, kEligible},
      {"2.4 to 2.4, current one above the 2.4 GHz threshold", 2412, 30, 20, 1, 29, 40, WLAN_ROAM_EC_BG_2G},
      {"2.4 to 2.4, current at the 2.4 GHz threshold", 2412, 30, 20, 1, 30, 40, kEligible},
      {"2.4 to 2.4 without the band flag", 2412, 30, 20, 0, 29, 40, kEligible},
      {"5 GHz current AP", 5180, 30, 20, 1, 29, 40, kEligible},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    chan.mhz = k.cur_mhz;
    g_bcn_rssi = k.cur_rssi;
    r.rssi_thresh = k.thresh;
    r.band_flags = k.band_flags;
    r.rssi_thresh_2g = k.thresh_2g;
    EXPECT_EQ(k.code, Code(kAp2, 2437, 6, k.cand_rssi));
  }
}

// With weighted scoring (RSSI weight 20; best -55, good -70, bad -80 dBm;
// percents 80 and 30; buckets 5 and 4 dB) and a background RSSI margin of
// 20: a candidate no better than the current AP's score (29); a better one
// must also clear the margin while the current AP is at or below the good
// threshold (30).
TEST_F(RoamCandidateCodes, BackgroundScanWithScoring) {
  r.ctrl |= WLAN_ROAM_CTRL_FOREIGN;
  uint32_t* p = r.score_params;
  p[WLAN_ROAM_SP_PARAM] = 0;
  p[WLAN_ROAM_SP_W_RSSI] = 20;
  test_roam::SetRssiBuckets(p);
  r.profile.bg_rssi_margin = 20;
  struct Case {
    const char* name;
    uint32_t cur_rssi, cand_rssi;
    uint32_t code;
  } const cases[] = {
      {"as strong as the current AP", 30, 30, WLAN_ROAM_EC_BG_SCORE},
      {"current at -70 dBm, candidate inside the margin", 26, 35, WLAN_ROAM_EC_BG_MARGIN},
      {"current at -70 dBm, candidate past the margin", 26, 47, kEligible},
      {"current at -69 dBm, no margin asked", 27, 35, kEligible},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_bcn_rssi = k.cur_rssi;
    (void)wlan_roam_score_current_ap(&r);
    EXPECT_EQ(k.code, Code(kAp2, 2437, 6, k.cand_rssi));
  }
}

}  // namespace

namespace {
// Whether a starting scan of another requester is used: bits 1-10 of the
// host's requester bitmap name requesters 29, 50, 5, 27, 49, 46, 18, 18, 34
// and 16; trigger 8, the scan mode, the BSS peer, the current AP's beacon
// RSSI against its band's threshold (5 GHz 40, 2.4 GHz 35 here) and the
// handoff decide the rest.
TEST_F(RoamCandidateCodes, OtherRequestersScansUsedWhenTheHostAllowsThem) {
  struct Case {
    const char* name;
    uint32_t requester, bitmap;
    uint16_t cur_mhz;
    uint32_t cur_rssi;
    uint32_t usable;
  } const cases[] = {
      {"host scans, bit 10", 16, 1u << 10, 5180, 30, 1},
      {"host scans, bit 9 only", 16, 1u << 9, 5180, 30, 0},
      {"requester 29, bit 1", 29, 1u << 1, 5180, 30, 1},
      {"requester 29, bit 0 only", 29, 1u << 0, 5180, 30, 0},
      {"requester 18, bit 7", 18, 1u << 7, 5180, 30, 1},
      {"requester 18, bit 8", 18, 1u << 8, 5180, 30, 1},
      {"requester 34, bit 9", 34, 1u << 9, 5180, 30, 1},
      {"roaming's own scans", 5, 0x7fe, 5180, 30, 0},
      {"requester 50 goes its own way", 50, 0x7fe, 5180, 30, 0},
      {"5 GHz AP at its threshold", 16, 1u << 10, 5180, 40, 1},
      {"5 GHz AP one above", 16, 1u << 10, 5180, 41, 0},
      {"2.4 GHz AP at its threshold", 16, 1u << 10, 2412, 35, 1},
      {"2.4 GHz AP one above", 16, 1u << 10, 2412, 36, 0},
      {"no beacon RSSI", 16, 1u << 10, 5180, 0, 0},
  };
  r.band_thresh_5g = 40;
  r.band_thresh_2g = 35;
  r.scan_mode = 2;
  for (const Case& k : cases) {
    r.foreign_req_bitmap = k.bitmap;
    chan.mhz = k.cur_mhz;
    g_bcn_rssi = k.cur_rssi;
    EXPECT_EQ(k.usable, wlan_roam_bg_scan_usable(&r, k.requester)) << k.name;
  }
  // The host scan of the first row, refused by each of the other conditions.
  r.foreign_req_bitmap = 1u << 10;
  chan.mhz = 5180;
  g_bcn_rssi = 30;
  ASSERT_EQ(1u, wlan_roam_bg_scan_usable(&r, 16));
  r.disabled_trigger_mask = 1u << kBetterAp;
  EXPECT_EQ(0u, wlan_roam_bg_scan_usable(&r, 16)) << "trigger 8 disabled";
  r.disabled_trigger_mask = 0;
  r.scan_mode = 4;
  EXPECT_EQ(0u, wlan_roam_bg_scan_usable(&r, 16)) << "neither periodic nor RSSI-change scanning";
  r.scan_mode = 2;
  bss.flags = 1u << 1;
  EXPECT_EQ(0u, wlan_roam_bg_scan_usable(&r, 16)) << "the BSS peer is marked";
  bss.flags = 0;
  vdev->bss_peer = nullptr;
  EXPECT_EQ(0u, wlan_roam_bg_scan_usable(&r, 16)) << "no BSS peer";
  vdev->bss_peer = &bss;
  r.ho_cfg.flags |= WLAN_ROAM_HO_F_ENABLED;
  r.ho.flags |= ROAM_HO_F_SCANS_PAUSED;
  EXPECT_EQ(0u, wlan_roam_bg_scan_usable(&r, 16)) << "the handoff holds scans";
  r.ho.flags &= ~ROAM_HO_F_SCANS_PAUSED;
  EXPECT_EQ(1u, wlan_roam_bg_scan_usable(&r, 16));
}

// Requester 50: the ninth word of the 5 GHz preference as a signed byte,
// below 96 and not above the beacon RSSI (0 without a BSS).
TEST_F(RoamCandidateCodes, RequesterFiftyFollowsTheNinthPreferenceWord) {
  struct Case {
    const char* name;
    uint32_t word, cur_rssi;
    bool bss;
    uint32_t usable, roams;
  } const cases[] = {
      {"96, as at attach", 96, 127, true, 0, 0},
      {"95, beacon 95", 95, 95, true, 1, 1},
      {"95, beacon 94", 95, 94, true, 0, 1},
      {"-60 dBm as a byte", 0xc4, 10, true, 1, 1},
      {"200 is -56 as a byte", 200, 0, true, 1, 1},
      {"0 without a BSS", 0, 30, false, 1, 1},
      {"1 without a BSS", 1, 30, false, 0, 1},
  };
  for (const Case& k : cases) {
    r.pref_5g[8] = k.word;
    g_bcn_rssi = k.cur_rssi;
    vdev->bss_peer = k.bss ? &bss : nullptr;
    EXPECT_EQ(k.usable, wlan_roam_bg_scan_xbk_usable(&r)) << k.name;
    EXPECT_EQ(k.roams, wlan_roam_bg_scan_xbk_roams(&r)) << k.name;
  }
}
}  // namespace

namespace {
// A trigger refused while another requester's scan serves roaming leaves
// that scan's statistics record (reason 8) open for the APs it still hears.
TEST_F(RoamCandidateCodes, RefusedTriggerLeavesTheRecordOfAUsedScan) {
  wlan_roam_stats_init(&m);
  wlan_roam_stats* s = wlan_roam_stats_of(&r);
  ASSERT_NE(nullptr, s);
  r.ctrl |= WLAN_ROAM_CTRL_FOREIGN;
  r.scan_status = 0;
  wlan_roam_stats_start_record(&r, kBetterAp, 0, 0);
  ASSERT_TRUE(s->open);
  const uint8_t idx = s->idx;
  wlan_roam_stats_start_record(&r, kLowRssi, 1, WLAN_ROAM_FAIL_TRIGGER_REFUSED);
  EXPECT_TRUE(s->open);
  EXPECT_EQ(idx, s->idx);
  EXPECT_EQ(kBetterAp, s->rec[idx].trigger_reason);
  EXPECT_EQ(0u, s->rec[idx].fail_reason);
  EXPECT_EQ(kEligible, Code(kAp2, 2437, 6, 45));
  EXPECT_EQ(1u, s->rec[idx].num_ap) << "AP2 is listed in the scan's record";
}
}  // namespace

namespace {
// The frame of Beacon() with `extra` elements after its DS parameter set.
Bytes BeaconWith(const uint8_t* bssid, uint8_t chan, const Bytes& extra) {
  Bytes f = Beacon(bssid, chan);
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}
// The eligibility code of the checks alone (no cache), 0 when the frame does not parse.
uint32_t CheckCode(wlan_roam_vdev* r, const Bytes& f, uint16_t mhz, uint32_t rssi = 40) {
  wlan_roam_cnd_rec rec;
  if (!wlan_roam_parse_candidate(r, f.data(), (uint32_t)f.size(), mhz, rssi, &rec)) return 0;
  (void)wlan_roam_check_candidate(r, &rec, 0);
  return rec.code;
}
// HT capabilities: capability info (bit 11 the 7935-byte A-MSDU), A-MPDU
// parameters (bits 2-4 the minimum MPDU start spacing), two streams of MCS.
Bytes HtCap(uint16_t info, uint8_t ampdu) {
  Bytes e = {45, 26, (uint8_t)info, (uint8_t)(info >> 8), ampdu, 0xff, 0xff};
  e.resize(2 + 26, 0);
  return e;
}
// QBSS load: station count, channel utilisation (0-255), admission capacity.
Bytes Qbss(uint8_t cu) { return {11, 5, 1, 0, cu, 0, 0}; }
Bytes Cat2(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

// The checks in their order before the security check, each with its
// neighbour passing: the forced-BSSID list (3), the FILS realm (5) and a
// channel of the preferred channel list's disallowed group (11); a blocked
// BSSID (4) comes before the FILS realm, and the SSID (7) before the channel.
TEST_F(RoamCandidateCodes, CodesBeforeTheSecurityChecks) {
  const Bytes fils_other = {240, 4, 0x08, 0x00, 0x55, 0x55};  // one realm hash, not ours
  const Bytes fils_ours = {240, 4, 0x08, 0x00, 0x12, 0x34};
  g_pcl = {{2412, 0}, {2437, 1}};
  struct Case {
    const char* name;
    const uint8_t* bssid;
    uint16_t mhz;
    Bytes extra;
    bool forced, fils, blocked;
    const char* ssid;
    uint32_t code;
  } const cases[] = {
      {"an invoke's list without the AP", kAp2, 2437, {}, true, false, false, "net", WLAN_ROAM_EC_NOT_FORCED},
      {"an invoke's list with the AP", kAp3, 2437, {}, true, false, false, "net", kEligible},
      {"FILS, another realm", kAp2, 2437, fils_other, false, true, false, "net", WLAN_ROAM_EC_FILS_REALM},
      {"FILS, our realm", kAp2, 2437, fils_ours, false, true, false, "net", kEligible},
      {"FILS profile, AP without the element", kAp2, 2437, {}, false, true, false, "net", kEligible},
      {"FILS element, profile without FILS", kAp2, 2437, fils_other, false, false, false, "net", kEligible},
      {"blocked before the FILS realm", kAp2, 2437, fils_other, false, true, true, "net", WLAN_ROAM_EC_BLOCKED},
      {"disallowed channel", kAp2, 2412, {}, false, false, false, "net", WLAN_ROAM_EC_PCL_DISALLOWED},
      {"group 1 channel", kAp2, 2437, {}, false, false, false, "net", kEligible},
      {"other SSID before the channel", kAp2, 2412, {}, false, false, false, "abc", WLAN_ROAM_EC_SSID_DIFFERS},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    r.ctrl = (r.ctrl & ~WLAN_ROAM_CTRL_FORCED_LIST) | (k.forced ? (uint32_t)WLAN_ROAM_CTRL_FORCED_LIST : 0u);
    r.inv.bssid_count = 1;
    std::memcpy(r.inv.bssids[0], kAp3, 6);
    r.profile.authmode = k.fils ? 0x1 | 0x10000 : 0x1;
    r.fils_realm_hash[0] = 0x12;
    r.fils_realm_hash[1] = 0x34;
    r.block_count = k.blocked ? 1 : 0;
    std::memcpy(r.block_list[0], kAp2, 6);
    std::memcpy(r.profile.ssid, k.ssid, 3);
    EXPECT_EQ(k.code, CheckCode(&r, BeaconWith(k.bssid, 6, k.extra), k.mhz));
  }
}

// The PCL term, weight 10: 100 - 10 x (4 - group) percent for groups 2-4,
// nothing for groups 0 and 1 or a channel the list does not hold; the
// candidate's score carries it.
TEST_F(RoamCandidateCodes, PreferredChannelGroupsScore) {
  g_pcl = {{2412, 0}, {2437, 1}, {2462, 2}, {5200, 3}, {5180, 4}};
  r.score_params[WLAN_ROAM_SP_PARAM] = 0;
  r.score_params[WLAN_ROAM_SP_W_PCL] = 10;
  const std::pair<uint32_t, uint32_t> cases[] = {{2412, 0}, {2437, 0}, {2462, 800}, {5200, 900}, {5180, 1000}, {5745, 0}};
  for (auto [mhz, score] : cases) EXPECT_EQ(score, wlan_roam_pcl_score(&r, mhz)) << mhz;
  const Bytes f = Beacon(kAp2, 36);
  wlan_roam_cnd_rec rec;
  ASSERT_EQ(1u, wlan_roam_parse_candidate(&r, f.data(), (uint32_t)f.size(), 5180, 40, &rec));
  const uint32_t with = wlan_roam_calculate_roamable_ap_score(&r, &rec);
  r.score_params[WLAN_ROAM_SP_W_PCL] = 0;
  EXPECT_EQ(1000u, with - wlan_roam_calculate_roamable_ap_score(&r, &rec));
}

// The estimated throughput, worked through the steps of its formula.
TEST(RoamEtp, ThroughputOfOnePpdu) {
  struct Case {
    const char* name;
    wlan_roam_etp_in in;
    uint32_t etp;
  } const cases[] = {
      // 5000 x 48 / 4 = 60000 kbps; one 1500-byte MPDU: 20 + 4 x ceil(1526 x 8 / 240) = 224 us;
      // ceil(12000 / 224) = 54.
      {"legacy, full air time", {WLAN_ROAM_ETP_LEGACY, 0, 1, 7, 30, 255, 0, 0, 0, 0, -1}, 54},
      {"legacy, half the air time", {WLAN_ROAM_ETP_LEGACY, 0, 1, 7, 30, 128, 0, 0, 0, 0, -1}, 54 * 128 / 255},
      // 6667 x 234 x 2 / 4 = 780039 kbps; 61 MPDUs fit 4956 us, the window takes 32;
      // 44 + 4 x ceil(7961 x 8 x 32 / 3120) = 2660 us; ceil(32 x 8 x 7935 / 2660) = 764.
      {"VHT80, two streams, MCS 9", {WLAN_ROAM_ETP_VHT, WLAN_ROAM_CW_80, 2, 9, 50, 255, 0, 1, 0, 0, -1}, 764},
      // OCE downlink capacity 100 x 2^code / 1024 Mbps: code 13 is 800, code 12 400.
      {"VHT80 under an OCE cap above it", {WLAN_ROAM_ETP_VHT, WLAN_ROAM_CW_80, 2, 9, 50, 255, 0, 1, 0, 0, 13}, 764},
      {"VHT80 under an OCE cap below it", {WLAN_ROAM_ETP_VHT, WLAN_ROAM_CW_80, 2, 9, 50, 255, 0, 1, 0, 0, 12}, 400},
      {"OCE code 0", {WLAN_ROAM_ETP_VHT, WLAN_ROAM_CW_80, 2, 9, 50, 255, 0, 1, 0, 0, 0}, 0},
      // An ESP window of 8: 44 + 4 x ceil(7961 x 8 x 8 / 3120) = 700 us; ceil(507840 / 700) = 726.
      {"VHT80, ESP window 8", {WLAN_ROAM_ETP_VHT, WLAN_ROAM_CW_80, 2, 9, 50, 255, 0, 1, 0, 8, -1}, 726},
      // The SNR bounds the rate: 10 x 334 = 3340 x 52 / 4 = 43420 kbps; 3839-byte A-MSDUs,
      // 4 us spacing (code 5); 7 MPDUs; 36 + 4 x ceil(3865 x 8 x 7 / 172) = 5072 us;
      // ceil(7 x 8 x 3839 / 5072) = 43.
      {"HT20, one stream, weak", {WLAN_ROAM_ETP_HT, WLAN_ROAM_CW_20, 1, 7, 10, 255, 5, 0, 0, 0, -1}, 43},
      {"no SNR", {WLAN_ROAM_ETP_HT, WLAN_ROAM_CW_20, 1, 7, 0, 255, 0, 0, 0, 0, -1}, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(k.etp, wlan_roam_etp_compute(&k.in)) << k.name;
}

// A candidate's ETP from its elements: HT20 with two streams and 7935-byte
// A-MSDUs (5000 x 52 x 2 / 4 = 130000 kbps, 11 MPDUs, 40 + 4 x
// ceil(7961 x 8 x 11 / 520) = 5432 us, ceil(698280 / 5432) = 129 Mbps of
// air), scaled by the air left: 255 - QBSS utilisation 51, else 255 - the
// measured load (50 % of nothing heard) x 255 / 100.
TEST_F(RoamCandidateCodes, CandidateEtpFromItsElements) {
  r.score_params[WLAN_ROAM_SP_PARAM] = 0;
  struct Case {
    const char* name;
    Bytes extra;
    uint32_t etp;
  } const cases[] = {
      {"QBSS load 51", Cat2(HtCap(1u << 11, 0), Qbss(51)), 129 * 204 / 255},
      {"no load element", HtCap(1u << 11, 0), 129 * (255 - 50 * 255 / 100) / 255},
  };
  for (const Case& k : cases) {
    const Bytes f = BeaconWith(kAp2, 6, k.extra);
    wlan_roam_cnd_rec rec;
    ASSERT_EQ(1u, wlan_roam_parse_candidate(&r, f.data(), (uint32_t)f.size(), 2437, 50, &rec)) << k.name;
    (void)wlan_roam_calculate_roamable_ap_score(&r, &rec);
    EXPECT_EQ(k.etp, rec.etp) << k.name;
  }
}

// The measured channel load: the average of the loads heard on a channel,
// 50 for a channel without any; three channels are kept, a fourth takes the
// place of the one heard least. With the RSSI-and-load score a roam scan's
// frames of the current channel (5180) add their QBSS load, others do not,
// and a candidate without a load element is scored with its channel's load.
TEST_F(RoamCandidateCodes, MeasuredChannelLoad) {
  EXPECT_EQ(50u, wlan_roam_chan_load(&r, 5180));
  wlan_roam_chan_load_add(&r, 5180, 20);
  wlan_roam_chan_load_add(&r, 5180, 40);
  wlan_roam_chan_load_add(&r, 2412, 90);
  wlan_roam_chan_load_add(&r, 2437, 10);
  EXPECT_EQ(30u, wlan_roam_chan_load(&r, 5180));
  EXPECT_EQ(90u, wlan_roam_chan_load(&r, 2412));
  wlan_roam_chan_load_add(&r, 5200, 70);
  EXPECT_EQ(70u, wlan_roam_chan_load(&r, 5200));
  EXPECT_EQ(50u, wlan_roam_chan_load(&r, 2412)) << "the channel heard least made room";
  EXPECT_EQ(30u, wlan_roam_chan_load(&r, 5180));
  EXPECT_EQ(10u, wlan_roam_chan_load(&r, 2437));

  r.score_params[WLAN_ROAM_SP_PARAM] = 0;
  r.score_params[WLAN_ROAM_SP_ALGO] = 1;
  r.score_params[WLAN_ROAM_SP_W_RSSI] = 1;
  r.score_params[WLAN_ROAM_SP_W_CONG] = 10;
  const Bytes loaded = BeaconWith(kAp2, 36, Qbss(255));  // 100 %
  (void)wlan_roam_bcn_prb_rx(&r, 0x80, loaded.data(), (uint32_t)loaded.size(), 5180, 50);
  EXPECT_EQ((20u + 40 + 100) / 3, wlan_roam_chan_load(&r, 5180));
  (void)wlan_roam_bcn_prb_rx(&r, 0x80, loaded.data(), (uint32_t)loaded.size(), 5200, 50);
  EXPECT_EQ(70u, wlan_roam_chan_load(&r, 5200)) << "not the current channel";
  // RSSI factor 100 at -46 dBm; 5 GHz congestion factor 1480 - 16 x 53 = 632
  // on the measured channel, 1480 - 16 x 50 = 680 on an unmeasured one.
  const std::pair<uint16_t, uint32_t> scores[] = {{5180, 100 + 632}, {5745, 100 + 680}};
  for (auto [mhz, score] : scores) {
    const Bytes f = Beacon(kAp3, 36);
    wlan_roam_cnd_rec rec;
    ASSERT_EQ(1u, wlan_roam_parse_candidate(&r, f.data(), (uint32_t)f.size(), mhz, 50, &rec));
    EXPECT_EQ(score, wlan_roam_calculate_roamable_ap_score(&r, &rec)) << mhz;
  }
}

// A BSS-transition scan without scoring: the BTM offload's minimum
// candidate score (code 35) comes first; every score is 0, so any AP the
// request did not refuse is taken, even one weaker than the current AP.
TEST_F(RoamCandidateCodes, BssTransitionMinimumScore) {
  r.scan_reason = 10;
  g_bcn_rssi = 30;
  wlan_btm_ofld_ctx btm{};
  struct Case {
    const char* name;
    bool offload;
    uint32_t threshold, ctrl;
    uint32_t code;
  } const cases[] = {
      {"no BTM offload", false, 0, 0, kEligible},
      {"minimum 0", true, 0, 0, kEligible},
      {"minimum 1", true, 1, 0, 35},
      {"minimum 1, external invoke", true, 1, WLAN_ROAM_CTRL_EXT_INVOKE, 35},
      {"minimum 0, external invoke", true, 0, WLAN_ROAM_CTRL_EXT_INVOKE, kEligible},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    btm.threshold = k.threshold;
    vdev->btm = k.offload ? &btm : nullptr;
    r.ctrl = (r.ctrl & ~WLAN_ROAM_CTRL_EXT_INVOKE) | k.ctrl;
    EXPECT_EQ(k.code, Code(kAp2, 2437, 6, 25));
  }
  vdev->btm = nullptr;
}

// The 5 GHz preference's adjustment (boost threshold, penalty threshold,
// boost factor, penalty factor, maximum boost, maximum penalty): products
// modulo 256, limited by a nonzero maximum; a penalty past a signed byte's
// reach stays a penalty.
TEST_F(RoamCandidateCodes, FiveGhzRssiAdjustment) {
  struct Case {
    const char* name;
    uint32_t pref[6];
    uint32_t rssi;
    int32_t adj;
  } const cases[] = {
      {"both factors 0", {70, 60, 0, 0, 0, 0}, 40, 0},
      {"20 below the penalty threshold, factor 2", {70, 60, 0, 2, 0, 0}, 40, -40},
      {"at the penalty threshold", {70, 60, 0, 2, 0, 0}, 60, 0},
      {"maximum penalty 15", {70, 60, 0, 2, 0, 15}, 40, -15},
      {"20 x 13 = 260 is 4 modulo 256", {70, 60, 0, 13, 0, 0}, 40, -4},
      {"20 x 10 = 200 stays a penalty", {70, 60, 0, 10, 0, 0}, 40, -127},
      {"10 above the boost threshold, factor 3", {70, 60, 3, 0, 0, 0}, 80, 30},
      {"at the boost threshold", {70, 60, 3, 0, 0, 0}, 70, 0},
      {"maximum boost 20", {70, 60, 3, 0, 20, 0}, 80, 20},
      {"boost threshold 0", {0, 60, 3, 1, 0, 0}, 80, 0},
  };
  for (const Case& k : cases) {
    std::memcpy(r.pref_5g, k.pref, sizeof k.pref);
    EXPECT_EQ(k.adj, wlan_roam_rssi_adjust(&r, k.rssi)) << k.name;
  }
}

// The current AP's weighted score with the capabilities negotiated with the
// BSS peer: weights HT 2, VHT 3, width 4, NSS 5, beamforming 6, the
// capability factor 100 (-46 dBm above the good threshold -70), width
// percents 10/20/30/40 and NSS percents 50/100; the RSSI and band terms are
// weighted 0 and no congestion slots are set.
TEST_F(RoamCandidateCodes, CurrentApScoreCountsNegotiatedCapabilities) {
  uint32_t* p = r.score_params;
  p[WLAN_ROAM_SP_PARAM] = 0;
  p[WLAN_ROAM_SP_W_HT] = 2;
  p[WLAN_ROAM_SP_W_VHT] = 3;
  p[WLAN_ROAM_SP_W_WIDTH] = 4;
  p[WLAN_ROAM_SP_W_NSS] = 5;
  p[WLAN_ROAM_SP_W_BF] = 6;
  test_roam::SetRssiBuckets(p);
  p[WLAN_ROAM_SP_5G_PREF] = (uint16_t)-60;
  p[WLAN_ROAM_SP_WIDTH_PCNT] = 10 | 20 << 8 | 30 << 16 | 40u << 24;
  p[WLAN_ROAM_SP_NSS_PCNT] = 50 | 100 << 8 | 100 << 16 | 100u << 24;
  g_bcn_rssi = 50;
  struct Case {
    const char* name;
    uint16_t ht;
    uint32_t vht, phy_mode;
    uint8_t nss;
    uint32_t score;
  } const cases[] = {
      // HT 200, VHT 300, beamformer 600, 80 MHz 4 x 30 = 120, two streams 5 x 100 = 500.
      {"VHT80 (phy mode 10), SU beamformer, two streams", 0x1, 1u << 11, 10, 2, 200 + 300 + 600 + 120 + 500},
      {"VHT80, MU beamformer", 0x1, (1u << 19) | 1, 10, 2, 200 + 300 + 600 + 120 + 500},
      // HT 200, 20 MHz 4 x 10 = 40, one stream 5 x 50 = 250.
      {"HT20 (phy mode 0), one stream", 0x1, 0, 0, 1, 200 + 40 + 250},
  };
  for (const Case& k : cases) {
    bss.ht_caps = k.ht;
    bss.vht_caps = k.vht;
    bss.nss = k.nss;
    chan.phy_mode = k.phy_mode;
    EXPECT_EQ(k.score, wlan_roam_score_current_ap(&r)) << k.name;
  }
}

namespace {
// The offload manager's wake-on-WLAN state as the test sets it, and the wakes asked for.
uint8_t g_wow_state;
int g_wow_evt2;
std::vector<std::pair<uint32_t, uint32_t>> g_wakes;  // {reason, vdev id}
const wlan_scan_wow_ops kWowOps = [] {
  wlan_scan_wow_ops o;
  o.get_state = [](wlan_dev*) { return g_wow_state; };
  o.is_evt_enabled = [](uint32_t id) { return id == 2 ? g_wow_evt2 : 0; };
  o.wakeup_host = [](uint32_t, uint32_t reason, uint32_t vdev_id) { g_wakes.emplace_back(reason, vdev_id); };
  return o;
}();
}  // namespace

// Host-driven roaming: a better AP heard while the host sleeps with
// roaming's wake event (2) enabled wakes it with reason 2 and the frame goes
// up (2); awake, without the event, or with the handoff offloaded, the frame
// is only taken (1).
TEST_F(RoamCandidateCodes, BetterApWakesASleepingHost) {
  wlan_scan_wow_register(&kWowOps);
  r.scan_status |= WLAN_ROAM_SS_MAY_ROAM;
  vdev->id = 3;
  struct Case {
    const char* name;
    uint8_t state;
    int evt2;
    bool offload;
    uint32_t verdict;
    bool woken;
  } const cases[] = {
      {"asleep, event 2 enabled", 1, 1, false, 2, true},
      {"asleep, event 2 disabled", 1, 0, false, 1, false},
      {"awake", 0, 1, false, 1, false},
      {"asleep, handoff offloaded", 1, 1, true, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_wow_state = k.state;
    g_wow_evt2 = k.evt2;
    g_wakes.clear();
    r.ho_cfg.flags = k.offload ? (uint32_t)WLAN_ROAM_HO_F_ENABLED : 0u;
    wlan_roam_ho_clear_candidates(&r.cnd_list);
    wlan_roam_ho_cache_clear(&r);
    const Bytes f = Beacon(kAp2, 6);
    EXPECT_EQ(k.verdict, wlan_roam_bcn_prb_rx(&r, 0x80, f.data(), (uint32_t)f.size(), 2437, 45));
    ASSERT_EQ(k.woken ? 1u : 0u, g_wakes.size());
    if (k.woken) {
      EXPECT_EQ(2u, g_wakes[0].first);
      EXPECT_EQ(3u, g_wakes[0].second);
    }
  }
}

// The host's score parameters: more than 15 QBSS/ESP or OCE WAN slots are
// 15 (a count of 16 then still scores); the device-wide algorithm set by
// the unit-test command (below 255) replaces the host's word 36.
TEST_F(RoamCandidateCodes, ScoreParametersFromTheHost) {
  const uint32_t saved = g_wlan_roam_ut.score_algo;
  struct Case {
    uint32_t cong_slots, oce_slots, host_algo, device_algo;
    uint32_t cong_kept, oce_kept, algo;
  } const cases[] = {
      {15, 15, 0, 255, 15, 15, 0}, {16, 40, 0, 255, 15, 15, 0}, {0, 0, 1, 255, 0, 0, 1},
      {4, 4, 0, 1, 4, 4, 1},       {4, 4, 1, 0, 4, 4, 0},       {4, 4, 1, 254, 4, 4, 254},
  };
  for (const Case& k : cases) {
    uint32_t words[WLAN_ROAM_SCORE_WORDS] = {};
    words[WLAN_ROAM_SP_CONG_SLOTS] = k.cong_slots;
    words[WLAN_ROAM_SP_OCE_SLOTS] = k.oce_slots;
    words[WLAN_ROAM_SP_ALGO] = k.host_algo;
    g_wlan_roam_ut.score_algo = k.device_algo;
    wlan_roam_score_params_set(&r, words, WLAN_ROAM_SCORE_WORDS);
    EXPECT_EQ(k.cong_kept, r.score_params[WLAN_ROAM_SP_CONG_SLOTS]) << k.cong_slots;
    EXPECT_EQ(k.oce_kept, r.score_params[WLAN_ROAM_SP_OCE_SLOTS]) << k.oce_slots;
    EXPECT_EQ(k.algo, r.score_params[WLAN_ROAM_SP_ALGO]) << k.device_algo;
  }
  g_wlan_roam_ut.score_algo = saved;
  // 16 slots given: kept as 15, the congestion score is not 0 (weight 10, slot percents 7).
  uint32_t words[WLAN_ROAM_SCORE_WORDS] = {};
  words[WLAN_ROAM_SP_W_CONG] = 10;
  words[WLAN_ROAM_SP_CONG_SLOTS] = 16;
  for (uint32_t i = 0; i < 4; ++i) words[WLAN_ROAM_SP_CONG_PCNT + i] = 0x07070707;
  wlan_roam_score_params_set(&r, words, WLAN_ROAM_SCORE_WORDS);
  EXPECT_EQ(70u, wlan_roam_cong_slot_score(&r, 50, 1));
}

// The current AP's OCE WAN term from its own beacon's MBO-OCE element (weight
// 2; 4 slots of 4 codes, percents 50 (default) 60 70 80 90): downlink code 8
// is slot 2, code 0 scores 0, a beacon without the attribute takes slot 0;
// a congestion above 74 % leaves the term out.
TEST_F(RoamCandidateCodes, CurrentApOceTermFromItsBeacon) {
  uint32_t* p = r.score_params;
  p[WLAN_ROAM_SP_PARAM] = 0;
  p[WLAN_ROAM_SP_W_OCE] = 2;
  p[WLAN_ROAM_SP_OCE_SLOTS] = 4;
  p[WLAN_ROAM_SP_OCE_PCNT] = 50 | 60 << 8 | 70 << 16 | 80u << 24;
  p[WLAN_ROAM_SP_OCE_PCNT + 1] = 90;
  auto own_beacon = [](Bytes ies) {
    Bytes f(36, 0);
    f[0] = 0x80;
    f.insert(f.end(), ies.begin(), ies.end());
    return f;
  };
  struct Case {
    const char* name;
    Bytes ies;
    uint32_t score;
  } const cases[] = {
      {"downlink code 8", {221, 7, 0x50, 0x6f, 0x9a, 0x16, 103, 1, 0x18}, 2 * 70},
      {"downlink code 0", {221, 7, 0x50, 0x6f, 0x9a, 0x16, 103, 1, 0x10}, 0},
      {"no WAN metrics attribute", {221, 7, 0x50, 0x6f, 0x9a, 0x16, 1, 1, 0}, 2 * 50},
      {"attribute past the element", {221, 6, 0x50, 0x6f, 0x9a, 0x16, 103, 1}, 2 * 50},
      {"no MBO-OCE element", {0, 3, 'n', 'e', 't'}, 2 * 50},
  };
  for (const Case& k : cases) {
    const Bytes f = own_beacon(k.ies);
    wlan_roam_vdev_beacon_ie_handler(vdev.get(), f.data(), (uint32_t)f.size());
    EXPECT_EQ(k.score, wlan_roam_score_current_ap(&r)) << k.name;
  }
  wlan_roam_chan_load_add(&r, 5180, 75);
  EXPECT_EQ(0u, wlan_roam_score_current_ap(&r)) << "75 % measured on the current channel";
}
