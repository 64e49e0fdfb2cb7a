// The roam handoff end to end: a station on AP1 (5180 MHz), configured for
// roaming by the host model, is handed to AP2 (2437 MHz, same SSID) from a
// candidate list the test gives. AP2 is scripted: it answers the
// authentication and the reassociation with a status, or stays silent. The
// frames the device sends are decoded from the air; the host notifications
// are read at the roam event.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "core/sim_core.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_bringup.h"
#include "hostif/htt/htt_api.h"
#include "htt/htt_host.h"
#include "wlan/roam/wlan_roam_htt.h"
#include "core/sim_diagpkt.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_pdev.h"
#include "wlan/power/wlan_pm_arbiter.h"
#include "coex/wal/interim.h"
#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "wmi/wmi_host_roam_cfg.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
constexpr uint32_t kCtrlParam = 58;  // the roam control byte
constexpr uint32_t kTriggerLowRssi = 1;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x01};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x02};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2437;

class RoamHandoff : public E2EWmi {
 public:
  virtual host::wmi::BringupOptions Options() { return {}; }
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi(Options()));
    (void)Cmd(build_vdev_create(kSta, kVdevSta, 0, kStaMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = kAp1Mhz;
    (void)Cmd(build_vdev_start(kSta, s));
    // The station joins AP1 after its critical time on the channel (1.5 s
    // from the start, in which the scheduler keeps the radio there).
    sim::clock_advance_us(1600000);
    (void)Cmd(build_vdev_up(kSta, 1, kAp1));
    ASSERT_TRUE(vdev(kSta));
    ASSERT_NE(nullptr, r());
    Configure(kSta);
    ASSERT_EQ(WLAN_ROAM_HO_F_ENABLED, r()->ho_cfg.flags & WLAN_ROAM_HO_F_ENABLED);
    ASSERT_EQ(1u, r()->ho_initialised);
    (void)Notifications();
    roam_events_.clear();
  }
  // One command; the roam events it brought are kept.
  std::vector<Event> Cmd(const std::vector<uint8_t>& cmd) {
    std::vector<Event> ev = E2EWmi::Cmd(cmd);
    Keep(ev);
    return ev;
  }
  void Keep(const std::vector<Event>& ev) {
    for (const Event& e : ev) {
      std::string why;
      if (e.id == WMI_ROAM_SAE_START_EVENTID_HOST) {
        auto q = parse_roam_sae_start(e, &why);
        EXPECT_TRUE(q) << why;
        if (q) sae_starts_.push_back(*q);
      }
      if (e.id == WMI_ROAM_PMK_REQUEST_EVENTID_HOST) {
        auto q = parse_roam_pmk_request(e, &why);
        EXPECT_TRUE(q) << why;
        if (q) pmk_requests_.push_back(*q);
      }
    }
    for (const Event& e : ev)
      if (e.id == WMI_ROAM_EVENTID_HOST) {
        std::string why;
        auto re = parse_roam_event(e, &why);
        EXPECT_TRUE(re) << why;
        if (re) roam_events_.push_back(*re);
      }
  }
  // Host notifications of the roam event 0xb001 (reason 0): 1 started, 2 ended, 3 connected.
  std::vector<uint32_t> Notifications() {
    wmi->pump();
    Keep(wmi->take_events());
    std::vector<uint32_t> out;
    for (const RoamEvent& e : roam_events_)
      if (e.reason == 0) out.push_back(e.notif);
    return out;
  }
  std::vector<RoamEvent> roam_events_;
  std::vector<RoamCandidateRequest> sae_starts_, pmk_requests_;
  // The AP profile again with the host's authentication-mode code.
  void Profile(uint32_t auth_code) {
    RoamApProfile p;
    p.flags = 1u << 2;
    p.ssid = {'n', 'e', 't'};
    p.auth = auth_code;
    (void)Cmd(build_roam_ap_profile(kSta, p));
  }
  static std::array<uint8_t, 6> Arr(const uint8_t* a) {
    std::array<uint8_t, 6> x;
    std::memcpy(x.data(), a, 6);
    return x;
  }
  // The host's PMK for AP2 into the supplicant's cache (0x402e, add).
  void HostPmkForAp2() {
    PmkRecord rec;
    rec.pmk.assign(32, 0x11);
    rec.pmkid.assign(16, 0x22);
    rec.bssid = Arr(kAp2);
    (void)Cmd(build_pdev_update_pmk_cache(kSta, 0, {rec}));
    sim::clock_advance_us(2000);
  }
  static wlan_roam_vdev* r(uint32_t v = kSta) { return vdev(v)->roam_ctx; }
  // The host's roam configuration of vdev `v`.
  void Configure(uint32_t v) {
    // The host's roam configuration: offload on, thresholds, periods, the
    // RSSI change, the AP profile (management-frame protection), the
    // channel list and the scan mode with handoff offload.
    (void)Cmd(build_vdev_set_param(v, kCtrlParam, 1));
    (void)Cmd(build_roam_rssi_thresh(v, 20, 3));
    (void)Cmd(build_roam_scan_period(v, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(v, 5, 0));
    RoamApProfile p;
    p.flags = 1u << 2;
    p.ssid = {'n', 'e', 't'};
    (void)Cmd(build_roam_ap_profile(v, p));
    (void)Cmd(build_roam_chan_list(v, 3, 2, {kAp1Mhz, kAp2Mhz}));
    RoamScanMode m;
    m.mode = 4;
    m.ho = true;
    (void)Cmd(build_roam_scan_mode(v, m));
  }

  // AP2's beacon into the candidate cache and the candidate list.
  void GiveCandidate(uint32_t v = kSta, uint16_t mhz = kAp2Mhz) {
    Bytes f(24 + 12, 0);
    f[0] = 0x80;
    std::memset(&f[4], 0xff, 6);
    std::memcpy(&f[10], kAp2, 6);
    std::memcpy(&f[16], kAp2, 6);
    f[24 + 8] = 100;
    const uint8_t chan = (uint8_t)(mhz > 5000 ? (mhz - 5000) / 5 : (mhz - 2407) / 5);
    f.insert(f.end(), {0, 3, 'n', 'e', 't', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, chan});
    beacon_ = f;
    wlan_roam_scan_entry se = {};
    std::memcpy(se.bssid, kAp2, 6);
    se.frame = beacon_.data();
    se.frame_len = (uint32_t)beacon_.size();
    se.freq = mhz;
    se.rssi = 60;
    se.ssid_len = 3;
    std::memcpy(se.ssid, "net", 3);
    RunOn(WLAN_THREAD_RT, [&] {
      (void)_wlan_roam_cnd_cache_add(r(v), &se, 10);
      (void)_wlan_roam_save_candidate(r(v), &se, 0);
    });
    ASSERT_EQ(1u, r(v)->cnd_list.count);
    ASSERT_NE(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r(v)->cache, kAp2));
  }
  static uint32_t StartHandoff(uint32_t v = kSta) {
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_roam_ho_start(r(v), 0, 0, kTriggerLowRssi); });
    sim::clock_advance_us(2000);
    return rc;
  }
  // The management frames of `subtype` the device sent to AP2.
  static std::vector<ieee80211::Frame> Sent(uint8_t subtype) { return roam_air::FramesTo(kAp2, subtype); }
  // The channels the device's management frames of `subtype` to AP2 went out on.
  static std::vector<uint32_t> SentOn(uint8_t subtype) {
    std::vector<uint32_t> out;
    for (const roam_air::SentMgmt& m : roam_air::SentMgmtTo(kAp2, subtype)) out.push_back(m.mhz);
    return out;
  }
  // AP2's answers: on the modelled air (the capture records them) and, as
  // the offload manager's client 15 gets them, to the connection engine on
  // AP2's channel.
  static void Deliver(Bytes f) { roam_air::Deliver(std::move(f), kAp2Mhz); }
  static host::air::Addr A(const uint8_t* a) { return roam_air::Addr(a); }
  static void AnswerAuth(uint16_t status) { Deliver(host::air::auth_response(A(kStaMac), A(kAp2), status)); }
  static void AnswerReassoc(uint16_t status, const Bytes& ies = {}) {
    Bytes all = {1, 2, 0x82, 0x84};
    all.insert(all.end(), ies.begin(), ies.end());
    Deliver(host::air::assoc_response(A(kStaMac), A(kAp2), true, status, 5, all));
  }
  static Bytes Comeback(uint32_t ms) { return host::air::timeout_interval(3, ms); }
  static void ExpectAddressed(const ieee80211::Frame& f) {
    EXPECT_EQ(0, std::memcmp(f.addrs[1].data(), kStaMac, 6));
    EXPECT_EQ(0, std::memcmp(f.addrs[2].data(), kAp2, 6));
  }

  // The payloads of diag event `id` so far.
  static std::vector<Bytes> DiagEvents(uint32_t id) {
    std::vector<Bytes> out;
    for (const auto& e : sim::diag_events())
      if (e.id == id) out.push_back(e.payload);
    return out;
  }
  // AP2's RSSI as the candidate saved it (60 dB above -96 dBm) in dBm, as a byte.
  static constexpr uint8_t kAp2Dbm = (uint8_t)-36;
  // The host connected the station: no firmware session, no home channel (255).
  static constexpr uint8_t kHomeChan = 255, kAp2Chan = 6;

  // A peer row as the test reads it.
  struct PeerRow {
    const wlan_peer* row;
    uint16_t index;
    uint8_t type, mac_id;
    const wlan_vdev* owner;
  };
  // The device's peer rows in use (live or in teardown), and those of `mac`.
  static uint32_t PeerRows() {
    uint32_t n = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      for (uint32_t i = 0; i < wlan_peer_table_rows(g_wlan_dev); ++i) {
        const wlan_peer* p = wlan_peer_table_row(g_wlan_dev, i);
        static const uint8_t zero[6] = {};
        if (std::memcmp(p->mac_addr, zero, 6) != 0) ++n;
      }
    });
    return n;
  }
  static std::vector<PeerRow> PeersOf(const uint8_t* mac) {
    std::vector<PeerRow> out;
    RunOn(WLAN_THREAD_RT, [&] {
      for (uint32_t i = 0; i < wlan_peer_table_rows(g_wlan_dev); ++i) {
        const wlan_peer* p = wlan_peer_table_row(g_wlan_dev, i);
        if (std::memcmp(p->mac_addr, mac, 6) == 0) out.push_back({p, p->row_index, p->type, p->mac_id, p->vdev});
      }
    });
    return out;
  }
  // The lower MAC's peers of the station vdev.
  static uint32_t LowerPeers() {
    uint32_t n = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      for (const wal_peer* p = vdev(kSta)->wal->peer_head; p; p = wal_peer_list_load(&p->next)) ++n;
    });
    return n;
  }
  // The MACs whose air carried the device's authentication frames to AP2.
  static std::vector<uint32_t> AuthMacs() {
    std::vector<uint32_t> out;
    for (uint32_t mac = 0; mac < 2; ++mac)
      for (const auto& pp : sched::ppdus(mac))
        for (const auto& m : pp.mpdus) {
          const auto f = ieee80211::decode(m.frame);
          if (f && f->type == ieee80211::Type::Mgmt && f->subtype == 0xb && f->addrs.size() >= 3 &&
              std::memcmp(f->addrs[0].data(), kAp2, 6) == 0)
            out.push_back(mac);
        }
    return out;
  }
  // AP2 accepts both exchanges and the connection engine's set-up of the
  // new session (peer, vdev start, peer assoc, vdev up) runs to its end.
  static void ConnectToAp2() {
    sim::diag_clear();
    AnswerAuth(0);
    AnswerReassoc(0);
    for (int i = 0; i < 100 && !sim::diag_contains("ROAM_HO_CONNECTED vdev"); ++i) sim::clock_advance_us(1000);
  }

  Bytes beacon_;
};

TEST_F(RoamHandoff, StationIsHandedToAp2) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_EQ(1u, wlan_roam_is_active_vdev(vdev(kSta)));
  const auto auth = Sent(0xb);
  ASSERT_EQ(1u, auth.size());
  ExpectAddressed(auth[0]);
  EXPECT_EQ(0u, auth[0].auth_alg.value_or(99));
  EXPECT_EQ(1u, auth[0].auth_seq.value_or(99));
  EXPECT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  AnswerAuth(0);
  const auto re = Sent(0x2);
  ASSERT_EQ(1u, re.size());
  ExpectAddressed(re[0]);
  AnswerReassoc(0);
  EXPECT_GE(r()->ho.state, ROAM_HO_CONNECTED);
  EXPECT_EQ((std::vector<uint32_t>{1, 3}), Notifications());
  // The MAC was on AP2's channel for both exchanges.
  EXPECT_EQ(std::vector<uint32_t>{kAp2Mhz}, SentOn(0xb));
  EXPECT_EQ(std::vector<uint32_t>{kAp2Mhz}, SentOn(0x2));
}

// Before the channel changes the old AP's queues are drained (one look:
// without a BSS peer both counts read -1 and nothing is left to drain),
// then the vdev is paused; a lost AP (beacon miss, reason 2) is not
// drained. The pause is held until the handoff ends and is given back when
// the only candidate refuses; that candidate is sent a deauthentication.
class RoamHandoffPause : public RoamHandoff, public ::testing::WithParamInterface<uint32_t> {};
TEST_P(RoamHandoffPause, VdevPausedBeforeTheChannelChange) {
  const uint32_t reason = GetParam();
  sim::diag_clear();
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(0u, vdev(kSta)->pause_bitmap);
  uint32_t rc = 99;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_roam_ho_start(r(), 0, 0, reason); });
  sim::clock_advance_us(2000);
  ASSERT_EQ(1u, rc);
  EXPECT_EQ(reason != 2, sim::diag_contains("ROAM_HO_DELAY_PAUSE vdev_is_paused 0 qdepth -1/-1/2147483647"));
  ASSERT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  EXPECT_NE(0u, vdev(kSta)->pause_bitmap) << "paused for the handoff";
  EXPECT_EQ(1u, Sent(0xb).size());
  AnswerAuth(1);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  // The handoff's pause (module 5) is given back; the channel manager's own
  // pause follows the MAC's channel, which no home request of this station
  // (never brought up by the host) calls back.
  EXPECT_TRUE(sim::diag_contains("vdev 0 unpause: module 5")) << "the pause is given back";
  EXPECT_EQ(0u, r()->ho.vdev_paused);
  // The refusing candidate is sent a deauthentication (the connection
  // engine is asked; the host never brought this station up on AP1, so the
  // engine refuses to send it).
  EXPECT_TRUE(sim::diag_contains("MLME_SEND_DEAUTH"));
}
INSTANTIATE_TEST_SUITE_P(Trigger, RoamHandoffPause, ::testing::Values(kTriggerLowRssi, 2u));

// After the connection: the engine's status 0 (authenticated) keeps the
// channel 50 ms more and then gives the module back; the host's
// synchronisation (status 3, then 4 from its 0xb008) runs SYNC and
// POST_SYNC back to INIT. Statuses from the host while no handoff runs
// change nothing.
TEST_F(RoamHandoff, AuthenticatedThenHostSynchronisation) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  AnswerAuth(0);
  AnswerReassoc(0);
  ASSERT_EQ(ROAM_HO_CONNECTED, r()->ho.state);
  auto status = [](uint32_t s) {
    RunOn(WLAN_THREAD_RT, [s] { wlan_roam_ho_update_status(r(), s); });
    sim::clock_advance_us(1000);
  };
  status(0);
  EXPECT_EQ(ROAM_HO_AUTHENTICATED, r()->ho.state);
  EXPECT_EQ(1u, wlan_roam_is_active_vdev(vdev(kSta)));
  sim::clock_advance_us(45000);
  EXPECT_EQ(1u, wlan_roam_is_active_vdev(vdev(kSta))) << "the channel is held 50 ms";
  sim::clock_advance_us(10000);
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
  EXPECT_EQ(ROAM_HO_AUTHENTICATED, r()->ho.state);
  status(3);
  EXPECT_EQ(ROAM_HO_SYNC, r()->ho.state);
  (void)Cmd(build_roam_synch_complete(kSta));
  sim::clock_advance_us(1000);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state) << "POST_SYNC ends at once without a channel";
  // Diag event 2761: home MAC + 1, vdev, home channel, current RSSI (dBm),
  // candidate MAC + 1, vdev, candidate channel, candidate RSSI (dBm),
  // trigger reason, 0, candidate BSSID.
  const auto synced = DiagEvents(2761);
  ASSERT_EQ(1u, synced.size());
  ASSERT_EQ(16u, synced[0].size());
  const uint8_t mac1 = (uint8_t)(vdev(kSta)->mac_id + 1);
  EXPECT_EQ((Bytes{mac1, kSta, kHomeChan}), Bytes(synced[0].begin(), synced[0].begin() + 3));
  EXPECT_EQ((Bytes{mac1, kSta, kAp2Chan, kAp2Dbm, kTriggerLowRssi, 0}), Bytes(synced[0].begin() + 4, synced[0].begin() + 10));
  EXPECT_EQ(Bytes(kAp2, kAp2 + 6), Bytes(synced[0].begin() + 10, synced[0].end()));
  const auto before = Notifications();
  status(7);
  status(5);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(before, Notifications());
}

// Status 34 (rejected for its RSSI): AP2 goes on the rejected list for
// (retry delay) seconds with expected RSSI = candidate RSSI minus the drop
// (AP2 seen at 60 dB above -96 dBm, i.e. -36 dBm; -36 - 5 = -41 dBm); the
// candidate fails. The MLME's status block
// is handed to the machine as the reassociation completion gives it.
TEST_F(RoamHandoff, RejectedForItsRssi) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  AnswerAuth(0);
  ASSERT_EQ(ROAM_HO_REASSOCIATING, r()->ho.state);
  RunOn(WLAN_THREAD_RT, [] {
    const wlan_roam_ho_status_blk b = {34, 5, 3, nullptr};
    wlan_roam_ho_dispatch(r(), ROAM_HO_EV_MGMT_RX, &b);
  });
  sim::clock_advance_us(2000);
  ASSERT_EQ(1u, r()->rejected_valid);
  const wlan_roam_rejected_ap& a = r()->rejected[0];
  EXPECT_EQ(0, std::memcmp(a.bssid, kAp2, 6));
  EXPECT_EQ(3000u, a.delay_ms);
  EXPECT_EQ(41, a.rssi) << "-41 dBm";
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  // Diag event 2762: home MAC + 1, vdev, home channel, current RSSI as
  // stored, trigger reason, candidate channel, candidate RSSI (dBm),
  // handoff error (7, reassociation refused), candidate BSSID.
  const auto ended = DiagEvents(2762);
  ASSERT_EQ(1u, ended.size());
  ASSERT_EQ(14u, ended[0].size());
  EXPECT_EQ((Bytes{(uint8_t)(vdev(kSta)->mac_id + 1), kSta, kHomeChan}), Bytes(ended[0].begin(), ended[0].begin() + 3));
  EXPECT_EQ((Bytes{kTriggerLowRssi, kAp2Chan, kAp2Dbm, 7}), Bytes(ended[0].begin() + 4, ended[0].begin() + 8));
  EXPECT_EQ(Bytes(kAp2, kAp2 + 6), Bytes(ended[0].begin() + 8, ended[0].end()));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
}

// Status 30 with a comeback time: up to 1500 ms the handoff restarts after
// it (once per candidate); above, the candidate just fails.
class RoamComeback : public RoamHandoff, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RoamComeback, RestartsOnceWithinItsLimit) {
  const uint32_t ms = GetParam();
  const bool restarts = ms <= 1500;
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  AnswerAuth(0);
  AnswerReassoc(30, Comeback(ms));
  sim::clock_advance_us((ms - 10) * 1000ull);
  EXPECT_EQ(1u, Sent(0xb).size()) << "nothing before the comeback time";
  sim::clock_advance_us(20000);
  if (!restarts) {
    EXPECT_EQ(1u, Sent(0xb).size());
    EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
    EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
    return;
  }
  ASSERT_EQ(2u, Sent(0xb).size()) << "a second authentication after the comeback time";
  AnswerAuth(0);
  AnswerReassoc(30, Comeback(ms));
  sim::clock_advance_us((ms + 100) * 1000ull);
  EXPECT_EQ(2u, Sent(0xb).size()) << "the restart is used once";
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2}), Notifications());
}
INSTANTIATE_TEST_SUITE_P(ComebackTimes, RoamComeback, ::testing::Values(1500u, 1501u));

// A silent AP2: the engine's retries end with status 0xFFFE, the handoff
// error is 17, AP2 leaves the cache, and the station stays on AP1.
TEST_F(RoamHandoff, SilentApLeavesTheCache) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  sim::diag_set_level(MSG_LEGACY_LOW);
  ASSERT_EQ(1u, StartHandoff());
  for (int i = 0; i < 100 && r()->ho.state != ROAM_HO_INIT; ++i) sim::clock_advance_us(100000);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_GE(Sent(0xb).size(), 1u);
  EXPECT_TRUE(Sent(0x2).empty());
  EXPECT_TRUE(sim::diag_contains("ROAM_HO_INIT last ho_error=17"));
  EXPECT_EQ(nullptr, _wlan_roam_cnd_cache_get_entry_bssid(&r()->cache, kAp2));
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
}

// Refusals: no candidates, a disabled trigger, a second start on the vdev
// that holds the handoff.
TEST_F(RoamHandoff, StartRefusals) {
  EXPECT_EQ(0u, StartHandoff()) << "an empty candidate list";
  EXPECT_TRUE(Notifications().empty());
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_set_trigger_mask(r(), kTriggerLowRssi, 0, 0); });
  EXPECT_EQ(0u, StartHandoff()) << "the trigger is disabled";
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_set_trigger_mask(r(), kTriggerLowRssi, 0, 1); });
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_EQ(0u, StartHandoff()) << "already roaming on this vdev";
}

// A start on a second station while the first one holds the handoff is
// postponed in 10 ms steps, each counted, until the first one is done.
TEST_F(RoamHandoff, SecondVdevWaitsForTheFirst) {
  const uint8_t sta2[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x03};
  (void)Cmd(build_vdev_create(1, kVdevSta, 0, sta2));
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = kAp1Mhz;
  (void)Cmd(build_vdev_start(1, s));
  sim::clock_advance_us(1600000);  // past the second station's critical time
  ASSERT_NE(nullptr, r(1));
  ASSERT_NO_FATAL_FAILURE(Configure(1));
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_NO_FATAL_FAILURE(GiveCandidate(1));
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_EQ(1u, StartHandoff(1)) << "postponed, not refused";
  EXPECT_EQ(ROAM_HO_INIT, r(1)->ho.state);
  const uint32_t before = r(1)->ho.start_retries;
  EXPECT_GE(before, 1u);
  sim::clock_advance_us(30000);
  EXPECT_EQ(before + 3, r(1)->ho.start_retries);
  EXPECT_EQ(ROAM_HO_INIT, r(1)->ho.state);
  // The first one fails (AP2 refuses): the second one starts at its next
  // step (its retries go back to 0) and tries its candidate, which does not
  // answer: after its five attempts of 200 ms each it is marked as tried.
  AnswerAuth(1);
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
  sim::clock_advance_us(12000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, r(1)->ho.start_retries);
  EXPECT_NE(ROAM_HO_INIT, r(1)->ho.state) << "its handoff runs";
  for (uint32_t ms = 0; ms < 1200 && !(r(1)->cnd_list.c[0].flags & WLAN_ROAM_CND_F_TRIED); ms += 10) {
    sim::clock_advance_us(10000);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_NE(0, r(1)->cnd_list.c[0].flags & WLAN_ROAM_CND_F_TRIED);
}

// A configured pre-authentication delay (30 ms) holds the authentication
// after the channel is there; a roam for a lost AP (beacon miss, reason 2)
// does not wait.
TEST_F(RoamHandoff, PreauthenticationDelay) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_module_get()->ho.preauth_delay_ms = 30; });
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_TRUE(Sent(0xb).empty()) << "waits 30 ms";
  EXPECT_EQ(ROAM_HO_WAITING_CH, r()->ho.state);
  sim::clock_advance_us(30000);
  EXPECT_EQ(1u, Sent(0xb).size());
  EXPECT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  AnswerAuth(1);  // refused: the handoff ends
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_clear_candidates(&r()->cnd_list); });  // AP2 untried again
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_roam_ho_start(r(), 0, 0, 2); });
  sim::clock_advance_us(2000);
  ASSERT_EQ(1u, rc);
  EXPECT_EQ(2u, Sent(0xb).size()) << "no delay for a beacon miss";
}

// The host stops the station while it hands off: the handoff ends as a
// disconnect the host ordered (notification 2, no failure report), the
// scan-channel list is reset for the host (0xb00a reason 0) and the
// handoff is no longer set up.
TEST_F(RoamHandoff, HostStopEndsTheHandoff) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  ASSERT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  const auto ev = Cmd(build_vdev_stop(kSta));
  sim::clock_advance_us(2000);
  std::vector<RoamScanChannelList> lists;
  for (const Event& e : ev)
    if (auto l = parse_roam_scan_channel_list(e)) lists.push_back(*l);
  // One from the stop, one from the lost connection of the handoff.
  ASSERT_EQ(2u, lists.size());
  for (const RoamScanChannelList& l : lists) {
    EXPECT_EQ(0u, l.reason);
    EXPECT_EQ(kSta, l.vdev);
  }
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
  for (const RoamEvent& e : roam_events_) EXPECT_NE(5u, e.reason) << "not a lost connection the host must hear of";
  EXPECT_EQ(0u, r()->ho_initialised);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
}

constexpr uint32_t kAuthSae = 27, kAuthWpa2Psk = 4;  // the host's authentication-mode codes

// SAE without a cached PMK: the host is asked to authenticate (0xb007 with
// AP2's BSSID), no open authentication goes to AP2; a result for another
// BSSID changes nothing; the host's success goes straight to the
// reassociation with AP2.
TEST_F(RoamHandoff, SaeWithoutACachedPmkAuthenticatesThroughTheHost) {
  Profile(kAuthSae);
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_EQ(ROAM_HO_SAE_PREAUTHENTICATING, r()->ho.state);
  (void)Notifications();
  ASSERT_EQ(1u, sae_starts_.size());
  EXPECT_EQ(kSta, sae_starts_[0].vdev);
  EXPECT_EQ(Arr(kAp2), sae_starts_[0].bssid);
  EXPECT_TRUE(pmk_requests_.empty());
  EXPECT_TRUE(Sent(0xb).empty()) << "no open authentication";
  // The host's SAE frames to AP2 go out on AP2's channel; others keep theirs.
  RunOn(WLAN_THREAD_RT, [] {
    uint32_t mhz = 0;
    EXPECT_EQ(1u, wlan_roam_ho_sae_tx_channel(kSta, kAp2, &mhz));
    EXPECT_EQ(kAp2Mhz, mhz);
    mhz = 0;
    EXPECT_EQ(0u, wlan_roam_ho_sae_tx_channel(kSta, kAp1, &mhz));
    EXPECT_EQ(0u, wlan_roam_ho_sae_tx_channel(7, kAp2, &mhz));
    EXPECT_EQ(0u, mhz);
  });
  (void)Cmd(build_roam_preauth_status(kSta, 0, Arr(kAp1)));
  sim::clock_advance_us(2000);
  EXPECT_EQ(ROAM_HO_SAE_PREAUTHENTICATING, r()->ho.state) << "a result for another BSSID";
  EXPECT_TRUE(PeersOf(kAp2).empty()) << "no peer of AP2 while the host authenticates";
  (void)Cmd(build_roam_preauth_status(kSta, 0, Arr(kAp2)));
  sim::clock_advance_us(2000);
  const auto re = Sent(0x2);
  ASSERT_EQ(1u, re.size());
  ExpectAddressed(re[0]);
  const auto temp = PeersOf(kAp2);
  ASSERT_EQ(1u, temp.size());
  EXPECT_EQ(128u, temp[0].type) << "AP2's temporary peer for the reassociation";
  AnswerReassoc(0);
  EXPECT_GE(r()->ho.state, ROAM_HO_CONNECTED);
}

// SAE with AP2's PMK cached: open authentication, then a reassociation
// refused with status 53 (invalid PMKID): the PMK leaves the cache and AP2
// is tried again, now through the host's SAE (0xb007).
TEST_F(RoamHandoff, InvalidPmkidDropsThePmkAndTriesAgain) {
  Profile(kAuthSae);
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->mlme->cfg.flags |= WLAN_MLME_CFG_SAE; });  // an SAE connection
  HostPmkForAp2();
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  ASSERT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state) << "the PMK is cached";
  AnswerAuth(0);
  ASSERT_EQ(ROAM_HO_REASSOCIATING, r()->ho.state);
  AnswerReassoc(53);
  sim::clock_advance_us(2000);
  EXPECT_EQ(0, r()->cnd_list.c[0].flags & WLAN_ROAM_CND_F_TRIED) << "AP2 stays untried";
  EXPECT_EQ(ROAM_HO_SAE_PREAUTHENTICATING, r()->ho.state) << "again, without the PMK";
  (void)Notifications();
  ASSERT_EQ(1u, sae_starts_.size());
  EXPECT_EQ(Arr(kAp2), sae_starts_[0].bssid);
}

// The host's SAE failure (error 29) or its silence for 1000 ms (error 28)
// ends the whole handoff: notification 2, no reassociation.
class RoamSaeFails : public RoamHandoff, public ::testing::WithParamInterface<int> {};
TEST_P(RoamSaeFails, EndsTheHandoff) {
  const int status = GetParam();  // -1: the host never answers
  Profile(kAuthSae);
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  sim::diag_set_level(MSG_LEGACY_LOW);
  ASSERT_EQ(1u, StartHandoff());
  if (status < 0) {
    sim::clock_advance_us(995000);
    EXPECT_EQ(ROAM_HO_SAE_PREAUTHENTICATING, r()->ho.state) << "waits 1000 ms";
    sim::clock_advance_us(10000);
  } else {
    (void)Cmd(build_roam_preauth_status(kSta, (uint32_t)status, Arr(kAp2)));
    sim::clock_advance_us(2000);
  }
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_TRUE(sim::diag_contains(status < 0 ? "ROAM_HO_INIT last ho_error=28" : "ROAM_HO_INIT last ho_error=29"));
  EXPECT_TRUE(Sent(0x2).empty());
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
}
INSTANTIATE_TEST_SUITE_P(HostAnswers, RoamSaeFails, ::testing::Values(1, -1));

// A PSK profile on a connection that takes its PMKs from the cache: without
// AP2's PMK the host is asked (0xb008 with AP2's BSSID) and the handoff
// waits; the host's PMK-cache entry lets it go on at once. Without an
// answer it goes on after 3000 ms. With the PMK cached before, nobody is asked.
enum PmkCase { kPmkAnswered, kPmkSilent, kPmkCachedBefore };
class RoamPmk : public RoamHandoff, public ::testing::WithParamInterface<PmkCase> {};
TEST_P(RoamPmk, RequestWaitsForTheHost) {
  const PmkCase c = GetParam();
  Profile(kAuthWpa2Psk);
  RunOn(WLAN_THREAD_RT, [] { vdev(kSta)->mlme->cfg.flags |= WLAN_MLME_CFG_PMK; });
  if (c == kPmkCachedBefore) HostPmkForAp2();
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  (void)Notifications();
  if (c == kPmkCachedBefore) {
    EXPECT_TRUE(pmk_requests_.empty());
  } else {
    ASSERT_EQ(1u, pmk_requests_.size());
    EXPECT_EQ(kSta, pmk_requests_[0].vdev);
    EXPECT_EQ(Arr(kAp2), pmk_requests_[0].bssid);
    EXPECT_EQ(ROAM_HO_WAITING_CH, r()->ho.state);
    EXPECT_TRUE(Sent(0xb).empty());
    if (c == kPmkAnswered) {
      HostPmkForAp2();
    } else {
      sim::clock_advance_us(2990000);
      EXPECT_TRUE(Sent(0xb).empty()) << "waits 3000 ms";
      sim::clock_advance_us(12000);
    }
  }
  const auto auth = Sent(0xb);
  ASSERT_EQ(1u, auth.size());
  ExpectAddressed(auth[0]);
  EXPECT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
}
INSTANTIATE_TEST_SUITE_P(HostPmk, RoamPmk, ::testing::Values(kPmkAnswered, kPmkSilent, kPmkCachedBefore));

// The handoff holds the station's MAC awake (arbiter requester 5) from its
// start to its end.
TEST_F(RoamHandoff, HoldsTheMacAwakeWhileItRuns) {
  auto holds5 = [] {
    uint32_t w[4] = {};
    wlan_pm_arbiter_debug(vdev(kSta)->mac_id, w);
    return (w[0] >> 5) & 1;
  };
  EXPECT_EQ(0u, holds5());
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_EQ(1u, holds5());
  AnswerAuth(1);
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(0u, holds5());
}

// The HTT hold: while the station hands off, the lower MAC's messages about
// the new AP's peer wait for the host's synchronisation.
class RoamHtt : public RoamHandoff {
 public:
  host::wmi::BringupOptions Options() override {
    host::wmi::BringupOptions opt;
    opt.services = {{0x300, 4, 0x8}};  // HTT
    return opt;
  }
  void SetUp() override {
    RoamHandoff::SetUp();
    if (HasFatalFailure()) return;
    htt_ep_ = wmi->endpoint_of(0x300);
    ASSERT_NE(0xff, htt_ep_);
    (void)Host();
  }
  // The hold conditions the station's hold record has reported to the handoff (bit per condition).
  static uint32_t Reported() {
    const wlan_roam_htt_vdev* h = wlan_roam_htt_find(wlan_roam_module_get()->htt, kSta);
    return h ? h->reported : 0;
  }
  // The HTT messages the host got since the last look.
  std::vector<Bytes> Host() {
    sim::clock_advance_us(1000);
    wmi->pump();
    std::vector<Bytes> out;
    while (auto m = wmi->htc().take(htt_ep_)) out.push_back(m->payload);
    return out;
  }
  static std::vector<uint8_t> Types(const std::vector<Bytes>& ms) {
    std::vector<uint8_t> t;
    for (const Bytes& m : ms) t.push_back(m.empty() ? 0xff : m[0]);
    return t;
  }
  // A message from the lower MAC, as it sends one.
  static void Lower(const Bytes& m) {
    RunOn(WLAN_THREAD_RT, [&] {
      uint8_t* b = htt_tgt_hif_svc_msg_alloc(HTT_T2H_RESERVE + (uint32_t)m.size(), 0);
      ASSERT_NE(nullptr, b);
      std::memcpy(htt_tgt_blk_msg(b), m.data(), m.size());
      htt_tgt_hif_svc_msg_to_host(b, htt_tgt_blk_msg(b), (uint32_t)m.size(), 0);
    });
  }
  static void Map(uint16_t peer, const uint8_t* mac) {
    RunOn(WLAN_THREAD_RT, [&] { htt_tgt_rx_event_peer_id_add(peer, kSta, mac); });
  }
  static void Unmap(uint16_t peer) {
    RunOn(WLAN_THREAD_RT, [&] { htt_tgt_rx_event_peer_id_del(peer, kSta); });
  }
  // Block-ack (type 6: peer in bits 20-31, TID in 16-19), a fragment
  // indication (type 10: peer at byte 2) and type 5, which is never held.
  static Bytes Addba(uint16_t peer, uint8_t tid) {
    const uint32_t w = 6u | (uint32_t)tid << 16 | (uint32_t)peer << 20;
    return {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)(w >> 16), (uint8_t)(w >> 24), 0, 0, 0, 0};
  }
  static Bytes Frag(uint16_t peer, uint8_t flags = 0) {
    return {10, 0, (uint8_t)peer, (uint8_t)(peer >> 8), 1, flags, 0, 0, 0xde, 0xad};
  }
  static std::optional<uint16_t> MapPeer(const Bytes& m) {
    auto p = htt_host::parse_peer_map(m);
    return p ? std::optional<uint16_t>(p->peer_id) : std::nullopt;
  }
  uint8_t htt_ep_ = 0xff;
};

const uint8_t kOther[6] = {0x02, 0xa3, 0x00, 0x00, 0x00, 0x03};

// Held from the start to the host's synchronisation: AP2's peer map, its
// block-ack message and its received fragment reach the host only after
// 0xb008, in the order map, block-ack, data; a map and unmap of another
// peer during the handoff cancel each other; type 5 and a fragment with
// both pass bits set go up at once. The first data match tells the
// handoff (condition 3), once.
TEST_F(RoamHtt, HeldUntilTheHostSynchronisesThenReleasedInOrder) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  sim::clock_advance_us(1000);
  Map(7, kAp2);
  Lower(Addba(7, 3));
  Lower({5, 0, 0, 0, 1, 2, 3, 4});
  Map(9, kOther);
  Unmap(9);
  Lower(Frag(7));
  Lower(Frag(7, 0xc0));
  Lower(Frag(7));
  auto up = Host();
  EXPECT_EQ((std::vector<uint8_t>{5, 10}), Types(up));
  ASSERT_EQ(2u, up.size());
  EXPECT_EQ(0xc0, up[1][5]) << "the fragment with both pass bits";
  EXPECT_EQ(1u << 3, Reported()) << "a data message of the new peer, reported once";

  AnswerAuth(0);
  AnswerReassoc(0);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
  sim::clock_advance_us(60000);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 3); });
  sim::clock_advance_us(1000);
  EXPECT_TRUE(Host().empty()) << "held until the host's synchronisation";
  ASSERT_EQ(ROAM_HO_SYNC, r()->ho.state);
  EXPECT_EQ(0u, r()->ho.flags & ROAM_HO_F_SYNC_PAUSED);
  // More than four data messages of the new peer while the host has not
  // taken over: the handoff pauses the vdev until the synchronisation.
  Lower(Frag(7));
  Lower(Frag(7));
  EXPECT_TRUE(Host().empty());
  EXPECT_EQ(1u << 3 | 1u << 2, Reported());
  EXPECT_NE(0u, r()->ho.flags & ROAM_HO_F_SYNC_PAUSED);
  EXPECT_NE(0u, vdev(kSta)->pause_bitmap) << "paused for the handoff";
  (void)Cmd(build_roam_synch_complete(kSta));
  up = Host();
  EXPECT_EQ(0u, r()->ho.flags & ROAM_HO_F_SYNC_PAUSED);
  // (The MAC that serves AP2's channel keeps the channel manager's own
  // pause of the vdev, whose channel the host has not moved yet.)
  EXPECT_EQ(0u, r()->ho.vdev_paused) << "the synchronisation lets the vdev go";
  // AP2's peer was made in the lower MAC for the authentication (before
  // the map of peer 7 above): its map and the vdev's flow-pool map were
  // held too. Maps, then flow maps, then block-ack, then data.
  ASSERT_EQ((std::vector<uint8_t>{3, 3, 24, 6, 10, 10, 10, 10}), Types(up));
  EXPECT_EQ(7, MapPeer(up[1]).value_or(0));
  auto lower_map = htt_host::parse_peer_map(up[0]);
  ASSERT_TRUE(lower_map);
  EXPECT_EQ(0, std::memcmp(kAp2, lower_map->mac, 6));
  EXPECT_EQ(kSta, lower_map->vdev_id);
  EXPECT_EQ(Addba(7, 3), up[3]);
  EXPECT_EQ(Frag(7), up[4]);
  EXPECT_EQ(Frag(7), up[5]);
  // The hold is over: a new map goes up at once.
  Map(11, kOther);
  up = Host();
  ASSERT_EQ(1u, up.size());
  EXPECT_EQ(11, MapPeer(up[0]).value_or(0));
}

// AP2's peer, made once for the authentication and taken over by the new
// session, reaches the host as one peer map (held until the host's
// synchronisation), not two.
TEST_F(RoamHtt, CandidatePeerIsMappedOnce) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  std::vector<Bytes> up = Host();
  AnswerAuth(0);
  AnswerReassoc(0);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
  sim::clock_advance_us(60000);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 3); });
  sim::clock_advance_us(1000);
  ASSERT_EQ(ROAM_HO_SYNC, r()->ho.state);
  (void)Cmd(build_roam_synch_complete(kSta));
  for (Bytes& m : Host()) up.push_back(std::move(m));
  uint32_t maps = 0, unmaps = 0;
  for (const Bytes& m : up)
    if (auto p = htt_host::parse_peer_map(m)) {
      if (p->map && std::memcmp(p->mac, kAp2, 6) == 0) ++maps;
      if (!p->map) ++unmaps;
    }
  EXPECT_EQ(1u, maps) << "AP2's peer maps";
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(0u, unmaps);
}

// A failed handoff: the held data goes up, the block-ack message of the
// peer that never came is dropped, and AP2's peer map waits for its unmap,
// which is absorbed with it; after that the hold is gone.
TEST_F(RoamHtt, AfterAFailedHandoffTheMapWaitsForItsUnmap) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  sim::clock_advance_us(1000);
  Map(7, kAp2);
  Lower(Addba(7, 1));
  Lower(Frag(7));
  EXPECT_TRUE(Host().empty());
  AnswerAuth(1);  // AP2 refuses: the handoff ends
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  auto up = Host();
  ASSERT_EQ((std::vector<uint8_t>{10}), Types(up));
  Map(12, kOther);  // a new map passes: only unmaps are looked at now
  EXPECT_EQ((std::vector<uint8_t>{3}), Types(Host()));
  Unmap(12);
  EXPECT_EQ((std::vector<uint8_t>{4}), Types(Host())) << "no held map of peer 12";
  Unmap(7);
  EXPECT_TRUE(Host().empty()) << "the unmap of the held map is absorbed";
  EXPECT_EQ(nullptr, wlan_roam_htt_find(wlan_roam_module_get()->htt, kSta));
  Unmap(7);
  EXPECT_EQ((std::vector<uint8_t>{4}), Types(Host()));
}

// Messages the hold cannot keep whole go up at once: a block-ack message
// longer than a held copy (32 bytes), a flow-pool map shorter than its
// three identifying words, a data message shorter than its peer field;
// a short peer map of this vdev is kept (its copy is all it sent).
TEST_F(RoamHtt, MessagesItCannotKeepWholePass) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  sim::clock_advance_us(1000);
  Map(7, kAp2);
  Bytes long_addba = Addba(7, 2);
  long_addba.resize(40, 0x77);
  Lower(long_addba);
  Lower({24, 1, 0, 0, 9, 9, 9, 9});  // flow map without its words 2 and 3
  Lower({10, 0, 7});                 // three bytes
  Lower({3, (uint8_t)kSta, 8, 0});   // a peer map of four bytes
  const auto up = Host();
  ASSERT_EQ((std::vector<uint8_t>{6, 24, 10}), Types(up));
  EXPECT_EQ(40u, up[0].size());
  EXPECT_EQ(3u, up[2].size());
}

// A vdev that roamed but whose host never synchronised still holds data
// when its next handoff starts: the data goes up then (the held control
// messages of the old handoff are dropped) and the new hold begins.
TEST_F(RoamHtt, NextHandoffReleasesDataTheHostNeverTook) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  sim::clock_advance_us(1000);
  Map(7, kAp2);
  Lower(Frag(7));
  AnswerAuth(0);
  AnswerReassoc(0);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
  sim::clock_advance_us(60000);  // the channel goes back: the handoff ends, roamed
  (void)Host();
  ASSERT_EQ(ROAM_HO_AUTHENTICATED, r()->ho.state);
  RunOn(WLAN_THREAD_RT, [] {
    uint8_t rec[8] = {16, 0, 0, 0, (uint8_t)kSta, 0, 0, 0};
    (void)_wlan_roam_htt_roam_evt_handler(wlan_roam_module_get()->htt, rec);
  });
  const auto up = Host();
  ASSERT_EQ((std::vector<uint8_t>{10}), Types(up));
  EXPECT_EQ(Frag(7), up[0]);
  Map(8, kOther);
  EXPECT_TRUE(Host().empty()) << "held again";
}

// The heap of held data: a message larger than what is left passes and
// reports condition 1 once; the smaller ones before it stay held.
TEST_F(RoamHtt, DataBeyondTheHeapPassesAndReportsOnce) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  sim::clock_advance_us(1000);
  Map(7, kAp2);
  Bytes big = Frag(7);
  big.resize(1500, 0x5a);
  for (int i = 0; i < 2; ++i) Lower(big);  // 2 x 1516 of 4096
  EXPECT_TRUE(Host().empty());
  Lower(big);
  Lower(big);
  EXPECT_EQ((std::vector<uint8_t>{10, 10}), Types(Host()));
  // Condition 3 came first (the first match), then 1 (heap exhausted) once.
  EXPECT_EQ(1u << 3 | 1u << 1, Reported());
}


// The candidate's channel comes from the off-channel scheduler: a second
// grant of the channel while the handoff holds it changes nothing; the
// request's end (stopped, 2, or its 4200 ms lifetime over, 4) gives the
// candidate up with the error of the step it ended in (5 authenticating, 8
// reassociating).
struct ChannelEndCase {
  uint32_t event;
  bool reassociating;
  uint32_t ho_error;
};
class RoamChannelEnd : public RoamHandoff, public ::testing::WithParamInterface<ChannelEndCase> {};
TEST_P(RoamChannelEnd, EndsTheCandidateWithTheStepsError) {
  const ChannelEndCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  sim::diag_set_level(MSG_LEGACY_LOW);
  ASSERT_EQ(1u, StartHandoff());
  ASSERT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  ocs_ch_req* req = wlan_roam_module_get()->ho.ch_req;
  ASSERT_NE(nullptr, req);
  RunOn(WLAN_THREAD_RT, [req] { wlan_roam_ho_ocs_ch_cb(req, 0, r()); });
  sim::clock_advance_us(2000);
  EXPECT_EQ(1u, Sent(0xb).size()) << "granted once";
  EXPECT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  if (c.reassociating) {
    AnswerAuth(0);
    ASSERT_EQ(ROAM_HO_REASSOCIATING, r()->ho.state);
  }
  RunOn(WLAN_THREAD_RT, [&] { wlan_roam_ho_ocs_ch_cb(req, c.event, r()); });
  sim::clock_advance_us(2000);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(nullptr, wlan_roam_module_get()->ho.ch_req) << "the request is deleted";
  EXPECT_TRUE(sim::diag_contains("ROAM_HO_INIT last ho_error=" + std::to_string(c.ho_error)));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
}
INSTANTIATE_TEST_SUITE_P(Events, RoamChannelEnd,
                         ::testing::Values(ChannelEndCase{2, false, 5}, ChannelEndCase{4, false, 5},
                                           ChannelEndCase{4, true, 8}));

// The handoff is the hardware-mode requestor (module 5) from the switch of
// the hardware mode until its candidate is done with, and asks the DBS
// manager for the candidate's mode (one MAC here).
TEST_F(RoamHandoff, HoldsTheHardwareModeRequestorForItsCandidate) {
  auto requestor = [] {
    resmgr_ctxt* rm = resmgr_get_ctxt();
    auto* mgr = rm ? static_cast<resmgr_dbsmgr_ctxt*>(rm->dbsmgr) : nullptr;
    return mgr ? (mgr->requestor_mask >> 5) & 1 : 99u;
  };
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  EXPECT_EQ(0u, requestor());
  ASSERT_EQ(1u, StartHandoff());
  EXPECT_EQ(1u, requestor());
  EXPECT_TRUE(sim::diag_contains("ROAM_HO_SWITCH_HW_MODE from 0 to 0, status=0"));
  AnswerAuth(1);
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(0u, requestor());
}

// A candidate above 4900 MHz needs the 5 GHz antenna: a refusal of the
// antenna service gives the candidate up before anything is sent to it.
class RoamAntenna : public RoamHandoff, public ::testing::WithParamInterface<int> {};
TEST_P(RoamAntenna, FiveGhzCandidateAsksForTheAntenna) {
  const int answer = GetParam();
  interim_wal_ant_share_answer = answer;
  ASSERT_NO_FATAL_FAILURE(GiveCandidate(kSta, 5200));
  ASSERT_EQ(1u, StartHandoff());
  if (answer < 0) {
    EXPECT_TRUE(Sent(0xb).empty());
    EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
    EXPECT_TRUE(sim::diag_contains("ROAM_HO 5 GHz antenna request failed (-1), candidate given up"));
  } else {
    EXPECT_EQ(std::vector<uint32_t>{5200}, SentOn(0xb));
    EXPECT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  }
  interim_wal_ant_share_answer = 0;
}
INSTANTIATE_TEST_SUITE_P(Answers, RoamAntenna, ::testing::Values(0, -1));

// Vdev parameter 117 takes the candidate's option bit 2 while the handoff
// works on it and is put back when the candidate fails; a candidate whose
// bit matches the parameter leaves it alone.
class RoamParam117 : public RoamHandoff, public ::testing::WithParamInterface<uint32_t> {};
TEST_P(RoamParam117, FollowsTheCandidateAndComesBack) {
  const uint32_t option = GetParam();
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(0u, vdev(kSta)->chain_limit[0]);
  RunOn(WLAN_THREAD_RT, [option] { r()->cnd_list.c[0].option = option; });
  ASSERT_EQ(1u, StartHandoff());
  ASSERT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  EXPECT_EQ((option >> 2) & 1, vdev(kSta)->chain_limit[0]);
  AnswerAuth(1);
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(0u, vdev(kSta)->chain_limit[0]) << "put back";
}
INSTANTIATE_TEST_SUITE_P(Options, RoamParam117, ::testing::Values(0u, 4u));

// A handoff the host invoked completes the host's invoke once: 3 when it
// ends without a roam (the end report), 2 when the new AP is authenticated.
std::vector<uint32_t>* g_invoke_results = nullptr;
void RecordInvoke(wlan_roam_vdev*, uint32_t result) { g_invoke_results->push_back(result); }
class RoamInvokeCompletion : public RoamHandoff, public ::testing::WithParamInterface<bool> {};
TEST_P(RoamInvokeCompletion, CalledOnceWithTheOutcome) {
  const bool roams = GetParam();
  std::vector<uint32_t> results;
  g_invoke_results = &results;
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    r()->ho.invoke_cb = RecordInvoke;
    rc = wlan_roam_ho_start(r(), 0, 1, kTriggerLowRssi);
  });
  sim::clock_advance_us(20000);
  ASSERT_EQ(1u, rc);
  AnswerAuth(roams ? 0 : 1);
  if (roams) {
    AnswerReassoc(0);
    for (int i = 0; i < 50 && r()->ho.state == ROAM_HO_CONNECTED; ++i) sim::clock_advance_us(1000);
    if (r()->ho.state == ROAM_HO_CONNECTED) RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
    ASSERT_GE(r()->ho.state, ROAM_HO_AUTHENTICATED);
  }
  sim::clock_advance_us(100000);
  EXPECT_EQ(std::vector<uint32_t>{roams ? 2u : 3u}, results);
  EXPECT_EQ(nullptr, r()->ho.invoke_cb);
  g_invoke_results = nullptr;
}
INSTANTIATE_TEST_SUITE_P(Outcomes, RoamInvokeCompletion, ::testing::Bool());

// The host's statistics read-out (0xb012) is answered with 0xb005: no
// record before any roam (every array present and empty), the closed
// record of a failed handoff after it (its trigger, the result and the
// candidate AP after the AP the station was on); a vdev without roam
// context is only logged.
TEST_F(RoamHandoff, StatisticsReadOut) {
  auto read_out = [this](uint32_t v) {
    std::vector<RoamScanStats> out;
    for (const Event& e : Cmd(build_roam_get_scan_stats(v))) {
      std::string why;
      if (e.id != WMI_ROAM_SCAN_STATS_EVENTID_HOST) continue;
      auto st = parse_roam_scan_stats(e, &why);
      EXPECT_TRUE(st) << why;
      if (st) out.push_back(*st);
    }
    sim::clock_advance_us(1000);
    return out;
  };
  auto none = read_out(kSta);
  ASSERT_EQ(1u, none.size());
  EXPECT_EQ(kSta, none[0].vdev);
  EXPECT_TRUE(none[0].records.empty());
  EXPECT_TRUE(read_out(7).empty());
  EXPECT_TRUE(sim::diag_contains("roam: statistics read-out for vdev 7 without roam context"));

  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_stats_start_record(r(), kTriggerLowRssi, 0, 0); });
  ASSERT_EQ(1u, StartHandoff());
  AnswerAuth(1);
  ASSERT_EQ(ROAM_HO_INIT, r()->ho.state);
  (void)Notifications();
  auto one = read_out(kSta);
  ASSERT_EQ(1u, one.size());
  ASSERT_EQ(1u, one[0].records.size());
  const RoamScanStatsRecord& rec = one[0].records[0];
  EXPECT_EQ(kTriggerLowRssi, rec.trigger);
  EXPECT_GE(rec.aps.size(), 1u) << "the AP the station was on comes first";
}

// The read-out of a full ring starts at its oldest record: six refused
// triggers (reasons 1 to 6) leave the last five, oldest first; while the
// module's event buffer is still out with an event nothing is sent.
TEST_F(RoamHandoff, StatisticsReadOutOfAFullRingAndABusyBuffer) {
  RunOn(WLAN_THREAD_RT, [] {
    for (uint32_t reason = 1; reason <= 6; ++reason) wlan_roam_stats_start_record(r(), reason, 0, 1);
  });
  (void)Notifications();
  auto read_out = [this] {
    std::vector<uint32_t> triggers;
    uint32_t events = 0;
    for (const Event& e : Cmd(build_roam_get_scan_stats(kSta))) {
      if (e.id != WMI_ROAM_SCAN_STATS_EVENTID_HOST) continue;
      ++events;
      std::string why;
      auto st = parse_roam_scan_stats(e, &why);
      EXPECT_TRUE(st) << why;
      if (st)
        for (const RoamScanStatsRecord& rec : st->records) triggers.push_back(rec.trigger);
    }
    sim::clock_advance_us(1000);
    return std::make_pair(events, triggers);
  };
  const auto full = read_out();
  EXPECT_EQ(1u, full.first);
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 5, 6}), full.second);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_stats_buf_set_busy(1); });
  EXPECT_EQ(0u, read_out().first) << "the buffer is held";
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_stats_buf_set_busy(0); });
  EXPECT_EQ(1u, read_out().first);
}


// The candidate's peer: made as a temporary peer (type 128) of the station
// on the MAC that authenticates with AP2, before the authentication goes
// out; the new session's set-up takes that row over as the connection's
// BSS peer instead of making a second one.
TEST_F(RoamHandoff, CandidatePeerIsTemporaryThenTheConnectionsPeer) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  const uint32_t rows = PeerRows();
  ASSERT_TRUE(PeersOf(kAp2).empty());
  ASSERT_EQ(1u, StartHandoff());
  ASSERT_EQ(ROAM_HO_PREAUTHENTICATING, r()->ho.state);
  const auto during = PeersOf(kAp2);
  ASSERT_EQ(1u, during.size());
  EXPECT_EQ(128u, during[0].type);
  EXPECT_EQ(vdev(kSta), during[0].owner);
  const auto macs = AuthMacs();
  ASSERT_EQ(1u, macs.size());
  EXPECT_EQ(macs[0], during[0].mac_id) << "on the candidate's MAC";
  EXPECT_EQ(rows + 1, PeerRows());
  ConnectToAp2();
  ASSERT_TRUE(sim::diag_contains("ROAM_HO_CONNECTED vdev")) << "the new session is set up";
  const auto after = PeersOf(kAp2);
  ASSERT_EQ(1u, after.size()) << "taken over, not made again";
  EXPECT_EQ(during[0].index, after[0].index);
  EXPECT_EQ(1u, after[0].type) << "the BSS peer now";
  EXPECT_EQ(static_cast<const void*>(after[0].row), vdev(kSta)->bss_peer);
  EXPECT_EQ(rows + 1, PeerRows());
}

// A candidate that fails gives its temporary peer back, wherever it fails:
// AP2 refuses the authentication or the reassociation, or the host stops
// the station; the device's peer rows and the station's lower-MAC peers
// are as before the handoff.
enum class CandidateEnd { AuthRefused, ReassocRefused, HostStop };
class RoamTempPeerFreed : public RoamHandoff, public ::testing::WithParamInterface<CandidateEnd> {};
TEST_P(RoamTempPeerFreed, WhenTheCandidateEnds) {
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  const uint32_t rows = PeerRows(), lower = LowerPeers();
  ASSERT_EQ(1u, StartHandoff());
  ASSERT_EQ(1u, PeersOf(kAp2).size());
  EXPECT_EQ(lower + 1, LowerPeers());
  switch (GetParam()) {
    case CandidateEnd::AuthRefused: AnswerAuth(1); break;
    case CandidateEnd::ReassocRefused:
      AnswerAuth(0);
      ASSERT_EQ(ROAM_HO_REASSOCIATING, r()->ho.state);
      AnswerReassoc(1);
      break;
    case CandidateEnd::HostStop: (void)Cmd(build_vdev_stop(kSta)); break;
  }
  sim::clock_advance_us(2000);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_TRUE(PeersOf(kAp2).empty());
  EXPECT_EQ(rows, PeerRows());
  EXPECT_EQ(lower, LowerPeers());
  EXPECT_EQ(nullptr, vdev(kSta)->wal->temp_peer);
}
INSTANTIATE_TEST_SUITE_P(Ends, RoamTempPeerFreed,
                         ::testing::Values(CandidateEnd::AuthRefused, CandidateEnd::ReassocRefused,
                                           CandidateEnd::HostStop));

// No temporary peer for AP2: either the host's peer count (one, here) is
// used up by its peer of AP1, or a peer of AP2's address exists already
// (the host's). Before the authentication the candidate is marked tried
// and, with no other, the handoff ends without an authentication; after
// the host's SAE authentication the whole handoff ends (no reassociation).
// A peer the handoff did not make stays.
struct RefusedCase {
  const char* name;
  bool pool_full, sae;
};
class RoamTempPeerRefused : public RoamHandoff, public ::testing::WithParamInterface<RefusedCase> {
 public:
  host::wmi::BringupOptions Options() override {
    host::wmi::BringupOptions opt;
    if (GetParam().pool_full) opt.init.cfg.set(wmi_host::kCfgPeers, 1);
    return opt;
  }
};
TEST_P(RoamTempPeerRefused, CandidateTriedAndTheHandoffEnds) {
  const RefusedCase& c = GetParam();
  const uint8_t* host_peer = c.pool_full ? kAp1 : kAp2;
  (void)Cmd(build_peer_create(kSta, host_peer, 0));
  ASSERT_EQ(1u, PeersOf(host_peer).size());
  if (c.sae) Profile(kAuthSae);
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  const uint32_t rows = PeerRows();
  sim::diag_clear();
  ASSERT_EQ(1u, StartHandoff());
  if (c.sae) {
    ASSERT_EQ(ROAM_HO_SAE_PREAUTHENTICATING, r()->ho.state);
    EXPECT_FALSE(sim::diag_contains("ROAM_HO_TEMP_PEER_ALLOC_FAILED")) << "not before the host's authentication";
    (void)Cmd(build_roam_preauth_status(kSta, 0, Arr(kAp2)));
    sim::clock_advance_us(2000);
    EXPECT_TRUE(Sent(0x2).empty()) << "no reassociation without the peer";
  }
  EXPECT_TRUE(sim::diag_contains("ROAM_HO_TEMP_PEER_ALLOC_FAILED"));
  EXPECT_TRUE(Sent(0xb).empty()) << "no authentication without the peer";
  EXPECT_NE(0, r()->cnd_list.c[0].flags & WLAN_ROAM_CND_F_TRIED);
  EXPECT_EQ(ROAM_HO_INIT, r()->ho.state);
  EXPECT_EQ(0u, wlan_roam_is_active_vdev(vdev(kSta)));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Notifications());
  EXPECT_EQ(rows, PeerRows());
  const auto kept = PeersOf(host_peer);
  ASSERT_EQ(1u, kept.size());
  EXPECT_NE(128u, kept[0].type);
}
INSTANTIATE_TEST_SUITE_P(Causes, RoamTempPeerRefused,
                         ::testing::Values(RefusedCase{"PeerCountUsedUp", true, false},
                                           RefusedCase{"AddressTaken", false, false},
                                           RefusedCase{"AddressTakenAfterSae", false, true},
                                           RefusedCase{"PeerCountUsedUpAfterSae", true, true}),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// A host-invoked roam (reason 9) to the AP the station is on, here AP2
// after a first handoff to it (the host sleeps, so the handoff stays with
// the firmware): the station leaves it first with a deauthentication
// (reason 1) and lets 25 ms pass before the hardware mode and the channel.
TEST_F(RoamHandoff, InvokedRoamToTheCurrentApDeauthenticatesFirst) {
  // CCMP keys: not a static-key connection, whose AP is never left first.
  RoamApProfile p;
  p.flags = 1u << 2;
  p.ssid = {'n', 'e', 't'};
  p.ucast = p.mcast = 4;
  (void)Cmd(build_roam_ap_profile(kSta, p));
  (void)Cmd(build_wow_enable(0, 0x4 | 0x8));  // the host sleeps (woken in band)
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_EQ(1u, StartHandoff());
  AnswerAuth(0);
  AnswerReassoc(0);
  for (int i = 0; i < 50 && r()->ho.state == ROAM_HO_CONNECTED; ++i) sim::clock_advance_us(1000);
  if (r()->ho.state == ROAM_HO_CONNECTED) RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
  for (int i = 0; i < 100 && wlan_roam_module_get()->ho.roaming; ++i) sim::clock_advance_us(10000);
  ASSERT_EQ(ROAM_HO_AUTHENTICATED, r()->ho.state);
  ASSERT_EQ(nullptr, wlan_roam_module_get()->ho.roaming) << "the channel is given back";
  ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
  RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_clear_candidates(&r()->cnd_list); });
  ASSERT_NO_FATAL_FAILURE(GiveCandidate());
  ASSERT_NE(0, r()->cnd_list.c[0].flags & WLAN_ROAM_CND_F_CURRENT_AP);
  const size_t deauths = Sent(0xc).size();
  sim::diag_clear();
  uint32_t rc = 0;
  RunOn(WLAN_THREAD_RT, [&] { rc = wlan_roam_ho_start(r(), 0, 1, WLAN_ROAM_TRIG_INVOKE); });
  sim::clock_advance_us(10000);
  ASSERT_EQ(1u, rc);
  const auto deauth = Sent(0xc);
  ASSERT_EQ(deauths + 1, deauth.size());
  EXPECT_EQ(1u, deauth.back().reason.value_or(0));
  EXPECT_TRUE(sim::diag_contains("Deauth delay = 25"));
  EXPECT_FALSE(sim::diag_contains("ROAM_HO_SWITCH_HW_MODE")) << "waits 25 ms";
  sim::clock_advance_us(20000);
  EXPECT_TRUE(sim::diag_contains("ROAM_HO_SWITCH_HW_MODE"));
  if (wlan_wow_get_state(g_wlan_dev) != 0) (void)Cmd(build_wow_host_wakeup());
}

}  // namespace
}  // namespace e2e
