// Subnet-change detection end to end: a station on AP1 (5180 MHz) with its
// IPv4 address given by the host's ARP offload (0x17001) and the gateway
// configured by 0xb00c (3 probes, 1000 ms apart) roams to AP2 (2437 MHz)
// while the host sleeps. The station probes the old gateway with ARP
// requests through AP2 (read from the air); a silent gateway gives the
// handoff result 2 ("subnet changed") at 3 s, the gateway's own answer
// gives result 1 at once, another host's answer changes nothing. The host
// model builds both commands; AP2 answers the authentication and the
// reassociation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/sim_core.h"
#include "e2e_local_arp.h"
#include "e2e_roam_air.h"
#include "e2e_wmi_fixture.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/air_peer.h"
#include "ieee80211/ieee80211_frame.h"
#include "os/cmnos_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_arp_ns.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_roam_cfg.h"
#include "wmi/wmi_host_subnet.h"
#include "wmi/wmi_host_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"
#include "wlan/offload/offload_api.h"
#include "wlan/offload/wlan_wow_enhance.h"
#include "wmi/wmi_host_wow.h"

namespace e2e {
namespace {

using namespace wmi_host;
namespace sched = sim::hw::mac::sched;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSta = 0;
constexpr uint32_t kCtrlParam = 58;  // the roam control byte
constexpr uint32_t kTriggerLowRssi = 1;
const uint8_t kStaMac[6] = {0x02, 0x5c, 0x00, 0x00, 0x00, 0x11};
const uint8_t kAp1[6] = {0x02, 0xa1, 0x00, 0x00, 0x00, 0x11};
const uint8_t kAp2[6] = {0x02, 0xa2, 0x00, 0x00, 0x00, 0x12};
const uint8_t kGw[6] = {0x02, 0x47, 0x57, 0x00, 0x00, 0x01};
const uint8_t kOther[6] = {0x02, 0x47, 0x57, 0x00, 0x00, 0x99};
const std::array<uint8_t, 4> kIp = {10, 1, 0, 20}, kGwIp = {10, 1, 0, 1};
constexpr uint16_t kAp1Mhz = 5180, kAp2Mhz = 2437;

template <size_t N>
std::array<uint8_t, N> Arr(const uint8_t* p) {
  std::array<uint8_t, N> a;
  std::memcpy(a.data(), p, N);
  return a;
}

class RoamSubnet : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(StartWmi({}));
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
    // Roaming with handoff offload.
    (void)Cmd(build_vdev_set_param(kSta, kCtrlParam, 1));
    (void)Cmd(build_roam_rssi_thresh(kSta, 20, 3));
    (void)Cmd(build_roam_scan_period(kSta, 10000, 3000, 0, 0, 0, 0));
    (void)Cmd(build_roam_rssi_change(kSta, 5, 0));
    // CCMP keys, which the supplicant negotiates after the reassociation
    // (the test's status 0 tells the handoff they are there).
    RoamApProfile p;
    p.ssid = {'n', 'e', 't'};
    p.ucast = p.mcast = 4;
    (void)Cmd(build_roam_ap_profile(kSta, p));
    (void)Cmd(build_roam_chan_list(kSta, 3, 2, {kAp1Mhz, kAp2Mhz}));
    RoamScanMode m;
    m.mode = 4;
    m.ho = true;
    (void)Cmd(build_roam_scan_mode(kSta, m));
    ASSERT_EQ(1u, r()->ho_initialised);
    // The gateway of the station's subnet.
    SubnetDetectCfg c;
    c.vdev_id = kSta;
    c.flags = 1;
    c.gw_mac = Arr<6>(kGw);
    c.gw_ipv4 = kGwIp;
    c.probe_count = 3;
    c.probe_interval_ms = 1000;
    (void)Cmd(build_roam_subnet_change_config(c));
    // The handoff hears each detection result as a thread message, logged on arrival.
    sim::diag_watch("roam: subnet result");
  }
  void TearDown() override {
    sim::diag_watch(nullptr);
    if (wlan_wow_get_state(g_wlan_dev) != 0) (void)Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  static wlan_roam_vdev* r() { return vdev(kSta)->roam_ctx; }

  // AP2's beacon into the candidate cache and the candidate list.
  void GiveCandidate() {
    Bytes f(24 + 12, 0);
    f[0] = 0x80;
    std::memset(&f[4], 0xff, 6);
    std::memcpy(&f[10], kAp2, 6);
    std::memcpy(&f[16], kAp2, 6);
    f[24 + 8] = 100;
    f.insert(f.end(), {0, 3, 'n', 'e', 't', 1, 4, 0x82, 0x84, 0x8b, 0x96, 3, 1, 6});
    beacon_ = f;
    wlan_roam_scan_entry se = {};
    std::memcpy(se.bssid, kAp2, 6);
    se.frame = beacon_.data();
    se.frame_len = (uint32_t)beacon_.size();
    se.freq = kAp2Mhz;
    se.rssi = 60;
    se.ssid_len = 3;
    std::memcpy(se.ssid, "net", 3);
    RunOn(WLAN_THREAD_RT, [&] {
      (void)_wlan_roam_cnd_cache_add(r(), &se, 10);
      (void)_wlan_roam_save_candidate(r(), &se, 0);
    });
    ASSERT_EQ(1u, r()->cnd_list.count);
  }
  // AP2's answers: on the modelled air (the capture records them) and to
  // the connection engine on AP2's channel.
  static void Deliver(Bytes f) { roam_air::Deliver(std::move(f), kAp2Mhz); }
  static host::air::Addr A(const uint8_t* a) { return Arr<6>(a); }
  // The handoff to AP2 up to the connection the supplicant completes
  // (status 0: authenticated), which tells the clients the vdev roamed.
  void Roam() {
    ASSERT_NO_FATAL_FAILURE(GiveCandidate());
    uint32_t rc = 99;
    RunOn(WLAN_THREAD_RT, [&] { rc = wlan_roam_ho_start(r(), 0, 0, kTriggerLowRssi); });
    sim::clock_advance_us(20000);
    ASSERT_EQ(1u, rc);
    Deliver(host::air::auth_response(A(kStaMac), A(kAp2), 0));
    Deliver(host::air::assoc_response(A(kStaMac), A(kAp2), true, 0, 5, {1, 2, 0x82, 0x84}));
    ASSERT_EQ(ROAM_HO_CONNECTED, r()->ho.state);
    // The new session brings the vdev up on AP2's channel once the
    // scheduler grants it there.
    for (int i = 0; i < 50 && !(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP); ++i) sim::clock_advance_us(1000);
    ASSERT_EQ(ROAM_HO_CONNECTED, r()->ho.state) << "waits for the supplicant";
    // The station's address, as the host's ARP offload gives it for the
    // connection.
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    ArpTuple a;
    a.ipv4 = kIp;
    a.mac = Arr<6>(kStaMac);
    (void)Cmd(build_arp_ns_offload(kSta, {a}));
    ASSERT_NE(nullptr, wlan_vdev_get_ipv4_addr(vdev(kSta)));
    RunOn(WLAN_THREAD_RT, [] { wlan_roam_ho_update_status(r(), 0); });
    ASSERT_EQ(ROAM_HO_AUTHENTICATED, r()->ho.state);
  }

  static std::vector<local_arp::Arp> ArpsSent() { return local_arp::sent(1); }
  // An ARP reply from `smac` for the gateway's address, as AP2 forwards it
  // to the station, through the offload manager's data path (in the host's
  // data format) on the data thread.
  static void ArpReplyFrom(const uint8_t* smac) {
    Bytes arp = {0, 1, 8, 0, 6, 4, 0, 2};
    arp.insert(arp.end(), smac, smac + 6);
    arp.insert(arp.end(), kGwIp.begin(), kGwIp.end());
    arp.insert(arp.end(), kStaMac, kStaMac + 6);
    arp.insert(arp.end(), kIp.begin(), kIp.end());
    // The 802.11 frame AP2 sends (From-DS, LLC/SNAP): on the modelled air
    // for the capture, and as the host's native format.
    Bytes w(24, 0);
    w[0] = 0x08;
    w[1] = 0x02;
    std::memcpy(&w[4], kStaMac, 6);
    std::memcpy(&w[10], kAp2, 6);
    std::memcpy(&w[16], smac, 6);
    w[22] = (uint8_t)(seq_ << 4);
    w[23] = (uint8_t)(seq_ >> 4);
    ++seq_;
    w.insert(w.end(), {0xaa, 0xaa, 0x03, 0, 0, 0, 0x08, 0x06});
    w.insert(w.end(), arp.begin(), arp.end());
    sched::air_send_peer(0, w, host::air::on_air(host::air::describe(w)));
    Bytes f = w;
    if (offldmgr_host_data_format != 1) {
      f.assign(kStaMac, kStaMac + 6);
      f.insert(f.end(), smac, smac + 6);
      f.insert(f.end(), {0x08, 0x06});
      f.insert(f.end(), arp.begin(), arp.end());
    }
    const wlan_peer* bss = static_cast<const wlan_peer*>(vdev(kSta)->bss_peer);
    ASSERT_NE(nullptr, bss);
    ASSERT_EQ(0, std::memcmp(bss->mac_addr, kAp2, 6));
    ASSERT_NE(nullptr, bss->wal);
    const uint32_t peer_id = bss->wal->peer_id;
    RunOn(WLAN_THREAD_BE,
          [&] { (void)_offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
  }
  static inline uint16_t seq_ = 0;
  uint32_t Results() const { return (uint32_t)sim::diag_watch_count(); }

  Bytes beacon_;
};

// Probe count 3, interval 1000 ms, no answer: ARP requests at 0, 1 and 2 s
// from the station's address for the gateway's (broadcast, through AP2),
// then at 3 s the handoff hears "subnet changed" (message 55, result 2).
TEST_F(RoamSubnet, SilentGatewayMeansTheSubnetChanged) {
  (void)Cmd(build_wow_enable(0, 0x4 | 0x8));  // the host sleeps (woken in band)
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  sim::hw::mac::sched::clear_ppdus(0);
  sim::hw::mac::sched::clear_ppdus(1);
  ASSERT_NO_FATAL_FAILURE(Roam());
  sim::clock_advance_us(500000);
  EXPECT_EQ(1u, ArpsSent().size()) << "the first probe at once";
  sim::clock_advance_us(1000000);
  EXPECT_EQ(2u, ArpsSent().size());
  sim::clock_advance_us(1000000);
  const auto arps = ArpsSent();
  ASSERT_EQ(3u, arps.size());
  for (const local_arp::Arp& a : arps) {
    const Bytes& arp = a.body;
    EXPECT_EQ((Bytes{0, 1, 8, 0, 6, 4, 0, 1}), Bytes(arp.begin(), arp.begin() + 8)) << "a request";
    EXPECT_EQ(0, std::memcmp(&arp[8], kStaMac, 6));
    EXPECT_EQ(0, std::memcmp(&arp[14], kIp.data(), 4));
    EXPECT_EQ(0, std::memcmp(&arp[18], kGw, 6));
    EXPECT_EQ(0, std::memcmp(&arp[24], kGwIp.data(), 4));
    // A to-DS data frame from the station to AP2, broadcast behind it.
    EXPECT_TRUE(a.to_ds && !a.from_ds && !a.is_protected);
    EXPECT_EQ(Arr<6>(kAp2), a.ra);
    EXPECT_EQ(Arr<6>(kStaMac), a.ta);
    EXPECT_EQ((std::array<uint8_t, 6>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), a.a3);
  }
  EXPECT_EQ(0u, Results()) << "no result before the timeout";
  sim::clock_advance_us(400000);  // 2.9 s
  EXPECT_EQ(0u, Results());
  EXPECT_EQ(0u, (wow_pdev_ctx_get()->wake_reason != 0xffffffffu ? 1u : 0u)) << "the host sleeps while the gateway may still answer";
  sim::clock_advance_us(200000);  // 3.1 s
  ASSERT_EQ(1u, Results());
  EXPECT_TRUE(sim::diag_contains("roam: subnet result 2 for vdev 0")) << "changed subnet";
  EXPECT_EQ(24u, wow_pdev_ctx_get()->wake_reason) << "the host is woken to renew its address";
  sim::clock_advance_us(3000000);
  EXPECT_EQ(3u, ArpsSent().size()) << "no further probes";
  EXPECT_EQ(1u, Results());
}

// Another host's reply changes nothing; the gateway's ends detection with
// "same subnet" (result 1) and no further probes go out.
TEST_F(RoamSubnet, GatewayAnswerMeansTheSameSubnet) {
  (void)Cmd(build_wow_enable(0, 0x4 | 0x8));
  ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  ASSERT_NO_FATAL_FAILURE(Roam());
  sim::clock_advance_us(100000);
  ASSERT_NO_FATAL_FAILURE(ArpReplyFrom(kOther));
  EXPECT_EQ(0u, Results());
  ASSERT_NO_FATAL_FAILURE(ArpReplyFrom(kGw));
  ASSERT_EQ(1u, Results());
  EXPECT_TRUE(sim::diag_contains("roam: subnet result 1 for vdev 0")) << "same subnet";
  EXPECT_EQ(0u, (wow_pdev_ctx_get()->wake_reason != 0xffffffffu ? 1u : 0u)) << "the host sleeps on in the same subnet";
  const size_t sent = ArpsSent().size();
  sim::clock_advance_us(4000000);
  EXPECT_EQ(sent, ArpsSent().size());
  EXPECT_EQ(1u, Results()) << "no timeout after the answer";
}

// While the host is awake a roam starts no detection.
TEST_F(RoamSubnet, AwakeHostNoDetection) {
  sim::hw::mac::sched::clear_ppdus(0);
  sim::hw::mac::sched::clear_ppdus(1);
  ASSERT_NO_FATAL_FAILURE(Roam());
  sim::clock_advance_us(4000000);
  EXPECT_TRUE(ArpsSent().empty());
  EXPECT_EQ(0u, Results());
}

}  // namespace
}  // namespace e2e
