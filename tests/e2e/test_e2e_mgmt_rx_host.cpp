// The host filter on a station vdev: deauthentications from the access
// point go up, at most five a second and then one per second; action
// frames from the associated access point follow their category; a frame
// the filter refuses on a vdev in forward-all mode goes up with status bit
// 0x40. Frames are handed to the filter on "WLAN RT" as the offload manager
// does after its clients; the host reads them as 0x7001.
#include <gtest/gtest.h>

#include <vector>

#include "e2e_wmi_fixture.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/device/wlan_stats.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/wlan_mgmt_rx_host.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_mgmt.h"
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
