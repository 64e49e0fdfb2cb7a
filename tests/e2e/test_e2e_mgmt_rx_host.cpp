// The host filter on a station vdev: deauthentications from the access
// point go up, at most five a second and then one per second; action
// frames from the associated access point follow their category; a frame
// the filter refuses on a vdev in forward-all mode goes up with status bit
// 0x40. Frames are handed to the filter on "WLAN RT" as the offload manager
// does after its clients; the host reads them as 0x7001.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/sim_diagpkt.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wal/datapath/rx/zn_wal_rx.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint32_t kSta = 0;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x01, 0x50};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x01, 0x51};
constexpr uint8_t kOther[6] = {0x02, 0x03, 0x7f, 0x00, 0x01, 0x52};

class MgmtRxHostE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(kSta, 1, kBssid));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ap = static_cast<wlan_peer*>(vdev(kSta)->bss_peer)->wal;
    (void)wmi->take_events();
  }
  // A management frame from `ta` in BSS `bssid` to the station, with the 4
  // FCS bytes the receive buffer holds.
  static std::vector<uint8_t> Mgmt(uint8_t subtype, const uint8_t* ta, const uint8_t* bssid,
                                   std::vector<uint8_t> body) {
    std::vector<uint8_t> f = {(uint8_t)(subtype << 4), 0, 0, 0};
    f.insert(f.end(), kMac, kMac + 6);
    f.insert(f.end(), ta, ta + 6);
    f.insert(f.end(), bssid, bssid + 6);
    f.insert(f.end(), {0x30, 0x00});
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), 4, 0);
    return f;
  }
  // Hands the frame over as the receive path does (thread message 1 on
  // "WLAN RT", the transmitter looked up there, RSSI 50); the 0x7001 events
  // the host then got. `from_ap` false: a stranger's frame.
  std::vector<MgmtRx> Rx(std::vector<uint8_t> f, bool = true) {
    RunOn(WLAN_THREAD_RT, [&] { _offldmgr_rx_mgmt_handoff(g_wal_soc->pdev[0], f.data(), (uint32_t)f.size(), 50); });
    wmi->pump();
    std::vector<MgmtRx> out;
    for (const Event& e : wmi->take_events()) {
      if (e.id != wmi_host::WMI_MGMT_RX_EVENTID) continue;
      EXPECT_TRUE(e.ok) << e.error;
      if (auto m = parse_mgmt_rx(e)) out.push_back(*m);
    }
    return out;
  }
  static void FwdToHost(bool on) {
    RunOn(WLAN_THREAD_RT, [on] { wlan_mgmt_rx_set_fwd_to_host(WLAN_MGMT_RX_DEVICE, on ? 1 : 0); });
  }
  wal_peer* ap = nullptr;
};

}  // namespace

TEST_F(MgmtRxHostE2E, SixDeauthenticationsInASecond) {
  const std::vector<uint8_t> deauth = Mgmt(12, kBssid, kBssid, {7, 0});
  const wlan_stats_ctx* st = wlan_stats_get_ctx(g_wlan_dev);
  ASSERT_NE(nullptr, st);
  const uint32_t counted = st->iface[kSta].mgmt_count;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(1u, Rx(deauth).size()) << "deauthentication " << i;
    sim::clock_advance_us(100000);
  }
  EXPECT_TRUE(Rx(deauth).empty()) << "the sixth within a second of the last one passed";
  sim::clock_advance_us(1000000);
  const auto later = Rx(deauth);
  ASSERT_EQ(1u, later.size()) << "one a second later goes up";
  EXPECT_EQ(std::vector<uint8_t>(deauth.begin(), deauth.end() - 4), later[0].frame);
  EXPECT_EQ(26u, later[0].frame_len);
  EXPECT_EQ(1u, later[0].channel);
  EXPECT_EQ(counted + 7, st->iface[kSta].mgmt_count) << "every frame of the access point is counted";
  // A deauthentication of another BSS names no vdev of ours.
  EXPECT_TRUE(Rx(Mgmt(12, kOther, kOther, {7, 0}), false).empty());
}

// A vdev that is not up takes every deauthentication; the station whose
// access point sends them still counts them, and from the sixth within a
// second passes none on.
TEST_F(MgmtRxHostE2E, DeauthenticationsCountOnTheirStationWhileAnotherVdevComesUp) {
  constexpr uint32_t kSta2 = 1;
  const uint8_t mac2[6] = {0x02, 0x03, 0x7f, 0x00, 0x01, 0x60};
  Cmd(build_vdev_create(kSta2, kVdevSta, 0, mac2));
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  Cmd(build_vdev_start(kSta2, s));
  RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta2), kOther, WLAN_PEER_TYPE_BSS)); });
  Cmd(build_vdev_up(kSta2, 1, kOther));
  ASSERT_TRUE(vdev(kSta2)->state_flags & WLAN_VDEV_ST_UP);
  Cmd(build_vdev_down(kSta));
  ASSERT_FALSE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
  (void)wmi->take_events();
  std::vector<uint8_t> deauth = Mgmt(12, kOther, kOther, {7, 0});
  std::copy(mac2, mac2 + 6, deauth.begin() + 4);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(1u, Rx(deauth).size()) << "deauthentication " << i;
    sim::clock_advance_us(100000);
  }
  EXPECT_TRUE(Rx(deauth).empty()) << "the sixth within a second of the last one passed";
  EXPECT_EQ(1u, Rx(Mgmt(12, kBssid, kBssid, {7, 0})).size()) << "another BSS's: the vdev not up takes it";
}

TEST_F(MgmtRxHostE2E, ActionFramesAndForwardAll) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool from_ap;
    size_t delivered;
  };
  const std::vector<Case> cases = {
      {"vendor action from the AP to the station", Mgmt(13, kBssid, kBssid, {127, 0, 0x50, 0xf2, 1, 2}), true, 1},
      {"public action from the AP", Mgmt(13, kBssid, kBssid, {4, 10, 0, 0}), true, 1},
      {"block-ack action", Mgmt(13, kBssid, kBssid, {3, 1, 0, 0}), true, 0},
      {"action with an all-zero address 3", Mgmt(13, kBssid, std::vector<uint8_t>(6, 0).data(), {127, 0, 0, 0}), true,
       0},
      {"beacon shorter than 40 bytes", Mgmt(8, kBssid, kBssid, std::vector<uint8_t>(12, 0)), true, 0},
      {"probe request, host did not ask", Mgmt(4, kOther, kOther, {0, 0}), false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.delivered, Rx(c.frame, c.from_ap).size()) << c.name;
  // The access point's frames fed the station's signal history (RSSI 50).
  const wal_vdev_snr_hist& h = vdev(kSta)->wal->snr_hist;
  const uint32_t last = (h.index[0] + WAL_VDEV_SNR_SLOTS - 1) % WAL_VDEV_SNR_SLOTS;
  EXPECT_EQ(50, h.ring[0][last].snr);

  // Forward-all (vdev parameter 147, bit 0): the refused block-ack frame
  // goes up marked 0x40.
  Cmd(build_vdev_set_param(kSta, 147, 1));
  const auto fwd = Rx(Mgmt(13, kBssid, kBssid, {3, 1, 0, 0}));
  ASSERT_EQ(1u, fwd.size());
  EXPECT_EQ(0x40u, fwd[0].status & 0x40);
  Cmd(build_vdev_set_param(kSta, 147, 0));
  EXPECT_TRUE(Rx(Mgmt(13, kBssid, kBssid, {3, 1, 0, 0})).empty());
}

// A phy-error report whose first word reads 0xBB, 2 in its top bytes is the
// access point's beamforming feedback: its 24-byte header names the station
// (address 1) and the access point (address 2), and the report behind it
// becomes the access point's channel-vector entry; the host hears nothing of
// it. Feedback naming a vdev we do not have is dropped.
TEST_F(MgmtRxHostE2E, BeamformingFeedbackInAPhyErrorReportIsKept) {
  auto report = [](const uint8_t* own, const uint8_t* bss) {
    std::vector<uint8_t> r = {0x00, 0x00, 0x02, 0xbb};  // 0xbb02xxxx, little-endian
    r.insert(r.end(), own, own + 6);
    r.insert(r.end(), bss, bss + 6);
    r.resize(24, 0);
    // VHT MIMO control at bytes 2-4 of the report: Nc 1, Nr 3, 20 MHz, SU.
    const std::vector<uint8_t> body = {0x00, 0x00, 0x19, 0x00, 0x04, 1, 2, 3, 4, 5, 6, 7, 8};
    r.insert(r.end(), body.begin(), body.end());
    return r;
  };
  static data_rx_mgmt_status st;
  st = {};
  st.flags = DATA_RX_MGMT_F_PHY_ERR;
  st.phyerr_code = 1;
  static std::vector<uint8_t> f;
  auto hand = [this](const std::vector<uint8_t>& r) {
    f = r;
    RunOn(WLAN_THREAD_RT, [] { _offldmgr_rx_mgmt_handoff(g_wal_soc->pdev[0], f.data(), (uint32_t)f.size(), 50, &st); });
    wmi->pump();
    size_t n = 0;
    for (const Event& e : wmi->take_events()) n += e.id == wmi_host::WMI_PHYERR_EVENTID || e.id == wmi_host::WMI_MGMT_RX_EVENTID;
    return n;
  };
  ASSERT_NE(nullptr, ap);
  const uint32_t dropped = wlan_mgmt_rx_dropped_count();
  EXPECT_EQ(0u, hand(report(kMac, kBssid)));
  EXPECT_NE(WAL_TXBF_SLOT_EMPTY, ap->txbf_cv_slot[0]) << "the access point's report is kept";
  EXPECT_EQ(dropped, wlan_mgmt_rx_dropped_count());
  EXPECT_EQ(0u, hand(report(kMac, kOther)));
  EXPECT_EQ(dropped + 1, wlan_mgmt_rx_dropped_count()) << "feedback of a BSS that is not ours";
  EXPECT_EQ(0, sim::fatal_count());
}

// VHT group-id management from the access point (category 21, action 1,
// 50 bytes: 8 bytes of membership, a bit per group, and 16 bytes of user
// positions, 2 bits per group) programs the station's group table: every
// member group with its position, nothing else. The host never hears of
// it. Once the access point is an MU beamformer (VHT capability bit 19 at
// association), the MAC's MU queues of groups 1 to 62 follow: a member
// group's queue is enabled with its user position (queue bit q of the
// MAC's queue words +0x12094/+0x12098, 2-bit field q mod 16 of word
// +0x1209c + 4 x (q / 16)), the others are paused. A shorter frame or one
// from a stranger programs nothing.
TEST_F(MgmtRxHostE2E, GroupIdManagementProgramsTheGroupTableAndMuQueues) {
  // Members: 1 (position 3), 2 (0), 62 (2), 63 (1); group 5 has position 3
  // but no membership.
  std::vector<uint8_t> body = {21, 1, 0x06, 0, 0, 0, 0, 0, 0, 0xc0};
  std::vector<uint8_t> pos(16, 0);
  pos[0] = 3 << 2;
  pos[1] = 3 << 2;
  pos[15] = 2 << 4 | 1 << 6;
  body.insert(body.end(), pos.begin(), pos.end());
  ASSERT_EQ(50u, 24 + body.size());
  auto reg = [](uint32_t off) { return sim::hw::peek(sim::hw::win(sim::hw::mac::kBlock[0] + off)); };
  auto member = [](uint32_t g) { return (vdev(kSta)->wal->mu_group_member[g / 32] >> (g % 32)) & 1; };

  std::vector<uint8_t> shorter = Mgmt(13, kBssid, kBssid, std::vector<uint8_t>(body.begin(), body.end() - 1));
  EXPECT_TRUE(Rx(shorter).empty());
  EXPECT_TRUE(Rx(Mgmt(13, kOther, kBssid, body), false).empty());
  for (uint32_t g : {1u, 2u, 62u, 63u}) EXPECT_EQ(0u, member(g)) << "group " << g << ": nothing programmed yet";

  const uint32_t q0 = reg(0x12094), q1 = reg(0x12098);
  EXPECT_TRUE(Rx(Mgmt(13, kBssid, kBssid, body)).empty()) << "group-id management is not delivered";
  struct Group {
    uint32_t g, member, pos;
  };
  const Group groups[] = {{1, 1, 3}, {2, 1, 0}, {5, 0, 0}, {62, 1, 2}, {63, 1, 1}, {3, 0, 0}};
  for (const Group& x : groups) {
    EXPECT_EQ(x.member, member(x.g)) << "group " << x.g;
    EXPECT_EQ(x.pos, wal_mu_get_sta_user_position(ap, x.g)) << "group " << x.g;
  }
  EXPECT_EQ(q0, reg(0x12094)) << "not an MU beamformer: the queues stay";
  EXPECT_EQ(q1, reg(0x12098));

  wmi_host::PeerAssoc a;
  a.vdev = kSta;
  std::memcpy(a.mac, kBssid, 6);
  a.flags = 0x1;
  a.vht_caps = 1u << 19;
  Cmd(wmi_host::build_peer_assoc(a));
  EXPECT_TRUE(Rx(Mgmt(13, kBssid, kBssid, body)).empty());
  const uint32_t w0 = reg(0x12094), w1 = reg(0x12098);
  EXPECT_EQ(0x6u, w0 & 0xffffffffu & ~1u) << "of groups 1 to 31 only 1 and 2 enabled";
  EXPECT_EQ(1u << (62 - 32), w1 & 0x7fffffffu) << "of groups 32 to 62 only 62 enabled";
  EXPECT_EQ(0u, w1 >> 31) << "group 63 is no MU queue";
  EXPECT_EQ(3u, reg(0x1209c) >> 2 & 3) << "group 1's position";
  EXPECT_EQ(0u, reg(0x1209c) >> 4 & 3) << "group 2's position";
  EXPECT_EQ(2u, reg(0x1209c + 12) >> 28 & 3) << "group 62's position";
  EXPECT_EQ(0, sim::fatal_count());
}

// VHT NDP announcements (control subtype 5) and beamforming report polls
// (4) are counted when they come from our station's access point to the
// station; neither goes to the host. VHT compressed beamforming feedback in
// an action no-ack frame (category 21, action 0, 25 bytes at least) is never
// delivered either.
TEST_F(MgmtRxHostE2E, BeamformingControlFramesAreCountedNotDelivered) {
  FwdToHost(true);
  auto ctrl = [](uint8_t subtype, const uint8_t* ra, const uint8_t* ta) {
    std::vector<uint8_t> f = {(uint8_t)(0x04 | subtype << 4), 0, 0, 0};
    f.insert(f.end(), ra, ra + 6);
    f.insert(f.end(), ta, ta + 6);
    f.insert(f.end(), {0x01, 0x00, 0x00});  // sounding token, STA info
    f.insert(f.end(), 4, 0);                // FCS
    return f;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    uint32_t ndpa, brp;
  };
  const Case cases[] = {
      {"NDP announcement from the access point", ctrl(5, kMac, kBssid), 1, 0},
      {"report poll from the access point", ctrl(4, kMac, kBssid), 0, 1},
      {"NDP announcement of another BSS", ctrl(5, kMac, kOther), 0, 0},
      {"NDP announcement to another station", ctrl(5, kOther, kBssid), 0, 0},
      {"another control frame", ctrl(6, kMac, kBssid), 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t ndpa = wlan_mgmt_rx_txbf_ctrl_count(5), brp = wlan_mgmt_rx_txbf_ctrl_count(4);
    EXPECT_TRUE(Rx(c.frame).empty()) << c.name;
    EXPECT_EQ(ndpa + c.ndpa, wlan_mgmt_rx_txbf_ctrl_count(5)) << c.name;
    EXPECT_EQ(brp + c.brp, wlan_mgmt_rx_txbf_ctrl_count(4)) << c.name;
  }
  // VHT MIMO control: Nc 1, Nr 3, 20 MHz, SU; then the report.
  std::vector<uint8_t> cbf = {21, 0, 0x00, 0x00, 0x19, 0x00, 0x04, 1, 2, 3, 4, 5};
  EXPECT_TRUE(Rx(Mgmt(14, kBssid, kBssid, cbf)).empty());
  EXPECT_TRUE(Rx(Mgmt(14, kBssid, kBssid, {21, 0})).empty()) << "short feedback";
  EXPECT_TRUE(Rx(Mgmt(14, kBssid, kBssid, {127, 0, 0, 0})).empty()) << "another no-ack action";
  FwdToHost(false);
  EXPECT_EQ(0, sim::fatal_count());
}

// With the host's wish for management frames, a beacon or probe response
// goes up when a vdev in use with a lower-MAC vdev broadcasts or owns
// address 1, or passes every beacon (the lower-MAC vdev's beacon-pass
// flag); a vdev being deleted (bit 19 of its flags word) wants none.
// Without the wish none goes up.
TEST_F(MgmtRxHostE2E, BeaconsGoUpForAVdevThatWantsThem) {
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  auto beacon = [](uint8_t subtype, const uint8_t* a1) {
    std::vector<uint8_t> f = {(uint8_t)(subtype << 4), 0, 0, 0};
    f.insert(f.end(), a1, a1 + 6);
    f.insert(f.end(), kOther, kOther + 6);
    f.insert(f.end(), kOther, kOther + 6);
    f.insert(f.end(), {0x10, 0x00});
    f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8, 100, 0, 0x01, 0x00, 0, 3, 'n', 'e', 't'});
    f.insert(f.end(), 4, 0);  // FCS
    return f;
  };
  struct Case {
    const char* name;
    uint8_t subtype;
    const uint8_t* a1;
    bool bcn_pass, deleting;
    size_t on, off;  // delivered with the host's wish on and off
  };
  const Case cases[] = {
      {"broadcast beacon", 8, bcast, false, false, 1, 0},
      {"beacon to our address", 8, kMac, false, false, 1, 0},
      {"probe response to our address", 5, kMac, false, false, 1, 0},
      {"beacon to another address", 8, kOther, false, false, 0, 0},
      {"beacon to another address, beacon pass", 8, kOther, true, false, 1, 0},
      {"probe response to another address, beacon pass", 5, kOther, true, false, 1, 0},
      {"broadcast beacon, vdev being deleted", 8, bcast, false, true, 0, 0},
      {"beacon pass, vdev being deleted", 8, kOther, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    // Nothing in the host interface sets these yet: set as their owners would.
    RunOn(WLAN_THREAD_RT, [&c] {
      wlan_vdev* v = vdev(kSta);
      v->wal->bcn_pass = c.bcn_pass ? 1 : 0;
      v->flags2 = c.deleting ? v->flags2 | (1u << 19) : v->flags2 & ~(1u << 19);
    });
    for (const bool on : {true, false}) {
      FwdToHost(on);
      EXPECT_EQ(on ? c.on : c.off, Rx(beacon(c.subtype, c.a1)).size()) << c.name << (on ? ", host asked" : "");
    }
  }
  RunOn(WLAN_THREAD_RT, [] {
    vdev(kSta)->wal->bcn_pass = 0;
    vdev(kSta)->flags2 &= ~(1u << 19);
  });
  EXPECT_EQ(0, sim::fatal_count());
}

// Diagnostics of received frames: probe requests (log 6469, at most 748
// frame bytes), probe responses (6470), association responses (6465),
// reassociation responses (6477) and action frames (6473), the others at
// most 750 bytes, each after the 12-byte log header and an 8-byte record
// header {1, MAC id + 1, channel, vdev id or 255, vdev type | subtype << 4,
// frame control, logged length}. A connection frame is diag event 2750
// (30 bytes): MAC id + 1, the addressed vdev or 255, channel, signal,
// frame control, whether the host got it, sequence number, length, sender.
TEST_F(MgmtRxHostE2E, ReceivedFramesAreLoggedForDiagnostics) {
  auto logs = [](uint16_t code) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& l : sim::diag_log_packets())
      if (l.code == code) out.push_back(l.bytes);
    return out;
  };
  auto events = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : sim::diag_events())
      if (e.id == 2750) out.push_back(e.payload);
    return out;
  };
  struct Case {
    const char* name;
    uint8_t subtype;
    size_t body;
    uint16_t code;
    size_t logged;  // frame bytes in the record
  };
  const Case cases[] = {
      {"probe request at the limit", 4, 748 - 24, 6469, 748},
      {"probe request over it", 4, 749 - 24, 6469, 748},
      {"probe response", 5, 40, 6470, 64},
      {"association response", 1, 6, 6465, 30},
      {"reassociation response", 3, 6, 6477, 30},
      {"action at the limit", 13, 750 - 24, 6473, 750},
      {"action over it", 13, 751 - 24, 6473, 750},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body(c.body, 0x42);
    if (c.subtype == 13) body[0] = 127;  // vendor action
    const std::vector<uint8_t> f = Mgmt(c.subtype, kBssid, kBssid, body);
    const size_t before = logs(c.code).size();
    (void)Rx(f);
    const auto got = logs(c.code);
    ASSERT_EQ(before + 1, got.size()) << c.name;
    const std::vector<uint8_t>& l = got.back();
    ASSERT_EQ(12 + 8 + c.logged, l.size()) << c.name;
    EXPECT_EQ(1, l[12]) << c.name;
    EXPECT_EQ(1, l[13]) << c.name << ": MAC 0";
    EXPECT_EQ(1, l[14]) << c.name << ": channel 1";
    EXPECT_EQ(kSta, l[15]) << c.name << ": the addressed vdev";
    EXPECT_EQ(f[0], l[17]) << c.name;
    EXPECT_EQ(c.logged, (size_t)(l[18] | l[19] << 8)) << c.name;
    EXPECT_TRUE(std::equal(f.begin(), f.begin() + (long)c.logged, l.begin() + 20)) << c.name;
  }
  // Connection frames: the access point's deauthentication (delivered) and
  // a stranger's authentication to another address (not delivered: the
  // host did not ask).
  std::vector<uint8_t> deauth = Mgmt(12, kBssid, kBssid, {7, 0});
  deauth[22] = 0x50;  // sequence number 0x305
  deauth[23] = 0x30;
  std::vector<uint8_t> auth = Mgmt(11, kOther, kOther, {0, 0, 1, 0, 0, 0});
  std::copy(kOther, kOther + 6, auth.begin() + 4);
  const size_t before = events().size();
  EXPECT_EQ(1u, Rx(deauth).size());
  EXPECT_TRUE(Rx(auth, false).empty());
  (void)Rx(Mgmt(13, kBssid, kBssid, {127, 0, 0, 0}));  // an action frame is no connection frame
  const auto ev = events();
  ASSERT_EQ(before + 2, ev.size());
  auto le16 = [](const std::vector<uint8_t>& e, size_t at) { return (uint32_t)(e[at] | e[at + 1] << 8); };
  auto le32 = [&](const std::vector<uint8_t>& e, size_t at) { return le16(e, at) | le16(e, at + 2) << 16; };
  const std::vector<uint8_t>& d = ev[before];
  ASSERT_EQ(30u, d.size());
  EXPECT_EQ(1, d[0]);
  EXPECT_EQ(kSta, d[1]);
  EXPECT_EQ(1u, le16(d, 2));
  EXPECT_EQ(50u, le32(d, 4)) << "signal";
  EXPECT_EQ(0xc0, d[8]);
  EXPECT_EQ(0x00, d[9]);
  EXPECT_EQ(1, d[10]) << "delivered";
  EXPECT_EQ(0x305u, le16(d, 12));
  EXPECT_EQ(26u, le32(d, 16));
  EXPECT_TRUE(std::equal(kBssid, kBssid + 6, d.begin() + 20));
  const std::vector<uint8_t>& a = ev[before + 1];
  ASSERT_EQ(30u, a.size());
  EXPECT_EQ(255, a[1]) << "addressed to no vdev of ours";
  EXPECT_EQ(0xb0, a[8]);
  EXPECT_EQ(0, a[10]) << "not delivered";
  EXPECT_EQ(30u, le32(a, 16));
  EXPECT_TRUE(std::equal(kOther, kOther + 6, a.begin() + 20));
}
