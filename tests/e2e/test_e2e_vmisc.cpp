// Vdev helpers through the host end: own beacons of an up station reaching
// the host's vendor-OUI rules and rogue-AP list, the beacon-RSSI monitor's
// requesters programmed into the lower MAC and its threshold events, the
// peer transmit-failure report (0x6003) and the time to the next TBTT.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "wmi/wmi_host_wow.h"
#include "core/sim_intr.h"
#include "e2e_wmi_fixture.h"
#include "ieee80211/ieee80211_frame.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "resmgr/scan/scan_api.h"
#include "wlan/offload/wlan_latency_manager.h"
#include "resmgr/scan/scan_api.h"
#include "tests/support/air_beacon.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/interim.h"
#include "wlan/device/wlan_bmiss.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "os/wlan_crc32.h"
#include "wlan/device/interim.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/wlan_powersave_sta.h"
#include "wlan/power/power_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_bcn.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/offload/wlan_beacon_tx_offload.h"
#include "wlan/device/wlan_vdev_misc_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/device/wlan_peer_api.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;
using test_air::Beacon;

constexpr uint32_t kVdevs = 4;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x20};

class VdevMiscE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(wmi_host::kCfgVdevs, kVdevs - 1);
    opt.init.cfg.set(wmi_host::kCfgBeaconOffloadVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_EQ(kVdevs, g_wlan_dev->vdev_count);
  }
  // A station started on `mhz` and up on its BSS.
  void UpStation(uint32_t id, uint32_t mhz = 2412) {
    Cmd(build_vdev_create(id, kVdevSta, 0, kMac));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(id)));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    Cmd(build_vdev_start(id, s));
    RunOn(WLAN_THREAD_RT, [id] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(id, 1, kBssid));
    ASSERT_TRUE(vdev(id)->state_flags & WLAN_VDEV_ST_UP);
  }
  // The own-beacon client's answer to `b` as received with `rx`.
  static int OwnBeacon(const Beacon& b, const test_air::RxFields& rx = {}) {
    int r = -2;
    RunOn(WLAN_THREAD_RT, [&] { r = test_air::own_beacon(g_wlan_dev, b.with_fcs(), rx); });
    return r;
  }
};

const std::vector<uint8_t> kVendor = {0x00, 0x50, 0xf2, 0x04, 0x10};

// The host's rules and rogue-AP list act on the first own beacon after the
// station came up; later beacons are handed on but not parsed again.
TEST_F(VdevMiscE2E, TheFirstOwnBeaconEarnsItsActions) {
  UpStation(0);
  EXPECT_TRUE(Cmd(build_pdev_vendor_oui(1, 4, {OuiRule{{0x00, 0x50, 0xf2}, {}, {}, {}, 0, {}}})).empty());
  EXPECT_TRUE(Cmd(build_pdev_vendor_oui(3, 4, {OuiRule{{0x00, 0x50, 0xf2}, {}, {}, {}, 0, {}}})).empty());
  wmi_host::RapEntry rogue;
  std::memcpy(rogue.bssid.data(), kBssid, 6);
  EXPECT_TRUE(Cmd(wmi_host::build_pdev_set_rap_config(0, 1, 1, {rogue})).empty());
  const uint32_t processed = vdev(0)->bcn_rx_count;
  const wlan_ps_sta_instance* ps = wlan_ps_sta_get_instance(vdev(0));
  ASSERT_NE(nullptr, ps);
  EXPECT_EQ(0u, ps->disable_reason);
  sim::diag_clear();
  ASSERT_EQ(1u, vdev(0)->misc.beacon_parse_pending);

  test_air::RxFields rx;
  rx.rate_kbps = 1000;
  rx.tstamp = 0xabcd;
  EXPECT_EQ(0, OwnBeacon(Beacon(kBssid).ds(1).vendor(kVendor), rx));
  EXPECT_EQ(processed + 1u, vdev(0)->bcn_rx_count);
  EXPECT_EQ(0xabcdu, vdev(0)->misc.last_bcn_tstamp);
  EXPECT_EQ(0xau, vdev(0)->misc.beacon_action_set);
  // The actions and the rogue access point set disable reason bit 1 (beacon
  // and rogue-AP handling), and the MAC is worked out again.
  EXPECT_EQ(0x2u, ps->disable_reason);
  EXPECT_TRUE(sim::diag_contains("sta ps: mac " + std::to_string(vdev(0)->mac_id) + " re-evaluated"));
  EXPECT_EQ(0u, vdev(0)->misc.beacon_parse_pending);

  // Parsed once: a beacon without the element keeps the actions.
  EXPECT_EQ(0, OwnBeacon(Beacon(kBssid).ds(1)));
  EXPECT_EQ(0xau, vdev(0)->misc.beacon_action_set);
  EXPECT_EQ(processed + 2u, vdev(0)->bcn_rx_count);
  ExpectClean();
}

// The frame is consumed on the station's channel while a requester-16 scan
// runs and the host is not asleep; no channel at all gives 1; a beacon of
// another BSS or a cut frame reaches nobody.
TEST_F(VdevMiscE2E, OwnBeaconResults) {
  UpStation(0, 2437);
  // A host scan (requester 16) of the station runs: its 3 s dwell on 2412
  // holds it until the test stops it (no time passes meanwhile).
  Cmd(wmi_host::build_scan_chan_list({{2412}}));
  RunOn(WLAN_THREAD_RT, [] {
    wlan_scan_req r = {};
    r.vdev_id = 0;
    r.num_chan = 1;
    r.chan_list[0] = 2412;
    r.dwell_active = 3000;
    r.max_scan_time = 10000;
    uint32_t id = 0xa001;
    ASSERT_EQ(0, wlan_scan_sch_add(wlan_scan_get_ctx(g_wlan_dev), &r, 16, 1, 0, &id));
  });
  ASSERT_EQ(1, wlan_scan_sch_cur_req_match(wlan_scan_get_ctx(g_wlan_dev), 2, 16));
  EXPECT_EQ(2, OwnBeacon(Beacon(kBssid).ds(6)));
  EXPECT_EQ(0, OwnBeacon(Beacon(kBssid).ds(1)));  // another channel
  Cmd(build_wow_enable(0, 0x4 | 0x8));  // the host suspends
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  EXPECT_EQ(0, OwnBeacon(Beacon(kBssid).ds(6)));
  Cmd(build_wow_host_wakeup());
  RunOn(WLAN_THREAD_RT, [] { (void)wlan_scan_sch_rem(wlan_scan_get_ctx(g_wlan_dev), 0, 16, 0, 0xa001); });
  for (int ms = 0; ms < 100 && wlan_scan_sch_cur_req_match(wlan_scan_get_ctx(g_wlan_dev), 2, 16); ++ms) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_EQ(0, wlan_scan_sch_cur_req_match(wlan_scan_get_ctx(g_wlan_dev), 2, 16));
  EXPECT_EQ(0, OwnBeacon(Beacon(kBssid).ds(6)));
  test_air::RxFields nowhere;
  nowhere.mhz = 0;
  EXPECT_EQ(1, OwnBeacon(Beacon(kBssid), nowhere));
  const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x99};
  EXPECT_EQ(-1, OwnBeacon(Beacon(other).ds(6)));
  // A frame with less than 5 body bytes.
  RunOn(WLAN_THREAD_RT, [] {
    std::vector<uint8_t> f = Beacon(kBssid).bytes();
    f.resize(WLAN_BCN_HDR_BYTES + 4);
    wlan_peer* p = wlan_find_peer_by_mac(g_wlan_dev, kBssid);
    ASSERT_NE(nullptr, p);
    const wlan_rx_beacon rx = {f.data(), (uint32_t)f.size(), 0, 2437, 6000, 40};
    EXPECT_EQ(0, wlan_vdev_handle_own_beacon(p->wal, &rx));
  });
  ExpectClean();
}

struct Notices {
  std::vector<uint32_t> kinds;
};
Notices g_notices;
void record_notice(void*, const brssi_mon_event* ev) { g_notices.kinds.push_back(ev->kind); }

// The requesters' thresholds combine into the lower MAC's one configuration;
// the lower MAC's low-threshold event reaches the requester whose threshold
// is crossed, and the cached RSSI is what the kick-out's RSSI reader sees.
TEST_F(VdevMiscE2E, BeaconRssiRequestersShareOneMacSetUp) {
  UpStation(0);
  g_notices = {};
  RunOn(WLAN_THREAD_RT, [] {
    const brssi_mon_request a = {BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH, 0, 30, 60};
    const brssi_mon_request b = {BRSSI_MON_FLAG_LOW | BRSSI_MON_FLAG_HIGH, 0, 45, 0};
    ASSERT_EQ(0, brssi_mon_add_requester(BRSSI_MON_REQ_11K, vdev(0), &a, record_notice, nullptr));
    ASSERT_EQ(0, brssi_mon_add_requester(BRSSI_MON_REQ_ROAM_5, vdev(0), &b, record_notice, nullptr));
  });
  const wal_vdev* wv = vdev(0)->wal;
  EXPECT_EQ(BRSSI_MON_AVG_DEFAULT, wv->brssi_cfg[0]);
  EXPECT_EQ(45u, wv->brssi_cfg[1]);
  EXPECT_EQ(60u, wv->brssi_cfg[2]);
  RunOn(WLAN_THREAD_RT, [] {
    const brssi_mon_request r = {BRSSI_MON_FLAG_LOW, 20, 10, 0};
    ASSERT_EQ(0, brssi_mon_add_requester(BRSSI_MON_REQ_ROAM, vdev(0), &r, record_notice, nullptr));
  });
  EXPECT_EQ(20u, wv->brssi_cfg[0]);

  // A low crossing at 40 through the lower MAC's vdev event.
  RunOn(WLAN_THREAD_RT, [] {
    wal_pm_vdev_lp_flag_update(vdev(0)->wal, 1);  // the MAC-PM flag: registers off limits
    vdev(0)->misc.brssi->bcn_rssi = 40;
    wal_pdev_event ev = {};
    zn_wal_vdev_deliver_event(vdev(0)->wal, &ev, WAL_VDEV_EVT_BRSSI_LOW);
  });
  EXPECT_EQ((std::vector<uint32_t>{BRSSI_MON_KIND_LOW}), g_notices.kinds);
  EXPECT_EQ(40u, wlan_vdev_wmi_brssi_get(0));
  EXPECT_EQ(0u, wlan_vdev_wmi_brssi_get(kVdevs - 1));  // a free slot
  ExpectClean();
}

// The MAC's threshold sources of slot 0 (secondary 4 bits 4 low and 2 high)
// reach the monitor through the lower MAC: the low one notifies the low
// requester; the high one, not enabled, is refused and switched off again.
TEST_F(VdevMiscE2E, MacThresholdInterruptsReachTheRequesters) {
  namespace mac = sim::hw::mac;
  UpStation(0);
  ASSERT_EQ(0u, vdev(0)->wal->hw_slot);
  g_notices = {};
  mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  RunOn(WLAN_THREAD_RT, [] {
    const brssi_mon_request low = {BRSSI_MON_FLAG_LOW, 0, 45, 0};
    ASSERT_EQ(0, brssi_mon_add_requester(BRSSI_MON_REQ_11K, vdev(0), &low, record_notice, nullptr));
    wal_pm_vdev_lp_flag_update(vdev(0)->wal, 1);  // the MAC-PM flag: registers off limits
    vdev(0)->misc.brssi->bcn_rssi = 40;
  });
  ASSERT_EQ(1u, vdev(0)->misc.brssi->low_enabled);
  ASSERT_EQ(0u, vdev(0)->misc.brssi->high_enabled);
  ASSERT_TRUE(mac::raise(0, 4, 4));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ((std::vector<uint32_t>{BRSSI_MON_KIND_LOW}), g_notices.kinds);
  mac::raise(0, 4, 2);  // the high source is not enabled: nothing fires
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, g_notices.kinds.size());
  // A stray high event is refused and the interrupts programmed again.
  RunOn(WLAN_THREAD_RT, [] {
    wal_pdev_event ev = {};
    ev.type = WAL_VDEV_EVT_BRSSI_HIGH;
    wlan_rssi_hw_event_handler(vdev(0)->wal, &ev, vdev(0)->misc.brssi);
  });
  EXPECT_EQ(1u, g_notices.kinds.size());
  mac::set_irq_handler(nullptr);
  ExpectClean();
}

// The monitor reads the MAC's own average of its AP's beacons while the MAC
// is awake, with no station in power save as well: the average register's
// value without its 4 fraction bits (50, then 15), not a saved copy.
TEST_F(VdevMiscE2E, BeaconRssiComesFromTheAwakeMac) {
  UpStation(0);
  ASSERT_EQ(0u, vdev(0)->wal->hw_slot);
  for (uint32_t rssi : {50u, 15u}) {
    sim::hw::mac::set_beacon_rssi_avg(0, rssi << 4);
    uint32_t got = 0;
    RunOn(WLAN_THREAD_RT, [&] { got = brssi_mon_get_bcn_rssi(vdev(0)) & 0xff; });
    EXPECT_EQ(rssi, got);
  }
  ExpectClean();
}

// A vdev with a transmit-failure threshold reports the peer that crossed it.
TEST_F(VdevMiscE2E, PeerTransmitFailuresReachTheHost) {
  UpStation(0);
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, 63, 5)).empty());
  EXPECT_EQ(1u, vdev(0)->misc.txfail_notif);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_peer* p = wlan_find_peer_by_mac(g_wlan_dev, kBssid);
    ASSERT_NE(nullptr, p);
    uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {0, 7};
    zn_wal_peer_deliver_event(p->wal, rec, WAL_PEER_DATA_EV_TX_FAIL_CNT);
  });
  wmi->pump();
  std::vector<PeerTxFailReport> got;
  for (const Event& e : wmi->take_events())
    if (auto r = parse_peer_tx_fail_report(e)) got.push_back(*r);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0u, got[0].vdev_id);
  EXPECT_EQ(0, std::memcmp(kBssid, got[0].mac, 6));
  EXPECT_EQ(7u, got[0].count);
  EXPECT_TRUE(Cmd(build_vdev_set_param(0, 63, 0)).empty());
  EXPECT_EQ(0u, vdev(0)->misc.txfail_notif);
  ExpectClean();
}

// The time to the next TBTT is within one interval; an interval of 0 is refused.
TEST_F(VdevMiscE2E, TimeToNextTbttGuardsAZeroInterval) {
  UpStation(0);
  RunOn(WLAN_THREAD_RT, [] {
    const uint32_t t = wlan_vdev_get_time_to_next_tbtt(vdev(0), 102400);
    EXPECT_GT(t, 0u);
    EXPECT_LE(t, 102400u);
    EXPECT_EQ(0u, wlan_vdev_get_time_to_next_tbtt(vdev(0), 0));
  });
  ExpectClean();
}

// The station's station ids follow the on flag on every MAC.
TEST_F(VdevMiscE2E, StationIdsFollowTheFlag) {
  UpStation(0);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev_set_sta_staid(g_wlan_dev, 1);
    EXPECT_TRUE(vdev(0)->flags4 & WLAN_VDEV_F4_STAID);
    wlan_vdev_set_sta_staid(g_wlan_dev, 0);
    EXPECT_FALSE(vdev(0)->flags4 & WLAN_VDEV_F4_STAID);
    EXPECT_FALSE(vdev(0)->wal->flags & WAL_VDEV_F_STAID);
    wlan_vdev_set_sta_staid(g_wlan_dev, 1);
    EXPECT_TRUE(vdev(0)->wal->flags & WAL_VDEV_F_STAID);
  });
  ExpectClean();
}

// FILS discovery of an access point: the beacon-transmit notice arms the
// periodic timer; a beacon interval of 0 sends nothing and disarms it; the
// stop releases everything.
TEST_F(VdevMiscE2E, FilsDiscoveryOfAnAccessPoint) {
  const uint8_t ap_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
  Cmd(build_vdev_create(1, kVdevAp, 0, ap_mac));
  {
    wmi_host::TmplSpec spec;
    std::memcpy(spec.bssid, ap_mac, 6);
    wmi_host::BcnTmpl t;
    t.vdev = 1;
    t.frame = wmi_host::make_tmpl(spec, &t.tim_offset);
    Cmd(wmi_host::build_bcn_tmpl(t));
  }
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  Cmd(build_vdev_start(1, st));
  Cmd(build_vdev_up(1, 0, ap_mac));
  ASSERT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev* v = vdev(1);
    std::memcpy(v->ssid, "home", 4);
    v->ssid_len = 4;
    wlan_vdev_fils_disc_start(v, 1);
    ASSERT_EQ(1u, v->misc.fils_running);
    EXPECT_EQ(wlan_crc32(0xffffffffu, reinterpret_cast<const uint8_t*>("home"), 4), v->misc.fils_short_ssid);
    EXPECT_EQ((uint32_t)WLAN_FILS_INTERVAL_US, v->misc.fils_interval);
    // Its beacon-transmit notification, heard as a completion would call it.
    ASSERT_NE(nullptr, v->bcn_tx_offload);
    const beacon_tx_offload_notif* n = v->bcn_tx_offload->notif_head;
    ASSERT_NE(nullptr, n);
    ASSERT_EQ(reinterpret_cast<void*>(&wlan_vdev_fils_bcn_tx_cb), reinterpret_cast<void*>(n->cb));
    n->cb(v->wal, 1, n->ctx);
    EXPECT_NE(CMNOS_TIMER_NOT_ARMED, v->misc.fils_timer.next);
  });
  // The timer sends a FILS discovery frame unless the next beacon is close:
  // fire it until one is on the air (a few 20 ms steps at most).
  std::optional<ieee80211::Frame> fd;
  for (int tries = 0; tries < 8 && !fd; ++tries) {
    RunOn(WLAN_THREAD_RT, [] { wlan_vdev_fils_timer_fn(&vdev(1)->misc.fils_timer, vdev(1)); });
    ASSERT_TRUE(sim::wait_idle());
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        auto f = ieee80211::decode(m.frame);
        if (f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubAction) && f->category == 4) fd = f;
      }
    if (!fd) {
      sim::clock_advance_us(20000);
      ASSERT_TRUE(sim::wait_idle());
    }
  }
  ASSERT_TRUE(fd) << "no FILS discovery frame on the air";
  // Public action 34 from the access point to everyone, its short SSID last.
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  ASSERT_EQ(3u, fd->addrs.size());
  EXPECT_EQ(0, std::memcmp(fd->addrs[0].data(), bcast, 6));
  EXPECT_EQ(0, std::memcmp(fd->addrs[1].data(), ap_mac, 6));
  EXPECT_EQ(0, std::memcmp(fd->addrs[2].data(), ap_mac, 6));
  EXPECT_EQ(34, fd->action.value_or(0));
  ASSERT_EQ(18u, fd->body.size());
  const uint32_t crc = wlan_crc32(0xffffffffu, reinterpret_cast<const uint8_t*>("home"), 4);
  EXPECT_EQ(crc, (uint32_t)fd->body[14] | (uint32_t)fd->body[15] << 8 | (uint32_t)fd->body[16] << 16 |
                     (uint32_t)fd->body[17] << 24);
  RunOn(WLAN_THREAD_RT, [] {
    wlan_vdev* v = vdev(1);
    const uint16_t bi = v->chan->bintval;
    v->chan->bintval = 0;
    wlan_vdev_fils_timer_fn(&v->misc.fils_timer, v);
    EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, v->misc.fils_timer.next);
    v->chan->bintval = bi;
    const beacon_tx_offload_notif* n = v->bcn_tx_offload->notif_head;
    ASSERT_NE(nullptr, n);
    n->cb(v->wal, 4, n->ctx);  // not a transmit notice
    EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, v->misc.fils_timer.next);
    wlan_vdev_fils_disc_start(v, 0);
    EXPECT_EQ(0u, v->misc.fils_running);
    EXPECT_EQ(nullptr, v->bcn_tx_offload->notif_head);
  });
  ExpectClean();
}

// Every vdev is latency client 19: levels below 4 limit its streams.
TEST_F(VdevMiscE2E, LatencyLevelsLimitTheStreams) {
  Cmd(build_vdev_create(2, kVdevSta, 0, kMac));
  const wlan_wlm_vdev_rec* rec = wlan_wlm_find_rec(2);
  ASSERT_NE(nullptr, rec);
  const wlan_wlm_client* nss = rec->clients_head;
  while (nss && nss->id != 19) nss = nss->next;
  ASSERT_NE(nullptr, nss);
  ASSERT_EQ(vdev(2), nss->arg);
  RunOn(WLAN_THREAD_RT, [nss] {
    const struct {
      uint32_t level, flags;
      uint32_t nss;  // 0: no change
    } cases[] = {{2, 0x40, 1}, {1, 0, 2}, {3, 0x41, 1}, {4, 0x40, 0}, {9, 0, 0}};
    const rate_vdev_ctxt* vc = static_cast<const rate_vdev_ctxt*>(vdev(2)->rc_ctx);
    ASSERT_NE(nullptr, vc);
    for (const auto& c : cases) {
      const uint8_t before = vc->max_nss;
      wlan_wlm_level rec{};
      rec.level = c.level;
      rec.flags = c.flags;
      nss->fn(vdev(2), &rec);
      EXPECT_EQ(c.nss ? c.nss : before, vc->max_nss) << c.level;
    }
  });
  ExpectClean();
}

// An IBSS that comes up takes client 10: a beacon of its SSID wakes a
// sleeping host that asked for it.
TEST_F(VdevMiscE2E, IbssBeaconsOfItsSsidWakeTheHost) {
  const uint8_t ibss_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x40};
  Cmd(build_vdev_create(1, kVdevIbss, 0, ibss_mac));
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 2412;
  Cmd(build_vdev_start(1, st));
  Cmd(build_vdev_up(1, 0, kBssid));
  ASSERT_TRUE(vdev(1)->state_flags & WLAN_VDEV_ST_UP);
  ASSERT_EQ(vdev(1), offldmgr_get_ctx()->nondata[WLAN_OFFLDMGR_CLIENT_SSID_BEACON].ctx);
  RunOn(WLAN_THREAD_RT, [] {
    std::memcpy(vdev(1)->ssid, "adhoc", 5);
    vdev(1)->ssid_len = 5;
  });
  Cmd(build_wow_wake_events(1, 1, {1u << 22, 0, 0, 0}));
  Cmd(build_wow_enable(0, 0x4 | 0x8));  // the host suspends
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  const uint8_t sender[6] = {0x02, 0, 0, 0, 0, 0x77};
  std::vector<uint8_t> f = Beacon(sender).ie(0, {'a', 'd', 'h', 'o', 'c'}).bytes();
  f[34] |= 0x2;  // IBSS
  RunOn(WLAN_THREAD_RT, [&] {
    EXPECT_EQ(0xffffffffu, wow_pdev_ctx_get()->wake_reason);
    EXPECT_EQ(2, wlan_vdev_ssid_beacon_client(vdev(1), f.data(), (uint32_t)f.size(), 2412, 50));
    EXPECT_NE(0xffffffffu, wow_pdev_ctx_get()->wake_reason) << "the host is woken";
  });
  Cmd(build_wow_host_wakeup());
  RunOn(WLAN_THREAD_RT, [&] {
    EXPECT_EQ(1, wlan_vdev_ssid_beacon_client(vdev(1), f.data(), (uint32_t)f.size(), 2412, 50));
  });
  ExpectClean();
}

// An IBSS vdev's BSS peer node carries the group-cast rates: it takes the
// lowest HT/VHT capabilities of the joining peers (one stream, no VHT MCS
// map), ignores 11B peers, and rises again when the lowest peer leaves.
TEST_F(VdevMiscE2E, IbssGroupCastRatesFollowTheLowestPeer) {
  const uint8_t ibss_mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x41};
  Cmd(build_vdev_create(1, kVdevIbss, 0, ibss_mac));
  VdevStart st;
  st.chan.mhz = st.chan.band_center1 = 5180;
  Cmd(build_vdev_start(1, st));
  Cmd(build_peer_create(1, ibss_mac, 0));  // the vdev's own address: its BSS peer
  Cmd(build_vdev_up(1, 0, kBssid));
  wlan_peer* bss = static_cast<wlan_peer*>(vdev(1)->bss_peer);
  ASSERT_NE(nullptr, bss);
  const rate_node* gc = static_cast<const rate_node*>(bss->rc_node);
  ASSERT_NE(nullptr, gc);
  constexpr uint32_t kHt = 1u << 12, kVht = 1u << 25;
  auto join = [&](uint8_t last, uint32_t flags, uint32_t phy_mode, std::vector<uint8_t> legacy) {
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x09, last};
    Cmd(build_peer_create(1, mac, 0));
    PeerAssoc a;
    a.vdev = 1;
    memcpy(a.mac, mac, 6);
    a.flags = 0x1 | flags;
    a.nss = 2;
    a.phy_mode = phy_mode;
    a.legacy_rates = legacy;
    a.ht_rates = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    a.vht_rate_set = 0xfffa;
    Cmd(build_peer_assoc(a));
    wlan_peer* p = wlan_vdev_find_peer(vdev(1), mac);
    return p ? static_cast<const rate_node*>(p->rc_node) : nullptr;
  };
  const std::vector<uint8_t> ofdm = {12, 18, 24, 36, 48, 72, 96, 108};
  const rate_node* vht = join(1, kHt | kVht, 10, ofdm);
  ASSERT_NE(nullptr, vht);
  EXPECT_EQ(1, bss->gc_set);
  EXPECT_EQ(kHt | kVht, bss->gc_caps);
  EXPECT_EQ(vht->phy_mode, gc->phy_mode);
  EXPECT_EQ(1, gc->ss_mask);
  EXPECT_EQ(0, gc->vht_mcs_map);
  EXPECT_EQ(vht->ht_mcs & 0xff, gc->ht_mcs);
  const rate_node* ht = join(2, kHt, 4, ofdm);
  ASSERT_NE(nullptr, ht);
  EXPECT_EQ(kHt, bss->gc_caps) << "a lower peer lowers the group-cast rates";
  EXPECT_EQ(ht->phy_mode, gc->phy_mode);
  const uint32_t updates = gc->updates;
  join(3, kHt | kVht, 10, ofdm);
  join(4, 0, 2, {2, 4, 11, 22});  // 11B: ignored
  EXPECT_EQ(updates, gc->updates) << "higher and 11B peers change nothing";
  EXPECT_EQ(kHt, bss->gc_caps);
  // The 11B peer leaves (the lowest left is still the HT peer: nothing
  // changes), then the HT peer: the lowest left is a VHT peer.
  const uint8_t ht_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x09, 2};
  const uint8_t b_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x09, 4};
  Cmd(build_peer_delete(1, b_mac));
  Cmd(build_peer_delete(1, ht_mac));
  EXPECT_EQ(kHt | kVht, bss->gc_caps) << "the lowest peer left: the rates rise";
  EXPECT_EQ(vht->phy_mode, gc->phy_mode);
  EXPECT_EQ(0xff0, gc->legacy_set);
  EXPECT_GT(gc->updates, updates);
  ExpectClean();
}

// Coexistence limits a station's MCS through request 13 on its BSS peer;
// other vdevs are left alone.
TEST_F(VdevMiscE2E, CoexMcsLimitOfAStation) {
  UpStation(2, 5180);
  Cmd(build_vdev_create(1, kVdevAp, 0, kMac));
  const wal_vdev* w = vdev(2)->wal;
  ASSERT_NE(nullptr, w);
  const rate_vdev_ctxt* vc = static_cast<const rate_vdev_ctxt*>(vdev(2)->rc_ctx);
  ASSERT_NE(nullptr, vc);
  const rate_node* n = static_cast<const rate_node*>(static_cast<wlan_peer*>(vdev(2)->bss_peer)->rc_node);
  ASSERT_NE(nullptr, n);
  const uint32_t updates = n->updates;
  RATE_Vdev_Coex_Limit_MCS_Rates(vdev(2), 3);
  EXPECT_EQ(3u, wal_vdev_field_get(w, WAL_VDEV_FIELD_RATE_CODE));
  EXPECT_EQ(0xf8u, vc->ht_limit2[0]) << "MCS 0-2 gone in each stream";
  EXPECT_EQ(0xf8f8u, vc->ht_limit2[1]);
  EXPECT_EQ(0x3f8u, vc->vht_limit2[0]);
  EXPECT_EQ(0xfe3f8u, vc->vht_limit2[1]);
  EXPECT_EQ(updates + 1, n->updates);
  EXPECT_EQ(2, w->pdev->rc.cck_blockers & 2) << "source 1 blocks CCK";
  RATE_Vdev_Coex_Limit_MCS_Rates(vdev(2), 0);
  EXPECT_EQ(0xffffu, vc->ht_limit2[1]) << "0 lifts the limit";
  EXPECT_EQ(0, w->pdev->rc.cck_blockers & 2);
  const uint32_t ap_updates = n->updates;
  RATE_Vdev_Coex_Limit_MCS_Rates(vdev(1), 3);
  EXPECT_EQ(ap_updates, n->updates);
  ExpectClean();
}

// The green-transmit debug command: log bits of the WAL vdev, the pdev's
// status, and a refused command changes nothing.
TEST_F(VdevMiscE2E, GreenTransmitDebugCommand) {
  Cmd(build_vdev_create(2, kVdevSta, 0, kMac));
  wal_vdev* w = vdev(2)->wal;
  ASSERT_NE(nullptr, w);
  const struct {
    int32_t cmd;
    uint32_t value;
    uint8_t flags, status;
  } steps[] = {{1, 1, 0x01, 0}, {2, 3, 0x03, 0}, {1, 0, 0x02, 0}, {3, 1, 0x02, 1}, {0, 0, 0x02, 1},
               {-1, 1, 0x02, 1}, {4, 0, 0x02, 1}};
  w->rc.gtx_flags = 0;
  w->pdev->rc.gtx_status = 0;
  for (const auto& s : steps) {
    const uint32_t args[4] = {7, 2, (uint32_t)s.cmd, s.value};
    _RATE_GTX_dbg(args);
    EXPECT_EQ(s.flags, w->rc.gtx_flags) << s.cmd;
    EXPECT_EQ(s.status, w->pdev->rc.gtx_status) << s.cmd;
  }
  const uint32_t none[4] = {0, 3, 1, 1};  // no vdev 3
  _RATE_GTX_dbg(none);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
