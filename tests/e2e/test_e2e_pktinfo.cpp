// The lower MAC's diagnostics as the host receives them: the host enables
// the packet log (WMI 0x4004) and gets the set-channel's packet-info records
// (type 10) in the packet-log messages of service 0x600; a station whose
// transmit queue stalls reaches the host as firmware status event 0x1d013;
// the host's spectral-scan switch reaches the MAC's receive filter.
#include "e2e_wmi_fixture.h"
#include "hw/sim_hw.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"
#include "wal/core/zn_wal_phy_dev_stall.h"
#include "wal/core/zn_wal_pkt_info.h"
#include "whal/whal_recv.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_pktlog.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using namespace wmi_host;

class PktInfoE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    BootTwoMacsWithWmi();
  }
  // The packet-info records of every message taken from service 0x600.
  std::vector<PktInfoRecord> Records() {
    std::vector<PktInfoRecord> out;
    for (const auto& bytes : wmi->take_pktlog()) {
      const auto m = parse_pktlog_msg(bytes);
      EXPECT_TRUE(m.has_value()) << bytes.size() << " bytes";
      if (!m) continue;
      EXPECT_EQ(10, m->log_type);
      EXPECT_EQ(0x800, m->flags);
      const auto recs = parse_pkt_info_records(*m);
      EXPECT_TRUE(recs.has_value());
      if (recs) out.insert(out.end(), recs->begin(), recs->end());
    }
    return out;
  }
};

TEST_F(PktInfoE2E, SetChannelRecordsReachTheHost) {
  EXPECT_TRUE(Cmd(build_pdev_pktlog_enable(0, 0, 0)).empty());
  EXPECT_EQ(1u, g_wal_pkt_info.pkt_mode_throttled);
  PdevChannel c;
  c.mhz = c.center1 = 5180;
  // The channel change's record (tag 3) comes among the transmit
  // scheduler's history records (tag 0) of the queues it stops and resumes,
  // which fill buffers of their own; the disable sends the open one.
  std::vector<PktInfoRecord> recs;
  auto take_channel = [&] {
    for (const PktInfoRecord& r : Records())
      if (r.type == kPktInfoTypePdev && r.tag != 0) recs.push_back(r);
  };
  EXPECT_TRUE(Cmd(build_pdev_set_channel(c)).empty());
  take_channel();
  EXPECT_TRUE(Cmd(build_pdev_pktlog_disable(0)).empty());
  take_channel();
  ASSERT_EQ(1u, recs.size());
  const PktInfoRecord& r = recs[0];
  EXPECT_EQ(kPktInfoTypePdev, r.type);
  EXPECT_EQ(3u, r.tag) << "the channel change's record";
  EXPECT_EQ(60u + 8u, r.len);
  EXPECT_EQ(0, r.flags);
  const uint16_t new_mhz = (uint16_t)(r.payload[24] | r.payload[25] << 8);
  EXPECT_EQ(5180, new_mhz);
  // Enabled again: a second enable while on changes nothing.
  EXPECT_TRUE(Cmd(build_pdev_pktlog_enable(0, 0, 1)).empty());
  EXPECT_TRUE(Cmd(build_pdev_pktlog_enable(0, 0, 0)).empty());
  EXPECT_EQ(1u, g_wal_pkt_info.pkt_mode_always);
  ExpectClean();
}

TEST_F(PktInfoE2E, StalledStationReachesTheHostAsFirmwareStatus) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x21};
  EXPECT_TRUE(Cmd(build_vdev_create(1, kVdevSta, 0, mac)).empty());
  VdevStart s;
  s.chan.mhz = s.chan.band_center1 = 2412;
  const auto started = Cmd(build_vdev_start(1, s));
  ASSERT_EQ(1u, started.size());
  ASSERT_FALSE(parse_vdev_start_resp(started[0])->refused());
  const uint8_t bssid[6] = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};
  (void)Cmd(build_peer_create(1, bssid, 0));             // its access point
  EXPECT_TRUE(Cmd(build_vdev_up(1, 1, bssid)).empty());
  wal_vdev* wv = vdev(1)->wal;
  ASSERT_NE(nullptr, wv);
  wal_pdev* pdev = wv->pdev;
  ASSERT_TRUE(wv->flags & WAL_VDEV_F_STARTED);
  // The host enables the monitor while the MAC is to be awake: its timer runs.
  wal_pdev_stall_mon* m = nullptr;
  RunOn(WLAN_THREAD_RT, [&] {
    pdev->power_state_req = 2;
    m = wal_pdev_stall_mon_create(pdev);
    wal_pdev_stall_mon_enable(pdev);
  });
  ASSERT_NE(nullptr, m);
  for (int i = 0; i < 2; ++i) {   // the first period takes the baseline
    sim::clock_advance_us(WAL_STALL_PERIOD_US);
    wmi->pump();
  }
  EXPECT_TRUE(wmi->take_events().empty()) << "nothing stalled yet";
  // A transmit queue of the station waits on a busy hardware queue.
  m->txq_d1[1] = 6000000;
  m->hwq_c1[1] = 60;
  sim::clock_advance_us(WAL_STALL_PERIOD_US);
  const auto ev = wmi->wait_event(wmi_host::WMI_FW_STATUS_EVENTID);
  ASSERT_TRUE(ev.has_value());
  const auto st = parse_fw_status(*ev);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(6u, st->status);
  ASSERT_TRUE(st->record.has_value());
  EXPECT_EQ((std::array<uint32_t, 5>{1u << wv->vdev_id, 2, pdev->pdev_id, 1, 0}), *st->record);
  EXPECT_EQ(60u, m->cooldown);
  ExpectClean();
}

// The host's spectral-scan enable (0x15002: trigger, enable) on the vdev's
// MAC: enable 1 configures the scan and opens bit 16 of the receive filter,
// 2 disables it; values the command does not know change nothing.
TEST_F(PktInfoE2E, SpectralScanEnableReachesTheReceiveFilter) {
  const uint8_t mac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};
  EXPECT_TRUE(Cmd(build_vdev_create(0, kVdevAp, 0, mac)).empty());
  const uint32_t m = vdev(0)->mac_id;
  ASSERT_LT(m, 2u);
  const uint32_t& filter = g_whal_rx_cfg_shadow[m].rx_filter_mask;
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID, 0, {1, 1})).empty());
  EXPECT_TRUE(filter & WAL_RX_FILTER_SPECTRAL_SCAN);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID, 0, {7, 0xffffffff})).empty());
  EXPECT_TRUE(filter & WAL_RX_FILTER_SPECTRAL_SCAN);
  EXPECT_TRUE(Cmd(build_vdev_cmd(wmi_host::WMI_VDEV_SPECTRAL_SCAN_ENABLE_CMDID, 0, {2, 2})).empty());
  EXPECT_FALSE(filter & WAL_RX_FILTER_SPECTRAL_SCAN);
  ExpectClean();
}

}  // namespace
}  // namespace e2e
