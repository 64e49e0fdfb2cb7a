// Beacon tracking of a station the host brought up: the next wake and
// listen period computed from the access point's beacon, the DTIM policy
// the host sets, the beacons of the BSS (timestamp, Quiet element) and the
// TBTT offsets reported to the host. The receive entry is called on
// "WLAN RT" with frames built as the access point sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wlan/offload/offload_api.h"
#include "core/sim_core.h"
#include "e2e_wmi_fixture.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/wlan_beacon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/wlan_quiet_ie_sta.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_wow.h"
#include "wmi/wmi_init.h"

namespace e2e {
namespace {
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};
constexpr uint8_t kOtherAp[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x78};
constexpr uint32_t kSta = 1;
// A beacon's timestamp on a TBTT of a 100 TU interval (102400 us).
constexpr uint64_t kTbtt = 1000ull * 102400;

// A beacon of `bssid` with timestamp `ts`, interval 100 TU and the given elements, FCS included.
std::vector<uint8_t> BeaconFrame(const uint8_t* bssid, uint64_t ts, const std::vector<uint8_t>& ies) {
  std::vector<uint8_t> f(24, 0);
  f[0] = 0x80;
  std::memset(&f[4], 0xff, 6);
  std::memcpy(&f[10], bssid, 6);
  std::memcpy(&f[16], bssid, 6);
  for (int i = 0; i < 8; ++i) f.push_back((uint8_t)(ts >> (8 * i)));
  f.push_back(100);
  f.push_back(0);
  f.push_back(1);
  f.push_back(0);
  f.insert(f.end(), {0, 0});  // empty SSID
  f.insert(f.end(), ies.begin(), ies.end());
  f.insert(f.end(), 4, 0);    // FCS
  return f;
}

class Beacon : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_TRUE(wmi->send(build_vdev_create(kSta, kVdevSta, 0, kStaMac)));
    wmi->pump();
    wlan_peer* bss = nullptr;
    RunOn(WLAN_THREAD_RT, [&] {
      bss = wlan_alloc_new_peer(vdev(kSta), kApMac, WLAN_PEER_TYPE_BSS);
      if (bss) bss->state = (uint16_t)((bss->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
    ASSERT_TRUE(bss);
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 2412;
    ASSERT_TRUE(wmi->send(build_vdev_start(kSta, st)));
    wmi->pump();
    ASSERT_TRUE(wmi->send(build_vdev_up(kSta, 1, kApMac)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_TRUE(vdev(kSta)->chan);
    bc = vdev(kSta)->bcn;
    ASSERT_TRUE(bc);
    (void)wmi->take_events();
  }
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  void Param(uint32_t id, uint32_t value) {
    ASSERT_TRUE(wmi->send(build_vdev_set_param(kSta, id, value)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
  }
  void Rx(const std::vector<uint8_t>& f, uint8_t chain0 = 128, uint8_t chain1 = 128) {
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_rx_beacon rx{};
      rx.frame = f.data();
      rx.len = (uint32_t)f.size();
      rx.rx_mhz = 2412;
      rx.rssi = 40;
      rx.chain_rssi[0] = chain0;
      rx.chain_rssi[1] = chain1;
      wlan_beacon_process_ies(vdev(kSta), &rx, 40);
    });
  }
  wlan_beacon_ctx* bc = nullptr;
};

// The next wake and listen period of a station from its beacon: BI 100 TU,
// the channel record's DTIM period and the TIM's DTIM count and period.
TEST_F(Beacon, NextWakeAndListenPeriodFollowTheBeacon) {
  const struct {
    const char* name;
    uint16_t sync, listen;
    uint8_t chan_dtim;
    int tim_count, tim_period;     // -1: no TIM
    uint64_t ts;
    uint64_t wake;
    uint32_t period;
  } cases[] = {
      {"Count1Listen1", 2, 1, 3, 1, 3, kTbtt, kTbtt + 102400, 102400},
      {"Count3Listen2", 2, 2, 3, 3, 3, kTbtt, kTbtt + 102400, 204800},
      {"Count2Listen2", 2, 2, 3, 2, 3, kTbtt, kTbtt + 204800, 204800},
      {"SyncMode3WakesAtTheDtim", 3, 1, 3, 3, 3, kTbtt, kTbtt + 307200, 307200},
      // 11 TU after the TBTT: the offset is t mod 5 = 1 TU (t = 100011).
      {"Offset11Tu", 2, 1, 3, 1, 3, kTbtt + 11 * 1024, 100010ull * 1024 + 102400, 102400},
      // DTIM period 0 and no TIM: taken as 1, and the listen interval as 1.
      {"DtimZero", 2, 2, 0, -1, 0, kTbtt, kTbtt + 102400, 102400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t wake = 0;
    uint32_t period = 0, reqs = 1;
    uint8_t dtim = 0xff;
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_vdev* v = vdev(kSta);
      bc->sync_mode = c.sync;
      bc->listen_interval = c.listen;
      v->chan->bintval = 100;
      v->chan->dtim_period = c.chan_dtim;
      v->chan->bcn_tstamp = c.ts;
      wlan_beacon_requester_update(v, 0, 1);
      const uint8_t tim[6] = {5, 4, (uint8_t)c.tim_count, (uint8_t)c.tim_period, 0, 0};
      wlan_beacon_program_timers(v, v->chan, c.tim_count >= 0 ? tim : nullptr);
      wake = v->chan->next_wake;
      period = wlan_beacon_get_listen_time(v);
      reqs = bc->req_active;
      dtim = v->chan->dtim_period;
    });
    EXPECT_EQ(c.wake, wake);
    EXPECT_EQ(c.period, period);
    EXPECT_EQ(0u, reqs) << "the radio may sleep until the wake";
    if (c.chan_dtim == 0) {
      EXPECT_EQ(1u, dtim);
    }
  }
}

// Requesters: reception starts with the first active one and stops with the last.
TEST_F(Beacon, ReceptionFollowsTheRequesters) {
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_vdev* v = vdev(kSta);
    wlan_beacon_requesters_clear(v);
    EXPECT_FALSE(bc->flags & WLAN_BEACON_F_RX_STARTED);
    wlan_beacon_requester_update(v, 0, 1);
    wlan_beacon_requester_update(v, 2, 1);
    EXPECT_TRUE(bc->flags & WLAN_BEACON_F_RX_STARTED);
    wlan_beacon_requester_update(v, 0, 0);
    EXPECT_TRUE(bc->flags & WLAN_BEACON_F_RX_STARTED) << "requester 2 still wants beacons";
    wlan_beacon_requester_update(v, 3, 1);  // no such requester
    EXPECT_EQ(1u << 2, bc->req_active);
    wlan_beacon_requester_update(v, 2, 0);
    EXPECT_FALSE(bc->flags & WLAN_BEACON_F_RX_STARTED);
  });
}

// The host's DTIM policy: asleep (policy B) with DTIM period 1, BI 100,
// maximum multiple 10 and maximum sleep 3 the listen interval is 3; awake
// (policy A) it is 1; a fixed listen interval wins over the multiple.
TEST_F(Beacon, DtimPolicyGivesTheListenInterval) {
  RunOn(WLAN_THREAD_RT, [&] {
    vdev(kSta)->chan->bintval = 100;
    vdev(kSta)->chan->dtim_period = 1;
  });
  Param(122, 10);
  Param(123, 3);
  Param(124, 0);
  EXPECT_TRUE(bc->dtim_ctrl & WLAN_BEACON_DTIM_CTRL_CONFIGURED);
  const auto reevaluate = [&] {
    uint32_t li = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_beacon_update_listen_interval(vdev(kSta));
      li = wlan_beacon_get_listen_interval(vdev(kSta));
    });
    return li;
  };
  Cmd(build_wow_enable(0, 0x4 | 0x8));  // the host suspends
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  EXPECT_EQ(3u, reevaluate());
  EXPECT_EQ(2u, wlan_beacon_get_sync_mode(vdev(kSta)));
  Cmd(build_wow_host_wakeup());
  EXPECT_EQ(1u, reevaluate());
  Param(127, 1);  // the policy while the host is awake too
  EXPECT_EQ(3u, wlan_beacon_get_listen_interval(vdev(kSta)));
  Param(124, 7);
  EXPECT_EQ(7u, reevaluate());
  uint16_t dtim[3] = {};
  wlan_beacon_get_dtim_values(vdev(kSta), dtim);
  EXPECT_EQ(10u, dtim[0]);
  EXPECT_EQ(3u, dtim[1]);
  EXPECT_EQ(7u, dtim[2]);
  // No multiple and no fixed interval: the policy is off.
  Param(122, 0);
  Param(124, 0);
  EXPECT_FALSE(bc->dtim_ctrl & WLAN_BEACON_DTIM_CTRL_CONFIGURED);
}

// The device's wake-on-WLAN transitions reach its stations: going to sleep
// (0) applies policy B (listen interval 3), waking (1) policy A (1). A
// station without a DTIM policy keeps its listen interval.
TEST_F(Beacon, WowTransitionsApplyTheDtimPolicy) {
  RunOn(WLAN_THREAD_RT, [&] {
    vdev(kSta)->chan->bintval = 100;
    vdev(kSta)->chan->dtim_period = 1;
  });
  const auto notify = [&](uint32_t event) {
    uint32_t li = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      EXPECT_EQ(0, wlan_beacon_wow_notif_handler(g_wlan_dev, event));
      li = wlan_beacon_get_listen_interval(vdev(kSta));
    });
    return li;
  };
  RunOn(WLAN_THREAD_RT, [&] { wlan_beacon_set_listen_interval(vdev(kSta), 5); });
  EXPECT_EQ(5u, notify(0)) << "no DTIM policy";
  Param(122, 10);
  Param(123, 3);
  EXPECT_EQ(3u, notify(0));
  EXPECT_EQ(2u, wlan_beacon_get_sync_mode(vdev(kSta)));
  EXPECT_EQ(1u, notify(1));
  EXPECT_EQ(3u, notify(0));
  EXPECT_EQ(3u, notify(7)) << "not a transition";
}

// Each valid chain RSSI of a beacon becomes a per-chain SNR sample, through
// the same conversion as the beacon's RSSI (+96); chain RSSI 128 is no sample.
TEST_F(Beacon, ChainRssiGivesPerChainSnr) {
  RunOn(WLAN_THREAD_RT, [&] { vdev(kSta)->chan->bintval = 100; });
  wal_vdev* w = vdev(kSta)->wal;
  ASSERT_TRUE(w);
  const auto last = [&] {
    wal_vdev_snr_chain_sample s{};
    RunOn(WLAN_THREAD_RT, [&] {
      const uint32_t i = (w->snr_chain_hist.index[0] + WAL_VDEV_SNR_SLOTS - 1) % WAL_VDEV_SNR_SLOTS;
      s = w->snr_chain_hist.ring[0][i];
    });
    return s;
  };
  const auto combined = [&] {
    int8_t snr = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      const uint32_t i = (w->snr_hist.index[0] + WAL_VDEV_SNR_SLOTS - 1) % WAL_VDEV_SNR_SLOTS;
      snr = w->snr_hist.ring[0][i].snr;
    });
    return snr;
  };
  const uint8_t before = w->snr_chain_hist.index[0];
  Rx(BeaconFrame(kApMac, kTbtt, {}));
  EXPECT_EQ(before, w->snr_chain_hist.index[0]) << "no valid chain: no sample";
  Rx(BeaconFrame(kApMac, kTbtt + 102400, {}), 40, 128);
  auto s = last();
  EXPECT_EQ(1u, s.valid[0]);
  EXPECT_EQ(0u, s.valid[1]);
  EXPECT_EQ(combined(), s.snr[0]) << "chain 0 at the beacon's RSSI";
  Rx(BeaconFrame(kApMac, kTbtt + 2 * 102400, {}), 128, 30);
  s = last();
  EXPECT_EQ(0u, s.valid[0]);
  EXPECT_EQ(1u, s.valid[1]);
  EXPECT_EQ(combined() - 10, s.snr[1]);
  // Another BSS's beacon gives no sample.
  const uint8_t idx = w->snr_chain_hist.index[0];
  Rx(BeaconFrame(kOtherAp, kTbtt + 3 * 102400, {}), 40, 40);
  EXPECT_EQ(idx, w->snr_chain_hist.index[0]);
}

// A station without a TSF slot of its own whose one-shot timer set the
// indication: its next beacon delivers lower-MAC vdev event 0x80000 with
// payload 0 once and clears the indication. With a TSF slot nothing is delivered.
std::vector<uint32_t> g_first_bcn_words;
void FirstBeaconEvent(void*, wal_pdev_event* ev, void*) { g_first_bcn_words.push_back(ev ? ev->data[3] : 99); }

TEST_F(Beacon, FirstBeaconAfterTheOneShotTimer) {
  wal_vdev* w = vdev(kSta)->wal;
  ASSERT_TRUE(w);
  g_first_bcn_words.clear();
  uint32_t slot = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    slot = w->tsf_id;
    ASSERT_EQ(0u, wal_vdev_register_event_handler(w, FirstBeaconEvent, nullptr, 0x80000));
    w->indication = 1;
  });
  ASSERT_NE(255u, slot);
  Rx(BeaconFrame(kApMac, kTbtt, {}));
  EXPECT_TRUE(g_first_bcn_words.empty()) << "a vdev with a TSF slot";
  EXPECT_EQ(1u, w->indication);
  RunOn(WLAN_THREAD_RT, [&] { w->tsf_id = 255; });
  Rx(BeaconFrame(kOtherAp, kTbtt, {}));
  EXPECT_TRUE(g_first_bcn_words.empty()) << "another BSS's beacon";
  Rx(BeaconFrame(kApMac, kTbtt + 102400, {}));
  Rx(BeaconFrame(kApMac, kTbtt + 2 * 102400, {}));
  EXPECT_EQ(std::vector<uint32_t>{0}, g_first_bcn_words);
  EXPECT_EQ(0u, w->indication);
  RunOn(WLAN_THREAD_RT, [&] {
    w->tsf_id = slot;
    wal_vdev_unregister_event_handler(w, FirstBeaconEvent, nullptr);
  });
}

// The BSS's beacons set the timestamp and the Quiet periods; another BSS's change nothing.
TEST_F(Beacon, BeaconsOfTheBssSetTimestampAndQuiet) {
  const uint64_t ts = kTbtt + 3000;
  RunOn(WLAN_THREAD_RT, [&] { vdev(kSta)->chan->bintval = 100; });
  const uint32_t count = vdev(kSta)->bcn_rx_count;
  Rx(BeaconFrame(kOtherAp, ts, {}));
  EXPECT_EQ(0u, vdev(kSta)->chan->bcn_tstamp);
  EXPECT_EQ(count, vdev(kSta)->bcn_rx_count);

  // Quiet: count 2, period 1, duration 10 TU, offset 5 TU.
  wlan_quiet_ie_sta_ctx c{};
  auto quiet = [&] { RunOn(WLAN_THREAD_RT, [&] { c = *wlan_quiet_ie_sta_ctx_of(vdev(kSta)); }); };
  Rx(BeaconFrame(kApMac, ts, {40, 6, 2, 1, 10, 0, 5, 0}));
  EXPECT_EQ(ts, vdev(kSta)->chan->bcn_tstamp);
  EXPECT_EQ(count + 1, vdev(kSta)->bcn_rx_count);
  quiet();
  EXPECT_EQ(102400u, c.period);
  EXPECT_EQ(10240u, c.duration);
  EXPECT_EQ((uint32_t)ts + 2 * 102400 + 5 * 1024 - 3000, c.next_start);
  EXPECT_TRUE(c.flags & WLAN_QUIET_STA_F_ACTIVE);
  // Count 0 leaves the quiet period in place; a beacon without the element ends it.
  Rx(BeaconFrame(kApMac, ts + 102400, {40, 6, 0, 1, 10, 0, 5, 0}));
  quiet();
  EXPECT_TRUE(c.flags & WLAN_QUIET_STA_F_ACTIVE);
  Rx(BeaconFrame(kApMac, ts + 2 * 102400, {}));
  quiet();
  EXPECT_FALSE(c.flags & WLAN_QUIET_STA_F_ACTIVE);
  // A TIM whose length does not reach its DTIM period is not used.
  RunOn(WLAN_THREAD_RT, [&] {
    vdev(kSta)->chan->dtim_period = 2;
    wlan_beacon_requester_update(vdev(kSta), 0, 1);
  });
  Rx(BeaconFrame(kApMac, ts + 3 * 102400, {5, 1, 0}));
  EXPECT_EQ(2u, vdev(kSta)->chan->dtim_period);
  RunOn(WLAN_THREAD_RT, [&] { wlan_beacon_requester_update(vdev(kSta), 0, 1); });
  Rx(BeaconFrame(kApMac, ts + 4 * 102400, {5, 4, 0, 3, 0, 0}));
  EXPECT_EQ(3u, vdev(kSta)->chan->dtim_period);
}

// TBTT offsets reach the host once per change: an equal update sends nothing.
TEST_F(Beacon, TbttOffsetsAreReportedWhenTheyChange) {
  uint32_t bitmap[1] = {0x3};
  uint32_t offsets[32] = {100, 51300};
  const auto update = [&] {
    RunOn(WLAN_THREAD_RT, [&] { _wlan_beacon_tbttoffset_update_handler(g_wlan_dev->wal_devs[0], bitmap, offsets); });
    wmi->pump();
    std::vector<TbttOffsets> out;
    for (const auto& e : wmi->take_events())
      if (auto t = parse_tbtt_offsets(e)) out.push_back(*t);
    return out;
  };
  auto first = update();
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ(0x3u, first[0].bitmap);
  ASSERT_GE(first[0].offsets.size(), 2u);
  EXPECT_EQ(100u, first[0].offsets[0]);
  EXPECT_EQ(51300u, first[0].offsets[1]);
  EXPECT_TRUE(update().empty()) << "equal offsets";
  offsets[1] = 51301;
  EXPECT_EQ(1u, update().size());
}

}  // namespace
}  // namespace e2e
