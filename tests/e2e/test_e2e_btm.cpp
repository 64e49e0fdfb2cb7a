// BSS transition management and neighbor reports of a connected station:
// roaming configures the BTM offload, the host the neighbor-report offload
// (0x3d001, 0x3d002); the access point's BTM Requests and Neighbor Report
// Responses reach them through the offload manager's management clients;
// roaming is asked what its candidate cache and candidate list hold (filled
// from access points' beacons as its scans fill them) and is asked to roam
// with the candidates a request names: straight to the handoff, or after a
// BSS-transition roam scan; the BTM Responses, Queries and Neighbor Report
// Requests the station sends are read back from the air and decoded by the
// host model. BtmAir runs the exchanges over the modelled air: the access
// point's frames go through the MAC's receive ring to the clients, and a
// request's roam runs to a scripted access point that answers the
// authentication and the reassociation.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "e2e_data_path.h"
#include "e2e_wmi_fixture.h"
#include "ieee80211/ieee80211_frame.h"
#include "tests/support/local_air.h"
#include "tests/support/offldmgr_rx.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_btm_offload.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_internal.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_scan.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_init.h"

namespace e2e {
namespace {
using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint8_t kApMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
constexpr uint8_t kStaMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
constexpr uint8_t kApA[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x21};
constexpr uint8_t kApB[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x22};
constexpr uint32_t kSta = 1;

// Request mode bits.
constexpr uint8_t kCandList = 1, kAbridged = 2, kDisassocImminent = 4, kBssTerm = 8, kEssDisassoc = 16;

struct Cand {
  const uint8_t* bssid;
  uint8_t chan;
  int pref;  // -1: no preference sub-element
};

// A Neighbor Report element: BSSID, BSSID information, operating class,
// channel, PHY type, then the preference sub-element (3).
std::vector<uint8_t> NeighborReport(const Cand& c) {
  std::vector<uint8_t> e = {52, 0};
  e.insert(e.end(), c.bssid, c.bssid + 6);
  e.insert(e.end(), {0x8f, 0, 0, 0, 81, c.chan, 7});
  if (c.pref >= 0) e.insert(e.end(), {3, 1, (uint8_t)c.pref});
  e[1] = (uint8_t)(e.size() - 2);
  return e;
}

// The body of a BTM Request (category 10, action 7) as an access point
// sends it: token, mode, disassociation timer, validity, then `tail`.
std::vector<uint8_t> BtmBody(uint8_t token, uint8_t mode, uint16_t timer, uint8_t validity,
                             const std::vector<Cand>& cands = {}, const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> b = {10, 7, token, mode, (uint8_t)timer, (uint8_t)(timer >> 8), validity};
  b.insert(b.end(), extra.begin(), extra.end());
  for (const Cand& c : cands) {
    const auto e = NeighborReport(c);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

// An action frame of `src` to the station.
std::vector<uint8_t> Action(const std::vector<uint8_t>& body, const uint8_t* src = kApMac) {
  std::vector<uint8_t> f(24, 0);
  f[0] = 0xd0;
  std::memcpy(&f[4], kStaMac, 6);
  std::memcpy(&f[10], src, 6);
  std::memcpy(&f[16], src, 6);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// A beacon of `bssid` on channel `chan`: SSID "net", four rates, the DS
// parameter set; capability information with the radio-measurement bit
// and `ies` after the fixed elements.
std::vector<uint8_t> Beacon(const uint8_t* bssid, uint8_t chan, const std::vector<uint8_t>& ies = {}) {
  std::vector<uint8_t> f(24 + 12, 0);
  f[0] = 0x80;
  std::memset(&f[4], 0xff, 6);
  std::memcpy(&f[10], bssid, 6);
  std::memcpy(&f[16], bssid, 6);
  f[24 + 8] = 100;
  f[24 + 11] = 0x10;  // capability information bit 12: radio measurement
  f.insert(f.end(), {0, 3, 'n', 'e', 't', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, chan});
  f.insert(f.end(), ies.begin(), ies.end());
  return f;
}
uint16_t ChanMhz(uint8_t chan) { return (uint16_t)(chan >= 36 ? 5000 + 5 * chan : 2407 + 5 * chan); }
// Roaming hears the access points as a roam scan does: each one's beacon
// into the candidate cache, and with `listed` into the handoff's candidate
// list, each weaker than the one before (RSSI 70, 60 ..., that is -26, -36
// ... dBm) and scored as much. Runs on "WLAN RT".
void HearAps(wlan_roam_vdev* r, const std::vector<Cand>& aps, bool listed) {
  uint8_t rssi = 70;
  for (const Cand& c : aps) {
    const uint32_t score = rssi;
    const std::vector<uint8_t> f = Beacon(c.bssid, c.chan);
    wlan_roam_scan_entry se = {};
    std::memcpy(se.bssid, c.bssid, 6);
    se.frame = f.data();
    se.frame_len = (uint32_t)f.size();
    se.freq = ChanMhz(c.chan);
    se.rssi = rssi;
    rssi = (uint8_t)(rssi - 10);
    se.score = (int32_t)score;
    se.ssid_len = 3;
    std::memcpy(se.ssid, "net", 3);
    ASSERT_EQ(1u, _wlan_roam_cnd_cache_add(r, &se, score));
    if (listed) (void)_wlan_roam_save_candidate(r, &se, 0);
  }
}
// The host's roaming set-up for the handoff: offload on (vdev parameter 58),
// the AP profile and the scan mode (4 the handoff only, 6 with RSSI-change
// scans, which roam scans of a BSS transition need) with the handoff TLV,
// whose candidate age (word 21) is all ones: cached access points stay fresh.
std::vector<std::vector<uint8_t>> RoamSetup(uint32_t v, uint32_t age = 0xffffffffu, uint32_t mode = 4) {
  RoamApProfile p;
  p.ssid = {'n', 'e', 't'};
  RoamScanMode m;
  m.mode = mode;
  // Roam scans: active dwell 20 ms, passive 50 ms, rest 50/50 ms, at most 5 s.
  if (mode & 2) m.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
  m.ho = true;
  m.ho_words[20] = age;
  return {build_vdev_set_param(v, 58, 1), build_roam_ap_profile(v, p), build_roam_scan_mode(v, m)};
}
// The RSSI-rejected entries of `bssid`, oldest first: {initial delay, reason}.
std::vector<std::pair<uint32_t, uint32_t>> Rejected(const wlan_roam_vdev* r, const uint8_t* bssid) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  std::vector<const wlan_roam_rejected_ap*> v;
  for (uint32_t i = 0; i < WLAN_ROAM_REJECT_LIST_MAX; ++i)
    if ((r->rejected_valid & (1u << i)) && std::memcmp(r->rejected[i].bssid, bssid, 6) == 0) v.push_back(&r->rejected[i]);
  for (const auto* e : v) out.push_back({e->delay_ms, e->flags & 0x1fu});
  return out;
}

// Roaming's configuration words: 2 flags, 3 query time-out, 4 attempts,
// 5 trigger hold, 6 lead time, 7 trigger mask, 8 threshold.
struct Cfg {
  uint32_t flags = 1, query_timeout = 0, attempts = 0, hold = 300, lead = 0, triggers = 0, threshold = 0;
};

struct QueryResult {
  int calls = 0;
  int32_t status = -99;
  uint32_t reason = 0;
};
void QueryDone(void* arg, int32_t status, uint32_t reason) {
  auto* r = static_cast<QueryResult*>(arg);
  ++r->calls;
  r->status = status;
  r->reason = reason;
}

class Btm : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    local_air::clear();
    ASSERT_TRUE(Boot());
    sim::diag_watch("ROAM_EXT_INVOKE_REQ");
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 3);
    ASSERT_TRUE(StartWmi(opt));
    ASSERT_TRUE(wmi->send(build_vdev_create(kSta, kVdevSta, 0, kStaMac)));
    wmi->pump();
    RunOn(WLAN_THREAD_RT, [&] {
      bss = wlan_alloc_new_peer(vdev(kSta), kApMac, WLAN_PEER_TYPE_SELF);
      if (bss) bss->state = (uint16_t)((bss->state & ~WLAN_PEER_STATE_ASSOC_MASK) | WLAN_PEER_STATE_ASSOCIATED);
    });
    ASSERT_TRUE(bss && bss->wal);
    VdevStart st;
    st.chan.mhz = st.chan.band_center1 = 2412;
    ASSERT_TRUE(wmi->send(build_vdev_start(kSta, st)));
    wmi->pump();
    ASSERT_TRUE(wmi->send(build_vdev_up(kSta, 1, kApMac)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ASSERT_TRUE(vdev(kSta)->chan);
    (void)wmi->take_events();
  }

  void Configure(const Cfg& c) {
    // The host's 0xb010 (word 2 the flags, 0 ends the offload).
    (void)Cmd(build_roam_btm_config(kSta, {c.flags, c.query_timeout, c.attempts, c.hold, c.lead, c.triggers, c.threshold}));
    ASSERT_TRUE(sim::wait_idle());
  }

  // The frame reaches the management clients as the receive path hands it
  // over; the verdict of the client walk (1 consumed).
  uint32_t Rx(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> f = frame;
    offldmgr_mgmt_buf b = {};
    b.frame = f.data();
    b.len = (uint32_t)f.size();
    b.rx_mhz = 2412;
    uint32_t r = 0xff;
    RunOn(WLAN_THREAD_RT, [&] { r = _offldmgr_non_data_handler(bss->wal, g_wal_soc->pdev[0], &b, 0, 0); });
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  // The offload's own verdict (0 passed on, 1 consumed, 2 host informed).
  uint32_t RxDirect(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> f = frame;
    offldmgr_mgmt_buf b = {};
    b.frame = f.data();
    b.len = (uint32_t)f.size();
    uint32_t r = 0xff;
    RunOn(WLAN_THREAD_RT, [&] { r = wlan_btm_ofld_rx_request(vdev(kSta), bss->wal, &b); });
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }

  // The WNM frames the station sent to its access point, decoded.
  // The BTM responses on the air; with `per_mpdu`, an MPDU sent again
  // under its sequence number counts once.
  std::vector<ieee80211::BtmResponse> Responses(bool per_mpdu = false) {
    std::vector<ieee80211::BtmResponse> out;
    for (const auto& b : WnmBodies(per_mpdu))
      if (auto r = ieee80211::parse_btm_response(b)) out.push_back(*r);
    return out;
  }
  std::vector<ieee80211::BtmQuery> Queries() {
    std::vector<ieee80211::BtmQuery> out;
    for (const auto& b : WnmBodies())
      if (auto q = ieee80211::parse_btm_query(b)) out.push_back(*q);
    return out;
  }
  std::vector<std::vector<uint8_t>> WnmBodies(bool per_mpdu = false) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint16_t> seqs;
    for (const auto& s : local_air::on_air()) {
      const auto fr = ieee80211::decode(s.bytes);
      if (!fr || !fr->is(ieee80211::Type::Mgmt, ieee80211::kSubAction) || fr->body.empty() || fr->body[0] != 10)
        continue;
      if (per_mpdu) {
        const uint16_t seq = (uint16_t)(s.bytes[22] | s.bytes[23] << 8);
        if (std::find(seqs.begin(), seqs.end(), seq) != seqs.end()) continue;
        seqs.push_back(seq);
      }
      EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), kApMac, 6));
      EXPECT_EQ(0, std::memcmp(fr->addrs[1].data(), kStaMac, 6));
      out.push_back(fr->body);
    }
    return out;
  }
  // The roams the offload started at roaming, and the last one's log line.
  static uint64_t Invokes() { return sim::diag_watch_count(); }
  static std::string LastInvoke() {
    std::string last;
    for (const auto& l : sim::diag_lines())
      if (l.text.find("ROAM_EXT_INVOKE_REQ") != std::string::npos) last = l.text;
    return last;
  }
  // A BSS-transition roam scan (reason 10) runs; the time until it ends.
  static bool BtmScanRunning() { return (r()->scan_status & WLAN_ROAM_SS_RUNNING) && r()->scan_reason == 10; }
  // Virtual time until the running roam scan ends (a follow-up scan it
  // starts may then run).
  static void UntilScanEnds() {
    const uint32_t id = r()->scan_id;
    auto runs = [&] { return (r()->scan_status & WLAN_ROAM_SS_RUNNING) && r()->scan_id == id; };
    for (int i = 0; i < 4000 && runs(); ++i) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_FALSE(runs()) << "the roam scan ended";
  }
  // Virtual time until the roam scan takes frames (at most 2 s), and then
  // `ap`'s beacon heard on its channel by the offload manager's clients.
  static void ScanHears(const Cand& ap, uint8_t rssi = 60) {
    for (uint32_t ms = 0; ms < 2000 && !(r()->scan_status & WLAN_ROAM_SS_REG6); ++ms) {
      sim::clock_advance_us(1000);
      ASSERT_TRUE(sim::wait_idle());
    }
    ASSERT_TRUE(r()->scan_status & WLAN_ROAM_SS_REG6) << "the roam scan takes frames";
    const std::vector<uint8_t> f = Beacon(ap.bssid, ap.chan);
    RunOn(WLAN_THREAD_RT, [&] { (void)test_offldmgr_rx_mgmt(f.data(), (uint32_t)f.size(), ChanMhz(ap.chan), rssi); });
    ASSERT_TRUE(sim::wait_idle());
  }
  static bool HandoffStarted() { return wlan_roam_vdev_is_roam_started(r()) != 0; }
  // Roaming set up for the handoff and the access points heard.
  void Known(std::vector<Cand> scanned, bool listed = false, uint32_t mode = 4) {
    // The host's scan channels (2.4 GHz channels 1, 6 and 11) for roam scans.
    if (mode & 2) (void)Cmd(build_scan_chan_list({{2412}, {2437}, {2462}}));
    for (const auto& c : RoamSetup(kSta, 0xffffffffu, mode)) (void)Cmd(c);
    ASSERT_EQ(0xffffffffu, r()->ho_cfg.validity);
    RunOn(WLAN_THREAD_RT, [&] { HearAps(r(), scanned, listed); });
    ASSERT_TRUE(sim::wait_idle());
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }

  wlan_peer* bss = nullptr;
};

// Two good candidates, abridged: they go to roaming best first (kind 5) on
// their channels, and the response accepts with the best as target;
// roaming's handoff starts with them, best first, and their channels join
// the learned channel map.
TEST_F(Btm, TwoCandidatesInvokeRoamingAndTheResponseNamesTheBest) {
  Configure({});
  Known({{kApA, 6, 0}, {kApB, 11, 0}});
  const auto req = BtmBody(9, kCandList | kAbridged, 0, 15, {{kApA, 6, 100}, {kApB, 11, 200}});
  EXPECT_EQ(1u, Rx(Action(req)));
  EXPECT_EQ(1u, Invokes());
  EXPECT_NE(std::string::npos, LastInvoke().find("kind = 5 num_cnd = 2 num_chan = 2")) << LastInvoke();
  EXPECT_TRUE(HandoffStarted());
  ASSERT_EQ(2u, r()->cnd_list.count);
  EXPECT_EQ(0, std::memcmp(r()->cnd_list.c[0].bssid, kApB, 6)) << "saved in the order named, best first";
  EXPECT_EQ(0, std::memcmp(r()->cnd_list.c[1].bssid, kApA, 6));
  EXPECT_TRUE(r()->chan_bitmap[0] & (1u << 11));
  EXPECT_TRUE(r()->chan_bitmap[0] & (1u << 6));
  const auto rsp = Responses();
  ASSERT_EQ(1u, rsp.size());
  EXPECT_EQ(9u, rsp[0].token);
  EXPECT_EQ(0u, rsp[0].status);
  ASSERT_TRUE(rsp[0].target);
  EXPECT_EQ(0, std::memcmp(rsp[0].target->data(), kApB, 6));
  // Neither answers: the handoff gives up, and the host's statistics
  // read-out (0xb012) holds the roam's record with trigger 10.
  for (int i = 0; i < 200 && HandoffStarted(); ++i) {
    sim::clock_advance_us(50000);
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_FALSE(HandoffStarted());
  std::vector<uint32_t> triggers;
  std::vector<RoamStatsRecord> records;
  for (const Event& e : Cmd(build_roam_get_scan_stats(kSta))) {
    std::string why;
    if (e.id == WMI_ROAM_STATS_EVENTID_HOST) {
      auto st = parse_roam_stats(e, &why);
      EXPECT_TRUE(st) << why;
      if (st) records.insert(records.end(), st->records.begin(), st->records.end());
    }
    if (e.id != WMI_ROAM_SCAN_STATS_EVENTID_HOST) continue;
    auto st = parse_roam_scan_stats(e, &why);
    EXPECT_TRUE(st) << why;
    if (st)
      for (const auto& rec : st->records) triggers.push_back(rec.trigger);
  }
  EXPECT_EQ(std::vector<uint32_t>{10}, triggers);
  // The statistics event's trigger element carries the request's mode,
  // its disassociation timer (0) and its two candidates.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(10u, records[0].trigger_reason);
  EXPECT_EQ((uint32_t)(kCandList | kAbridged), records[0].btm_mode);
  EXPECT_EQ(0u, records[0].btm_disassoc);
  EXPECT_EQ(2u, records[0].btm_cands);
  EXPECT_EQ(1500u, records[0].btm_validity) << "validity 15 beacon intervals of 100, in ms";
}

// Requests answered at once, each with its status (the abridged request
// naming only the current access point: 1; roaming refusing: 7), and the
// roam scan started for a request without Abridged answered by its
// outcome: the scan hears the candidate, the response accepts it.
TEST_F(Btm, ResponseStatusByRequestAndRoamOutcome) {
  Configure({});
  // Only the current access point, Abridged: rejected, roaming not asked.
  EXPECT_EQ(1u, Rx(Action(BtmBody(1, kCandList | kAbridged, 0, 10, {{kApMac, 1, 255}}))));
  EXPECT_EQ(0u, Invokes());
  // No candidate known: policy 0 with no usable list is a scan (kind 2);
  // roaming, not set up by the host, refuses it: status 7.
  EXPECT_EQ(1u, Rx(Action(BtmBody(2, kCandList, 0, 10, {{kApA, 6, 50}}))));
  EXPECT_EQ(1u, Invokes());
  EXPECT_NE(std::string::npos, LastInvoke().find("kind = 2")) << LastInvoke();
  EXPECT_FALSE(BtmScanRunning());
  // Set up: the scan starts and the answer waits for it; a second request
  // meanwhile is taken unanswered.
  Known({{kApA, 6, 0}}, true, 6);
  EXPECT_EQ(1u, Rx(Action(BtmBody(3, kCandList, 0, 10, {{kApA, 6, 50}}))));
  EXPECT_EQ(2u, Invokes());
  EXPECT_TRUE(BtmScanRunning());
  EXPECT_EQ(1u, Rx(Action(BtmBody(4, kCandList, 0, 10, {{kApB, 11, 50}}))));
  EXPECT_EQ(2u, Invokes()) << "a request while one is handled starts nothing";
  EXPECT_EQ(2u, Responses().size());
  // The scan hears AP A: at its end the response accepts with roaming's
  // best candidate, and the handoff starts.
  ASSERT_NO_FATAL_FAILURE(ScanHears({kApA, 6, 0}));
  ASSERT_NO_FATAL_FAILURE(UntilScanEnds());
  auto rsp = Responses();
  ASSERT_EQ(3u, rsp.size());
  EXPECT_EQ(1u, rsp[0].token);
  EXPECT_EQ(1u, rsp[0].status);
  EXPECT_FALSE(rsp[0].target);
  EXPECT_EQ(2u, rsp[1].token);
  EXPECT_EQ(7u, rsp[1].status);
  EXPECT_EQ(3u, rsp[2].token);
  EXPECT_EQ(0u, rsp[2].status);
  ASSERT_TRUE(rsp[2].target);
  EXPECT_EQ(0, std::memcmp(rsp[2].target->data(), kApA, 6));
  EXPECT_TRUE(HandoffStarted());
}

// Disassociation imminent, timer 100 at 100 TU, lead time 2000 ms: the
// current access point is rejected for 10000 ms (reason 8); the roam scan
// finds nothing (status 7) and the roam is tried again 8000 ms later, as a
// scan, with the BTM mark.
TEST_F(Btm, DisassociationImminentRetriesTheRoamAheadOfTheLeadTime) {
  Cfg c;
  c.lead = 2000;
  Configure(c);
  Known({}, false, 6);
  EXPECT_EQ(1u, Rx(Action(BtmBody(7, kCandList | kDisassocImminent, 100, 200, {{kApA, 6, 50}}))));
  using Entry = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ((std::vector<Entry>{{10000, 8}}), Rejected(r(), kApMac)) << "10000 ms, reason 8";
  EXPECT_TRUE(BtmScanRunning());
  EXPECT_TRUE(r()->ctrl & (1u << 19)) << "the roam is driven by the disassociation (control bit 19)";
  EXPECT_TRUE(Responses().empty());
  ASSERT_NO_FATAL_FAILURE(UntilScanEnds());
  auto rsp = Responses();
  ASSERT_EQ(1u, rsp.size());
  EXPECT_EQ(7u, rsp[0].status);
  EXPECT_EQ(1u, Invokes());
  // 8000 ms from the scan's end (within the last millisecond step).
  sim::clock_advance_us(7998000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, Invokes());
  sim::clock_advance_us(2000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, Invokes());
  EXPECT_NE(std::string::npos, LastInvoke().find("kind = 2")) << LastInvoke();
  EXPECT_EQ(3u, r()->btm_mark);
}

// Roaming's answers to an invocation with candidates, from an unset-up
// roaming to a running roam: 17 no vdev, 18 no BSS peer, 19 not connected,
// 21 roam offload off, 23 no SSID, 22 roaming not started, 29 the roam scan
// refused, 50 an unknown kind, 30 no named candidate cached, 25 an invoke
// scan runs, 24 a handoff runs; 0 started. A refused invocation never hears
// its completion; a started roam scan that finds nothing calls it once with
// 0. At most 8 candidates and channels are taken.
std::vector<uint32_t> g_roam_results;
void RecordRoam(void*, uint32_t result) { g_roam_results.push_back(result); }
TEST_F(Btm, InvokeWithCandidatesRefusesUntilRoamingIsReady) {
  constexpr uint32_t kSta2 = 2;
  constexpr uint8_t kSta2Mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};
  constexpr uint8_t kAp2Mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x11};
  g_roam_results.clear();
  ASSERT_TRUE(wmi->send(build_vdev_create(kSta2, kVdevSta, 0, kSta2Mac)));
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  uint8_t nine[9][6];
  for (uint8_t i = 0; i < 9; ++i) std::memcpy(nine[i], std::array<uint8_t, 6>{0x02, 0x03, 0x7f, 0, 2, i}.data(), 6);
  const uint8_t chans[2] = {6, 169};
  auto invoke = [&](wlan_vdev* v, uint32_t kind, const uint8_t (*b)[6], uint32_t n) {
    const wlan_conn_roam_invoke req = {b, n, chans, 2, kind, RecordRoam, nullptr, 0, 0};
    uint32_t st = 99;
    RunOn(WLAN_THREAD_RT, [&] { st = wlan_roam_invoke_with_candidates(v, &req); });
    EXPECT_TRUE(sim::wait_idle());
    return st;
  };
  auto cmd = [&](const std::vector<uint8_t>& c) { (void)Cmd(c); };
  RoamApProfile profile;
  profile.ssid = {'n', 'e', 't'};
  RoamScanMode ho_only, with_scans;
  ho_only.mode = 4;
  ho_only.ho = true;
  ho_only.ho_words[20] = 0xffffffffu;
  with_scans = ho_only;
  with_scans.mode = 6;
  with_scans.scan_words = {0, 0, 0, 0, 0, 20, 50, 50, 50, 0, 0, 0, 5000, 0};
  const uint8_t a[1][6] = {{0x02, 0x03, 0x7f, 0x00, 0x00, 0x21}};
  const struct Row {
    const char* name;
    std::function<void()> setup;
    uint32_t vdev;      // 99: none
    uint32_t kind;
    const uint8_t (*bssids)[6];
    uint32_t n;
    uint32_t status;
  } rows[] = {
      {"no vdev", [] {}, 99, 2, nullptr, 0, 17},
      {"no BSS peer", [] {}, kSta2, 2, nullptr, 0, 18},
      {"not connected",
       [&] { RunOn(WLAN_THREAD_RT, [&] { (void)wlan_alloc_new_peer(vdev(kSta2), kAp2Mac, WLAN_PEER_TYPE_BSS); }); },
       kSta2, 2, nullptr, 0, 19},
      {"roam offload off", [] {}, kSta, 2, nullptr, 0, 21},
      {"no SSID", [&] { cmd(build_vdev_set_param(kSta, 58, 1)); }, kSta, 2, nullptr, 0, 23},
      {"roaming not started", [&] { cmd(build_roam_ap_profile(kSta, profile)); }, kSta, 2, nullptr, 0, 22},
      {"no roam scans in the scan mode", [&] { cmd(build_roam_scan_mode(kSta, ho_only)); }, kSta, 2, nullptr, 0, 29},
      {"unknown kind", [] {}, kSta, 4, nullptr, 0, 50},
      {"candidate not cached", [] {}, kSta, 5, a, 1, 30},
      {"started: a scan of the named channels",
       [&] {
         cmd(build_scan_chan_list({{2412}, {2437}, {2462}}));
         cmd(build_roam_scan_mode(kSta, with_scans));
       },
       kSta, 3, nine, 9, 0},
      {"an invoke scan runs", [] {}, kSta, 2, nullptr, 0, 25},
      {"started: the handoff",
       [&] {
         ASSERT_NO_FATAL_FAILURE(UntilScanEnds());
         RunOn(WLAN_THREAD_RT, [&] { HearAps(r(), {{a[0], 6, 0}}, false); });
       },
       kSta, 5, a, 1, 0},
      {"a handoff runs", [] {}, kSta, 2, nullptr, 0, 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(row.setup());
    ASSERT_TRUE(sim::wait_idle());
    wlan_vdev* v = row.vdev == 99 ? nullptr : vdev(row.vdev);
    EXPECT_EQ(row.status, invoke(v, row.kind, row.bssids, row.n));
    if (row.kind == 3 && row.status == 0) {
      EXPECT_TRUE(sim::diag_contains("ROAM_EXT_INVOKE 9 candidates and 2 channels: 8 of each taken"));
      EXPECT_TRUE(BtmScanRunning());
      EXPECT_TRUE(r()->chan_bitmap[0] & (1u << 6)) << "channel 6 mapped";
      EXPECT_FALSE(r()->chan_bitmap[169 / 32] & (1u << (169 % 32))) << "169 is beyond the map";
    }
    if (row.kind == 5 && row.status == 0) {
      EXPECT_EQ((std::vector<uint32_t>{0}), g_roam_results)
          << "the scan found nothing: 0, once; the refusals called nothing";
      EXPECT_TRUE(HandoffStarted());
    }
  }
}

// The host's unit-test sub-command 18 with action 2 (after setting up the
// offload with flags 1) asks roaming for a BSS-transition roam scan without
// candidates or completion: a scan of reason 10 of the learned channels,
// which ends on its own.
TEST_F(Btm, UnitTestSubCommandAsksForARoamScan) {
  Known({}, false, 6);
  // A channel learned earlier (as an offload hands it over).
  RunOn(WLAN_THREAD_RT, [&] {
    const uint8_t six = 6;
    _wlan_roam_update_channel_map(vdev(kSta), &six, 1);
  });
  (void)Cmd(build_unit_test(kSta, 5, 0, {18, 1, 0, 0, 2}));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, Invokes());
  EXPECT_TRUE(BtmScanRunning());
  ASSERT_NO_FATAL_FAILURE(UntilScanEnds());
  EXPECT_FALSE(HandoffStarted());
  EXPECT_EQ(0, sim::fatal_count());
}

// Disassociation imminent without the lead time to roam ahead of it: the
// roam scan of the learned channels is a partial one; finding nothing it is
// followed by a full scan (same reason 10) that roams as an invoke
// (control bit 13), and only that one's end answers the request (7).
TEST_F(Btm, DisassociationImminentScanIsFollowedByAFullScan) {
  Configure({});
  Known({}, false, 6);
  EXPECT_EQ(1u, Rx(Action(BtmBody(8, kCandList | kDisassocImminent, 100, 200, {{kApA, 6, 50}}))));
  EXPECT_TRUE(BtmScanRunning());
  EXPECT_EQ(2u, (r()->scan_status >> 2) & 7u) << "scan type 2, the learned channels";
  EXPECT_FALSE(r()->ctrl & (1u << 19)) << "not driven by the disassociation: no lead time";
  ASSERT_NO_FATAL_FAILURE(UntilScanEnds());
  ASSERT_TRUE(BtmScanRunning()) << "the follow-up";
  EXPECT_EQ(0u, (r()->scan_status >> 2) & 7u) << "a full scan";
  EXPECT_TRUE(r()->ctrl & (1u << 13));
  EXPECT_TRUE(Responses().empty()) << "the request waits for the follow-up";
  ASSERT_NO_FATAL_FAILURE(UntilScanEnds());
  // One response: its MPDU may go on the air twice (sent as the scan ends,
  // before the radio is back on the home channel, and again when the
  // transmit queue resumes there), one sequence number.
  const auto rsp = Responses(true);
  ASSERT_EQ(1u, rsp.size());
  EXPECT_EQ(8u, rsp[0].token);
  EXPECT_EQ(7u, rsp[0].status);
  EXPECT_FALSE(r()->ctrl & (1u << 13));
  EXPECT_EQ(1u, Invokes());
}

// The rejected list's reason is the largest of termination end (9),
// disassociation time (8) and retry delay (10); none larger than both: 0.
TEST_F(Btm, RejectedApExpiryIsTheLargestAnnouncedTime) {
  Configure({});
  auto mbo = [](uint16_t delay_s) {
    return std::vector<uint8_t>{221, 8, 0x50, 0x6f, 0x9a, 0x16, 8, 2, (uint8_t)delay_s, (uint8_t)(delay_s >> 8)};
  };
  struct Row {
    const char* name;
    uint16_t timer;             // beacon intervals of 100 TU
    uint16_t retry_s;
    uint32_t expiry, reason;
  } rows[] = {
      {"disassociation wins", 50, 2, 5000, 8},
      {"retry delay wins", 20, 3, 3000, 10},
      {"tie", 30, 3, 0, 0},
  };
  uint8_t token = 20;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One request at a time; roaming, not set up, refuses each roam: the
    // answer goes out at once and the next request is handled.
    RunOn(WLAN_THREAD_RT, [&] { r()->rejected_valid = 0; });
    auto body = BtmBody(token++, kDisassocImminent, row.timer, 10);
    const auto m = mbo(row.retry_s);
    body.insert(body.end(), m.begin(), m.end());
    Rx(Action(body));
    const auto e = Rejected(r(), kApMac);
    if (row.expiry == 0) {
      EXPECT_TRUE(e.empty()) << "no expiry: the access point is not rejected";
    } else {
      ASSERT_EQ(1u, e.size());
      EXPECT_EQ(row.expiry, e[0].first);
      EXPECT_EQ(row.reason, e[0].second);
    }
  }
}

// A query answered by a request with its token completes with status 0;
// queries time out with their state 24; token 255 is followed by 1.
TEST_F(Btm, QueriesCompleteByTheirAnswerOrTimeOutAndTokensSkipZero) {
  Cfg c;
  c.flags = 1 | 1u << 6;
  c.query_timeout = 100;
  c.attempts = 1000;
  Configure(c);
  QueryResult qr;
  int32_t sent = 0;
  RunOn(WLAN_THREAD_RT, [&] { sent = _wlan_btm_ofld_send_query(vdev(kSta), 19, QueryDone, &qr); });
  EXPECT_EQ(24, sent);
  ASSERT_TRUE(sim::wait_idle());
  RunOn(WLAN_THREAD_RT, [&] { sent = _wlan_btm_ofld_send_query(vdev(kSta), 19, QueryDone, &qr); });
  EXPECT_EQ(-1, sent) << "one query at a time";
  auto q = Queries();
  ASSERT_EQ(1u, q.size());
  EXPECT_EQ(1u, q[0].token);
  EXPECT_EQ(19u, q[0].reason);
  // The answer: a request with token 1.
  // Roaming's own query stands for a scan (type 2, reason 10) meanwhile.
  RunOn(WLAN_THREAD_RT, [&] {
    r()->btm_pending_type = 2;
    r()->btm_pending_reason = 10;
  });
  EXPECT_EQ(1u, Rx(Action(BtmBody(1, kCandList, 0, 10, {{kApA, 6, 50}}))));
  EXPECT_EQ(1, qr.calls);
  EXPECT_EQ(0, qr.status);
  EXPECT_EQ(19u, qr.reason);
  EXPECT_EQ(WLAN_ROAM_BTM_NONE_TYPE, r()->btm_pending_type) << "roaming's pending query is taken";
  EXPECT_EQ(WLAN_ROAM_BTM_NONE_REASON, r()->btm_pending_reason);
  // Tokens 2..255 time out, then 1 again.
  for (int i = 2; i <= 256; ++i) {
    RunOn(WLAN_THREAD_RT, [&] { sent = _wlan_btm_ofld_send_query(vdev(kSta), 3, QueryDone, &qr); });
    ASSERT_EQ(24, sent) << i;
    ASSERT_TRUE(sim::wait_idle());
    sim::clock_advance_us(100000);
    ASSERT_TRUE(sim::wait_idle());
  }
  EXPECT_EQ(24, qr.status) << "a time-out reports the waiting state";
  q = Queries();
  ASSERT_EQ(256u, q.size());
  EXPECT_EQ(255u, q[254].token);
  EXPECT_EQ(1u, q[255].token);
}

// A query of reason 19 carries roaming's candidates as Neighbor Report
// elements (18 bytes each: three grow the frame by 54), each with its
// preference: the best (strongest) gets the candidate count; a query of
// another reason carries none.
TEST_F(Btm, QueryCarriesTheCandidatesAsNeighborReports) {
  Cfg c;
  c.flags = 1 | 1u << 6;
  c.query_timeout = 100;
  c.attempts = 1000;
  Configure(c);
  constexpr uint8_t kApC[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x23};
  Known({{kApB, 11, 0}, {kApA, 6, 0}, {kApC, 36, 0}}, true);
  QueryResult qr;
  int32_t sent[2] = {0, 0};
  RunOn(WLAN_THREAD_RT, [&] { sent[0] = _wlan_btm_ofld_send_query(vdev(kSta), 19, QueryDone, &qr); });
  ASSERT_TRUE(sim::wait_idle());
  sim::clock_advance_us(100000);  // the query times out
  ASSERT_TRUE(sim::wait_idle());
  RunOn(WLAN_THREAD_RT, [&] { sent[1] = _wlan_btm_ofld_send_query(vdev(kSta), 3, QueryDone, &qr); });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(24, sent[0]);
  EXPECT_EQ(24, sent[1]);
  const auto q = Queries();
  ASSERT_EQ(2u, q.size());
  EXPECT_EQ(19u, q[0].reason);
  ASSERT_EQ(3u, q[0].elements.size());
  size_t bytes = 0;
  const struct {
    const uint8_t* bssid;
    uint8_t chan, pref;
  } want[] = {{kApB, 11, 3}, {kApA, 6, 2}, {kApC, 36, 1}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& e = q[0].elements[i];
    bytes += 2 + e.body.size();
    EXPECT_EQ(52u, e.id);
    ASSERT_EQ(16u, e.body.size());
    EXPECT_EQ(0, std::memcmp(e.body.data(), want[i].bssid, 6));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0, 0}), std::vector<uint8_t>(e.body.begin() + 6, e.body.begin() + 11))
        << "BSSID information and operating class 0";
    EXPECT_EQ(want[i].chan, e.body[11]);
    EXPECT_EQ(0u, e.body[12]) << "PHY type";
    EXPECT_EQ(std::vector<uint8_t>({3, 1, want[i].pref}), std::vector<uint8_t>(e.body.begin() + 13, e.body.end()));
  }
  EXPECT_EQ(54u, bytes);
  EXPECT_EQ(3u, q[1].reason);
  EXPECT_TRUE(q[1].elements.empty());
}

// The better access points: the cached ones other than the current AP,
// highest score first, while no older than the handoff's candidate age
// (all ones: always; 0: never).
TEST_F(Btm, BetterApsAreFreshCachedApsOtherThanTheCurrentOne) {
  Configure({});
  const struct {
    const char* name;
    uint32_t age;
    uint64_t after_us;
    size_t count;
  } rows[] = {{"always fresh", 0xffffffffu, 5000000, 2}, {"never", 0, 0, 0},
              {"within the age", 1000, 1000000, 2}, {"past the age", 1000, 1001000, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& c : RoamSetup(kSta, row.age)) (void)Cmd(c);
    RunOn(WLAN_THREAD_RT, [&] {
      wlan_roam_ho_cache_clear(r());
      // The current AP is heard first (strongest), then B and A.
      HearAps(r(), {{kApMac, 1, 0}, {kApB, 11, 0}, {kApA, 6, 0}}, false);
    });
    sim::clock_advance_us(row.after_us);
    ASSERT_TRUE(sim::wait_idle());
    uint8_t b[8][6] = {};
    uint32_t n = 99;
    RunOn(WLAN_THREAD_RT, [&] { n = wlan_roam_get_better_aps(vdev(kSta), b, 8, 10); });
    ASSERT_EQ(row.count, n);
    if (n == 2) {
      EXPECT_EQ(0, std::memcmp(b[0], kApB, 6)) << "higher score first";
      EXPECT_EQ(0, std::memcmp(b[1], kApA, 6));
    }
  }
}

// The BSSID history keeps ten access points: an eleventh takes the place
// of the first; one already listed is not added twice; the vdev's stop
// clears it.
TEST_F(Btm, BssidHistoryKeepsTenAndIsClearedAtStop) {
  auto mac = [](uint8_t i) { return std::array<uint8_t, 6>{0x02, 0x03, 0x7f, 0x00, 0x01, i}; };
  std::vector<uint32_t> in;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_roam_vdev* rc = r();
    for (uint8_t i = 1; i <= 10; ++i) wlan_roam_add_bssid_to_history(rc, mac(i).data(), 0);
    wlan_roam_add_bssid_to_history(rc, mac(5).data(), 0);  // listed already
    wlan_roam_add_bssid_to_history(rc, mac(11).data(), 0);
    for (uint8_t i = 1; i <= 11; ++i) in.push_back(wlan_roam_bssid_in_history(rc, mac(i).data(), 0));
    in.push_back(wlan_roam_cur_ap_in_history(vdev(kSta)));
    wlan_roam_add_cur_ap_to_history(vdev(kSta));
    in.push_back(wlan_roam_bssid_in_history(rc, kApMac, 0));
    in.push_back(wlan_roam_bssid_in_history(rc, mac(2).data(), 0));
  });
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}), in)
      << "11 replaced 1 (5 was not added again), the current AP replaced 2";
  (void)Cmd(build_vdev_down(kSta));
  (void)Cmd(build_vdev_stop(kSta));
  ASSERT_TRUE(sim::wait_idle());
  uint32_t after = 9;
  RunOn(WLAN_THREAD_RT, [&] { after = wlan_roam_bssid_in_history(r(), mac(3).data(), 0); });
  EXPECT_EQ(0u, after);
}

// Malformed or foreign requests go on to the host (0) and start nothing.
TEST_F(Btm, MalformedRequestsArePassedOn) {
  Configure({});
  const std::vector<uint8_t> good = BtmBody(5, kCandList, 0, 10, {{kApA, 6, 50}});
  struct Row {
    const char* name;
    std::vector<uint8_t> frame;
  } rows[] = {
      {"another sender", Action(good, kApA)},
      {"another action", Action({10, 8, 5, 0, 0})},
      {"only category and action", Action({10, 7})},
      {"fixed fields cut", Action({10, 7, 5, kCandList, 0, 0})},
      {"termination cut", Action(BtmBody(5, kBssTerm, 0, 10, {}, {4, 10, 1, 2, 3}))},
      {"session URL cut", Action(BtmBody(5, kEssDisassoc, 0, 10, {}, {20, 'h', 't'}))},
      {"element past the end", [&] {
         auto f = Action(good);
         f.insert(f.end(), {52, 40, 1, 2});
         return f;
       }()},
      {"header only", Action({})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(0u, RxDirect(r.frame));
  }
  EXPECT_EQ(0u, Invokes());
  EXPECT_TRUE(Responses().empty());
  // The connection has MBO and OCE off: consumed unanswered.
  RunOn(WLAN_THREAD_RT, [&] { vdev(kSta)->mbo_oce_disabled = 1; });
  EXPECT_EQ(1u, RxDirect(Action(good)));
  EXPECT_EQ(0u, Invokes());
}

// A retry delay with the wake flag (bit 10) informs the host (2).
TEST_F(Btm, RetryDelayWithTheWakeFlagInformsTheHost) {
  Cfg c;
  c.flags = 1 | 1u << 10;
  Configure(c);
  auto body = BtmBody(6, kCandList, 0, 10, {{kApA, 6, 50}});
  const std::vector<uint8_t> mbo = {221, 8, 0x50, 0x6f, 0x9a, 0x16, 8, 2, 30, 0};
  body.insert(body.end(), mbo.begin(), mbo.end());
  EXPECT_EQ(2u, RxDirect(Action(body)));
  auto rsp = Responses();
  ASSERT_EQ(1u, rsp.size());
  EXPECT_EQ(7u, rsp[0].status);
  // The response carries an MBO element (the request had one).
  bool has_mbo = false;
  for (const auto& e : rsp[0].elements) has_mbo |= e.id == 221 && e.body.size() >= 4 && e.body[3] == 0x16;
  EXPECT_TRUE(has_mbo);
}

// Roaming's drop at vdev deletion releases the offload and its client.
TEST_F(Btm, DeleteDropsTheContext) {
  Configure({});
  ASSERT_TRUE(vdev(kSta)->btm);
  for (const auto& cmd : {build_vdev_down(kSta), build_vdev_stop(kSta), build_peer_delete(kSta, kApMac),
                          build_vdev_delete(kSta)}) {
    ASSERT_TRUE(wmi->send(cmd));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(vdev(kSta)->btm);
}

// The device has one offload context: a second station asking while the
// first holds it is refused (the firmware goes on), and takes it once the
// first one's offload has ended.
TEST_F(Btm, SecondVdevIsRefusedWhileTheContextIsTaken) {
  constexpr uint32_t kSta2 = 2;
  constexpr uint8_t kSta2Mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};
  Configure({});
  ASSERT_TRUE(vdev(kSta)->btm);
  ASSERT_TRUE(wmi->send(build_vdev_create(kSta2, kVdevSta, 0, kSta2Mac)));
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(vdev(kSta2));
  (void)Cmd(build_roam_btm_config(kSta2, {1, 0, 0, 300, 0, 0, 0}));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(vdev(kSta2)->btm);
  EXPECT_TRUE(vdev(kSta)->btm);
  (void)Cmd(build_roam_btm_config(kSta, {0, 0, 0, 0, 0, 0, 0}));
  (void)Cmd(build_roam_btm_config(kSta2, {1, 0, 0, 300, 0, 0, 0}));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_FALSE(vdev(kSta)->btm);
  EXPECT_TRUE(vdev(kSta2)->btm);
}

// ---- neighbor reports ------------------------------------------------------------------

// A Neighbor Report Response (category 5, action 5) with its token and elements.
std::vector<uint8_t> NbrRsp(uint8_t token, const std::vector<Cand>& cands, const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> b = {5, 5, token};
  for (const Cand& c : cands) {
    const auto e = NeighborReport(c);
    b.insert(b.end(), e.begin(), e.end());
  }
  b.insert(b.end(), extra.begin(), extra.end());
  return Action(b);
}

class NbrRpt : public Btm {
 public:
  void SetUp() override {
    Btm::SetUp();
    if (HasFatalFailure()) return;
    // The access point's beacon announces neighbor reports (RM Enabled
    // Capabilities, bit 1 of the first octet).
    const std::vector<uint8_t> b = Beacon(kApMac, 1, {70, 5, 0x02, 0, 0, 0, 0});
    uint32_t nbr = 0;
    RunOn(WLAN_THREAD_RT, [&] {
      bss->flags |= 1u;
      wlan_roam_vdev_beacon_ie_handler(vdev(kSta), b.data(), (uint32_t)b.size());
      nbr = wlan_roam_ap_supports_nbr_rpt(vdev(kSta));
    });
    ASSERT_EQ(1u, nbr);
    // Roaming's RSSI threshold 20, from the host.
    ASSERT_TRUE(wmi->send(build_roam_rssi_thresh(kSta, 20, 0)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
  }
  void Config(const Nbr11kConfig& c) {
    ASSERT_TRUE(wmi->send(build_11k_offload_config(c)));
    wmi->pump();
    ASSERT_TRUE(sim::wait_idle());
  }
  // Roaming allows the offload for the connection.
  void Enable() {
    RunOn(WLAN_THREAD_RT, [&] { wlan_11k_offload_enable(vdev(kSta)); });
    ASSERT_TRUE(sim::wait_idle());
  }
  void Trigger() {
    RunOn(WLAN_THREAD_RT, [&] { wlan_11k_offload_trigger(vdev(kSta)); });
    ASSERT_TRUE(sim::wait_idle());
  }
  uint32_t RxRsp(const std::vector<uint8_t>& f) {
    std::vector<uint8_t> b = f;
    offldmgr_mgmt_buf m = {};
    m.frame = b.data();
    m.len = (uint32_t)b.size();
    uint32_t r = 0xff;
    RunOn(WLAN_THREAD_RT, [&] { r = wlan_11k_offload_rx_response(vdev(kSta), bss->wal, &m); });
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  std::vector<ieee80211::NeighborReportRequest> Requests() {
    std::vector<ieee80211::NeighborReportRequest> out;
    for (const auto& s : local_air::on_air()) {
      const auto fr = ieee80211::decode(s.bytes);
      if (!fr || !fr->is(ieee80211::Type::Mgmt, ieee80211::kSubAction)) continue;
      if (auto r = ieee80211::parse_neighbor_report_request(fr->body)) {
        EXPECT_EQ(0, std::memcmp(fr->addrs[0].data(), kApMac, 6));
        out.push_back(*r);
      }
    }
    return out;
  }
  const brssi_mon_requester* Requester3() {
    const brssi_mon_vdev_ctx* m = vdev(kSta)->misc.brssi;
    for (const brssi_mon_requester* r = m ? m->req_head : nullptr; r; r = r->next)
      if (r->id == 3) return r;
    return nullptr;
  }
};

// The RSSI falls below roaming's threshold + offset: a request goes out with
// the host's SSID; its response fills the cache, which then holds for its
// lifetime (30 s): a trigger within it sends nothing, one after it does.
TEST_F(NbrRpt, RssiDropSendsARequestAndTheResponseFillsTheCache) {
  Nbr11kConfig c;
  c.vdev = kSta;
  c.rssi_offset = 5;
  c.cache_lifetime_s = 30;
  c.ssid = "net";
  Config(c);
  ASSERT_TRUE(vdev(kSta)->nbr11k);
  Enable();
  const brssi_mon_requester* r3 = Requester3();
  ASSERT_TRUE(r3);
  EXPECT_EQ(1u, r3->flags & 3u) << "the low event armed";
  EXPECT_EQ(25u, r3->low) << "roaming's threshold 20 + offset 5";
  // Weak beacons: the monitor calls its requester with the low event.
  RunOn(WLAN_THREAD_RT, [&] {
    const brssi_mon_event ev = {BRSSI_MON_KIND_LOW, vdev(kSta)};
    r3->cb(r3->arg, &ev);
  });
  ASSERT_TRUE(sim::wait_idle());
  auto req = Requests();
  ASSERT_EQ(1u, req.size());
  EXPECT_EQ(1u, req[0].token);
  ASSERT_EQ(1u, req[0].elements.size());
  EXPECT_EQ(0u, req[0].elements[0].id);
  EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 't'}), req[0].elements[0].body);
  EXPECT_EQ(2u, Requester3()->flags & 3u) << "now the high event is armed";
  EXPECT_EQ(40u, Requester3()->high) << "threshold + 20";
  // The response: two candidates, the second without a preference.
  EXPECT_EQ(1u, RxRsp(NbrRsp(1, {{kApA, 36, 9}, {kApB, 11, -1}})));
  const wlan_btm_req_rec& cache = vdev(kSta)->btm_req;
  ASSERT_EQ(2u, cache.cand_count);
  EXPECT_EQ(0, std::memcmp(cache.cand[0].bssid, kApA, 6));
  EXPECT_EQ(36u, cache.cand[0].chan);
  EXPECT_EQ(9u, cache.cand[0].pref);
  EXPECT_EQ(255u, cache.cand[1].pref);
  const uint32_t* map = vdev(kSta)->roam_ctx->chan_bitmap;
  EXPECT_FALSE(map[36 / 32] & (1u << (36 % 32))) << "with a cache lifetime the channels are not pushed";
  EXPECT_FALSE(map[11 / 32] & (1u << (11 % 32)));
  uint32_t valid = 0;
  RunOn(WLAN_THREAD_RT, [&] { valid = wlan_11k_offload_nbr_rpt_is_valid(vdev(kSta)); });
  EXPECT_EQ(1u, valid);
  sim::clock_advance_us(29000000);
  ASSERT_TRUE(sim::wait_idle());
  Trigger();
  EXPECT_EQ(1u, Requests().size()) << "the cache is still valid";
  sim::clock_advance_us(2000000);
  ASSERT_TRUE(sim::wait_idle());
  Trigger();
  req = Requests();
  ASSERT_EQ(2u, req.size());
  EXPECT_EQ(2u, req[1].token);
}

// One automatic request allowed: the second trigger sends nothing, a host
// request (0x3d002) still goes out; the host's oversized SSID is refused.
TEST_F(NbrRpt, AutomaticRequestLimitLeavesHostRequests) {
  Nbr11kConfig c;
  c.vdev = kSta;
  c.max_auto_requests = 1;
  Config(c);
  Enable();
  Trigger();
  Trigger();
  EXPECT_EQ(1u, Requests().size());
  ASSERT_TRUE(wmi->send(build_11k_nbr_rpt_req(kSta, "host-ssid")));
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  auto req = Requests();
  ASSERT_EQ(2u, req.size());
  ASSERT_EQ(1u, req[1].elements.size());
  EXPECT_EQ(9u, req[1].elements[0].body.size());
  ASSERT_TRUE(wmi->send(build_11k_nbr_rpt_req(kSta, "x", 33)));
  wmi->pump();
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, Requests().size());
}

// Without the parameter TLV, with flags 0 or an SSID over 32 bytes the
// offload stays off; a valid configuration replaces the earlier one.
TEST_F(NbrRpt, ConfigurationsThatLeaveTheOffloadOff) {
  Nbr11kConfig ok;
  ok.vdev = kSta;
  Nbr11kConfig no_params = ok, no_flags = ok, long_ssid = ok, ssid32 = ok;
  no_params.with_params = false;
  no_flags.flags = 0;
  long_ssid.ssid_len_override = 33;
  ssid32.ssid = std::string(32, 's');
  const struct {
    const char* name;
    Nbr11kConfig cfg;
    bool on;
  } rows[] = {{"valid", ok, true}, {"no parameters", no_params, false}, {"flags 0", no_flags, false},
              {"SSID 33", long_ssid, false}, {"SSID 32", ssid32, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Config(r.cfg);
    EXPECT_EQ(r.on, vdev(kSta)->nbr11k != nullptr);
  }
}

// Responses: the token must be the current one (a wrong one leaves the
// cache); after token 255 the next request carries 1; malformed element
// areas are consumed and store nothing past the flaw.
TEST_F(NbrRpt, ResponsesNeedTheTokenAndWholeElements) {
  Nbr11kConfig c;
  c.vdev = kSta;
  Config(c);
  Enable();
  Trigger();
  ASSERT_EQ(1u, Requests().size());
  EXPECT_EQ(1u, RxRsp(NbrRsp(1, {{kApA, 6, 1}})));
  ASSERT_EQ(1u, vdev(kSta)->btm_req.cand_count);
  EXPECT_TRUE(vdev(kSta)->roam_ctx->chan_bitmap[0] & (1u << 6)) << "no cache lifetime: the channels go to the roam map";
  EXPECT_EQ(0u, RxRsp(NbrRsp(9, {{kApB, 11, 1}}))) << "a wrong token is passed on";
  EXPECT_EQ(0, std::memcmp(vdev(kSta)->btm_req.cand[0].bssid, kApA, 6));
  const struct {
    const char* name;
    std::vector<uint8_t> frame;
    uint32_t verdict, cached;
  } rows[] = {
      {"from another address", [] { auto f = NbrRsp(2, {{kApB, 11, 1}}); std::memcpy(&f[10], kApA, 6); return f; }(),
       0, 1},
      {"another category", [] { auto f = NbrRsp(2, {{kApB, 11, 1}}); f[24] = 4; return f; }(), 0, 1},
      {"no element", NbrRsp(2, {}), 1, 0},
      {"element area under 13 bytes", NbrRsp(3, {}, {52, 3, 1, 2, 3}), 1, 0},
      {"second element runs past the end", NbrRsp(4, {{kApA, 6, 1}}, {52, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 1,
       1},
      {"another element marks it flawed", NbrRsp(5, {{kApB, 11, 1}}, {0, 3, 'n', 'e', 't'}), 1, 1},
      {"another element runs past the end", NbrRsp(6, {{kApB, 11, 1}}, {0, 30, 'n', 'e', 't'}), 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.verdict, RxRsp(r.frame));
    EXPECT_EQ(r.cached, vdev(kSta)->btm_req.cand_count);
  }
  // Tokens 7..255 answered in turn; the next request carries 1.
  for (int t = 7; t <= 255; ++t) ASSERT_EQ(1u, RxRsp(NbrRsp((uint8_t)t, {{kApA, 6, 1}}))) << t;
  Trigger();
  auto req = Requests();
  ASSERT_EQ(2u, req.size());
  EXPECT_EQ(1u, req[1].token);
}

// The periodic trigger fires once per access point: it sends a request and
// adds the AP to roaming's history; with the AP in the history it does not.
TEST_F(NbrRpt, PeriodicTriggerOncePerAccessPoint) {
  Nbr11kConfig c;
  c.vdev = kSta;
  c.periodic_s = 10;
  c.roam_scan_param = 0x1234;
  Config(c);
  Enable();
  // The roam-scan trigger is a client of roaming's PER monitor: the
  // parameter's low byte as its percentage, 10 samples each way.
  const wlan_roam_per_ctx& per = vdev(kSta)->roam_ctx->per;
  ASSERT_EQ(1u, per.client_count);
  EXPECT_EQ(0x34u, per.clients[0].rx_pct);
  EXPECT_EQ(0x34u, per.clients[0].tx_pct);
  EXPECT_EQ(10u, per.clients[0].rx_cmp);
  EXPECT_EQ(10u, per.clients[0].tx_cmp);
  sim::clock_advance_us(9999000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(Requests().empty());
  sim::clock_advance_us(1000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, Requests().size());
  uint32_t in_history = 0;
  RunOn(WLAN_THREAD_RT, [&] { in_history = wlan_roam_cur_ap_in_history(vdev(kSta)); });
  EXPECT_EQ(1u, in_history) << "the access point went into roaming's history";
  Enable();  // the next connection to the same AP
  sim::clock_advance_us(10000000);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, Requests().size());
  // Roaming's roam-scan trigger asks again.
  EXPECT_EQ(1u, per.client_count) << "the second enabling registers the client again";
  ASSERT_TRUE(per.clients[0].cb);
  RunOn(WLAN_THREAD_RT, [&] { per.clients[0].cb(vdev(kSta), per.clients[0].word0, 4, per.clients[0].word1); });
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(2u, Requests().size());
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// ---- from the air ----------------------------------------------------------------------
// A station connected on the ready data path (its BSS peer made over WMI,
// the host's receive ring set up): the access point's BTM Request and
// Neighbor Report Response come over the modelled air, the MAC writes each
// into the firmware's receive ring and the receive path hands it to the
// offload manager's clients. The station's answers are read off the air.
class BtmAir : public DataPathE2E {
 protected:
  static constexpr Mac6 kAirAp = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x40};
  void Prepare() override {
    sim::diag_watch("ROAM_EXT_INVOKE_REQ");
    CreateVdev(wmi_host::kVdevSta);
    CreatePeer(kAirAp, wmi_host::kPeerBss);
    StartVdev();
    t2h();
    VdevUp(kAirAp);
    t2h();
    HostRxRing(64, 48, true, 2048);
    ASSERT_TRUE(vdev(0) && (vdev(0)->state_flags & WLAN_VDEV_ST_UP));
    wal_pdev* pdev = g_wal_soc->pdev[0];
    ap.ast_index = zn_wal_ast_search_index(static_cast<wal_ast_table*>(pdev->ast), pdev->soc, kAirAp.data());
    sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  }
  void TearDown() override {
    sim::hw::mac::set_irq_handler(nullptr);
    DataPathE2E::TearDown();
  }
  // A frame of the access point to the station (vdev 0's address).
  static Bytes FromAp(const Bytes& body) {
    Bytes f(24, 0);
    f[0] = 0xd0;
    std::memcpy(&f[4], kVdevMac.data(), 6);
    std::memcpy(&f[10], kAirAp.data(), 6);
    std::memcpy(&f[16], kAirAp.data(), 6);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
  void FromAir(const Bytes& body) {
    ASSERT_TRUE(ap.send(FromAp(body))) << "the MAC refused the frame";
    ASSERT_TRUE(sim::wait_idle());
    drain();
  }
  // The station's action frames to the access point on the air, decoded.
  static std::vector<ieee80211::Frame> Sent() {
    std::vector<ieee80211::Frame> out;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& m : pp.mpdus) {
        const auto f = ieee80211::decode(m.frame);
        if (f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubAction) && f->addrs.size() >= 2 &&
            std::memcmp(f->addrs[0].data(), kAirAp.data(), 6) == 0 &&
            std::memcmp(f->addrs[1].data(), kVdevMac.data(), 6) == 0)
          out.push_back(*f);
      }
    return out;
  }
  void RunRt(std::function<void()> body) {
    run_on("WLAN RT", std::move(body));
    ASSERT_TRUE(sim::wait_idle());
  }
  static wlan_vdev* vdev(uint32_t id) { return g_wlan_dev->vdevs[id]; }
  host::air::Peer ap;
};

// A BTM Request with two candidates invokes roaming best first and the
// response names the best; after an RSSI drop the neighbor report request
// goes out and the response from the air fills the cache.
TEST_F(BtmAir, RequestAndNeighborReportFromTheAir) {
  const uint32_t w[9] = {0, 0, 1, 0, 0, 300, 0, 0, 0};
  RunRt([&] { _wlan_btm_ofld_vdev_init(vdev(0), w); });
  for (const auto& c : RoamSetup(0)) ASSERT_TRUE(wmi->send(c));
  drain();
  ASSERT_EQ(0xffffffffu, vdev(0)->roam_ctx->ho_cfg.validity);
  RunRt([&] { HearAps(vdev(0)->roam_ctx, {{kApA, 6, 0}, {kApB, 11, 0}}, false); });
  FromAir(BtmBody(9, kCandList | kAbridged, 0, 15, {{kApA, 6, 100}, {kApB, 11, 200}}));
  EXPECT_EQ(1u, sim::diag_watch_count()) << "roaming was asked once";
  const wlan_roam_cnd_list& l = vdev(0)->roam_ctx->cnd_list;
  ASSERT_EQ(2u, l.count) << "the handoff took both candidates";
  EXPECT_EQ(0, std::memcmp(l.c[0].bssid, kApB, 6)) << "best first";
  std::vector<ieee80211::BtmResponse> rsp;
  for (const auto& f : Sent())
    if (auto r = ieee80211::parse_btm_response(f.body)) rsp.push_back(*r);
  ASSERT_EQ(1u, rsp.size());
  EXPECT_EQ(9u, rsp[0].token);
  EXPECT_EQ(0u, rsp[0].status);
  ASSERT_TRUE(rsp[0].target);
  EXPECT_EQ(0, std::memcmp(rsp[0].target->data(), kApB, 6));

  // The neighbor report: the host's configuration, roaming's threshold 20
  // and the access point's support; the RSSI drop sends the request.
  const std::vector<uint8_t> b = Beacon(kAirAp.data(), 1, {70, 5, 0x02, 0, 0, 0, 0});
  RunRt([&] {
    static_cast<wlan_peer*>(vdev(0)->bss_peer)->flags |= 1u;
    wlan_roam_vdev_beacon_ie_handler(vdev(0), b.data(), (uint32_t)b.size());
  });
  ASSERT_TRUE(vdev(0)->roam_ctx->ap_caps & WLAN_ROAM_AP_CAP_NBR_RPT);
  ASSERT_TRUE(wmi->send(build_roam_rssi_thresh(0, 20, 0)));
  Nbr11kConfig c;
  c.vdev = 0;
  c.rssi_offset = 5;
  c.cache_lifetime_s = 30;
  c.ssid = "net";
  ASSERT_TRUE(wmi->send(build_11k_offload_config(c)));
  drain();
  ASSERT_TRUE(vdev(0)->nbr11k);
  RunRt([&] { wlan_11k_offload_enable(vdev(0)); });
  const brssi_mon_requester* r3 = nullptr;
  for (const brssi_mon_requester* r = vdev(0)->misc.brssi ? vdev(0)->misc.brssi->req_head : nullptr; r; r = r->next)
    if (r->id == 3) r3 = r;
  ASSERT_TRUE(r3);
  RunRt([&] {
    const brssi_mon_event ev = {BRSSI_MON_KIND_LOW, vdev(0)};
    r3->cb(r3->arg, &ev);
  });
  std::vector<ieee80211::NeighborReportRequest> req;
  for (const auto& f : Sent())
    if (auto r = ieee80211::parse_neighbor_report_request(f.body)) req.push_back(*r);
  ASSERT_EQ(1u, req.size());
  EXPECT_EQ(1u, req[0].token);
  // The response from the air (category 5, action 5, token 1) fills the cache.
  Bytes body = {5, 5, 1};
  for (const Cand& k : std::vector<Cand>{{kApA, 36, 9}, {kApB, 11, -1}}) {
    const auto e = NeighborReport(k);
    body.insert(body.end(), e.begin(), e.end());
  }
  FromAir(body);
  const wlan_btm_req_rec& cache = vdev(0)->btm_req;
  ASSERT_EQ(2u, cache.cand_count);
  EXPECT_EQ(0, std::memcmp(cache.cand[0].bssid, kApA, 6));
  EXPECT_EQ(36u, cache.cand[0].chan);
  EXPECT_EQ(9u, cache.cand[0].pref);
  EXPECT_EQ(255u, cache.cand[1].pref);
  uint32_t valid = 0;
  RunRt([&] { valid = wlan_11k_offload_nbr_rpt_is_valid(vdev(0)); });
  EXPECT_EQ(1u, valid);
  EXPECT_EQ(0, sim::fatal_count());
}

// A BTM Request from the air names AP2 (2437 MHz), which roaming has
// heard: the response accepts it, roaming's handoff authenticates and
// reassociates with the scripted AP2, and the roam's end reaches the
// offload as roamed: for its hold time (300 s) the offload keeps roam
// triggers 2, 3, 5, 9 and 10 disabled.
TEST_F(BtmAir, RequestRoamsToTheNamedAccessPoint) {
  static constexpr Mac6 kAp2 = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x42};
  constexpr uint32_t kAp2Mhz = 2437;
  const uint32_t w[9] = {0, 0, 1, 0, 0, 300, 0, 0, 0};
  RunRt([&] { _wlan_btm_ofld_vdev_init(vdev(0), w); });
  for (const auto& c : RoamSetup(0)) ASSERT_TRUE(wmi->send(c));
  drain();
  wlan_roam_vdev* r = vdev(0)->roam_ctx;
  ASSERT_EQ(1u, r->ho_initialised);
  RunRt([&] { HearAps(r, {{kAp2.data(), 6, 0}}, false); });
  FromAir(BtmBody(3, kCandList | kAbridged, 0, 15, {{kAp2.data(), 6, 200}}));
  std::vector<ieee80211::BtmResponse> rsp;
  for (const auto& f : Sent())
    if (auto b = ieee80211::parse_btm_response(f.body)) rsp.push_back(*b);
  ASSERT_EQ(1u, rsp.size());
  EXPECT_EQ(3u, rsp[0].token);
  EXPECT_EQ(0u, rsp[0].status);
  ASSERT_TRUE(rsp[0].target);
  EXPECT_EQ(0, std::memcmp(rsp[0].target->data(), kAp2.data(), 6));

  // The device's management frames of `subtype` to AP2, and AP2's answers:
  // on the air and to the connection engine on AP2's channel.
  auto sent_to_ap2 = [](uint8_t subtype) {
    std::vector<uint32_t> freqs;
    for (uint32_t mac = 0; mac < 2; ++mac)
      for (const auto& pp : sim::hw::mac::sched::ppdus(mac))
        for (const auto& m : pp.mpdus) {
          const auto f = ieee80211::decode(m.frame);
          if (f && f->type == ieee80211::Type::Mgmt && f->subtype == subtype && !f->addrs.empty() &&
              std::memcmp(f->addrs[0].data(), kAp2.data(), 6) == 0)
            freqs.push_back(pp.radio.freq_mhz);
        }
    return freqs;
  };
  auto answer = [&](Bytes f) {
    sim::hw::mac::sched::air_send_peer(0, f, host::air::on_air(host::air::describe(f)));
    f.insert(f.end(), 4, 0);  // the check sequence
    RunRt([&] { (void)wlan_mlme_mgmt_rx_handler(g_wlan_dev->mlme, f.data(), (uint32_t)f.size(), kAp2Mhz, 50); });
    sim::clock_advance_us(2000);
    ASSERT_TRUE(sim::wait_idle());
  };
  // The radio stays on the home channel for its critical time (1.5 s from the vdev start).
  for (int i = 0; i < 2000 && sent_to_ap2(0xb).empty(); ++i) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  ASSERT_EQ(std::vector<uint32_t>{kAp2Mhz}, sent_to_ap2(0xb)) << "the authentication, on AP2's channel";
  ASSERT_NO_FATAL_FAILURE(answer(host::air::auth_response(kVdevMac, kAp2, 0)));
  ASSERT_EQ(std::vector<uint32_t>{kAp2Mhz}, sent_to_ap2(0x2)) << "the reassociation request";
  ASSERT_NO_FATAL_FAILURE(answer(host::air::assoc_response(kVdevMac, kAp2, true, 0, 5, {1, 2, 0x82, 0x84})));
  for (int i = 0; i < 100 && r->ho.state != ROAM_HO_CONNECTED && r->ho.state < ROAM_HO_AUTHENTICATED; ++i) {
    sim::clock_advance_us(1000);
    ASSERT_TRUE(sim::wait_idle());
  }
  // An open connection: the supplicant has nothing to add.
  if (r->ho.state == ROAM_HO_CONNECTED) RunRt([&] { wlan_roam_ho_update_status(r, 0); });
  ASSERT_GE(r->ho.state, ROAM_HO_AUTHENTICATED);
  constexpr uint32_t kHeld = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 9 | 1u << 10;
  EXPECT_EQ(kHeld, r->disabled_mask[WLAN_BTM_TRIGGER_REQUESTER] & 0xffffu) << "the offload heard: roamed";
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
