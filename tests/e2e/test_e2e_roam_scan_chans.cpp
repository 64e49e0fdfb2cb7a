// The channel lists of roam scans end to end: the device supports 2412,
// 2437 and 5180 MHz (the host's scan channel list); the host's roam channel
// list adds 5200 MHz. A scan of the learned channels keeps only the
// supported ones and forgets 5200 MHz; the hi-RSSI scan takes the supported
// channels above 2999 MHz. Channels the host's preferred-channel list
// disallows (group 0) leave every roam scan's list. The lists are those the
// scan scheduler started.
#include <vector>

#include "e2e_roam_scan_fixture.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_pdev.h"

namespace e2e::roam_scan {
namespace {

class RoamScanChans : public RoamScanE2E {};

TEST_F(RoamScanChans, LearnedAndHiRssiListsKeepSupportedChannels) {
  (void)Cmd(build_roam_chan_list(kSta, 3, 4, {kAp2Mhz, kOtherMhz, kAp1Mhz, 5200}));
  EXPECT_TRUE(r()->chan_bitmap[40 / 32] & (1u << (40 % 32))) << "channel 40 learned from the host's list";
  WatchScanEvents();
  Ap1Rssi(22);
  Ap1Rssi(15);  // ACTIVE_ROAM: the learned channels (scan type 2)
  ASSERT_TRUE(Scanning());
  EXPECT_EQ(2u, (r()->scan_status >> 2) & 7);
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  auto lists = StartedLists();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ((std::vector<uint32_t>{2412, 2437, 5180}), lists.back());
  EXPECT_FALSE(r()->chan_bitmap[40 / 32] & (1u << (40 % 32))) << "an unsupported channel is forgotten";
  uint32_t rc = 1;
  RunOn(WLAN_THREAD_RT, [&] {
    (void)wlan_roam_scan_abort(r());
    r()->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
    rc = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_HIRSSI, 4);
  });
  ASSERT_EQ(0u, rc);
  for (uint32_t ms = 0; ms < 2000 && StartedLists().size() == lists.size(); ++ms) Advance(1);
  lists = StartedLists();
  EXPECT_EQ((std::vector<uint32_t>{5180}), lists.back()) << "the supported channels above 2999 MHz";
}

// 2437 MHz in group 0: the learned scan leaves it out; with every channel
// of the host's list disallowed the scan is refused.
TEST_F(RoamScanChans, DisallowedChannelsLeaveTheList) {
  EXPECT_TRUE(Cmd(build_pdev_set_pcl(0, {{kAp2Mhz, 1}, {kOtherMhz, 0}, {kAp1Mhz, 2}})).empty());
  WatchScanEvents();
  Ap1Rssi(22);
  Ap1Rssi(15);
  ASSERT_TRUE(Scanning());
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  auto lists = StartedLists();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ((std::vector<uint32_t>{2412, 5180}), lists.back());
  (void)Cmd(build_pdev_set_pcl(0, {{kAp2Mhz, 0}, {kOtherMhz, 0}, {kAp1Mhz, 0}}));
  uint32_t rc[2] = {};
  RunOn(WLAN_THREAD_RT, [&] {
    r()->ctrl |= WLAN_ROAM_CTRL_SKIP_MIN_INTERVAL;
    rc[0] = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_HOST_LIST, 5);
    rc[1] = wlan_roam_scan_start(r(), WLAN_ROAM_SCAN_FULL, 5);
  });
  EXPECT_NE(0u, rc[0]) << "nothing left to scan";
  EXPECT_EQ(0u, rc[1]) << "a full scan has no list of its own";
}

// The channels of AP1's neighbor report, while its cache is valid (a
// lifetime of 30 s), join the learned channels of a type-2 scan: the
// supported 5200 MHz (channel 40) is scanned, the unsupported channel 44
// is not.
TEST_F(RoamScanChans, LearnedScanAddsTheNeighborReportChannels) {
  (void)Cmd(build_scan_chan_list({{kAp2Mhz}, {kOtherMhz}, {kAp1Mhz}, {5200}}));
  // AP1's beacon announces neighbor reports (RM Enabled Capabilities, bit 1).
  std::vector<uint8_t> bcn(36, 0);
  bcn[0] = 0x80;
  std::memcpy(&bcn[10], kAp1, 6);
  std::memcpy(&bcn[16], kAp1, 6);
  bcn[24 + 11] = 0x10;
  bcn.insert(bcn.end(), {0, 3, 'n', 'e', 't', 3, 1, 36, 70, 5, 0x02, 0, 0, 0, 0});
  Nbr11kConfig c;
  c.vdev = kSta;
  c.cache_lifetime_s = 30;
  (void)Cmd(build_11k_offload_config(c));
  // The response (dialog token 1): channels 40 and 44, neither learned.
  const uint8_t kNbrA[6] = {0x02, 0xb1, 0, 0, 0, 1}, kNbrB[6] = {0x02, 0xb2, 0, 0, 0, 2};
  std::vector<uint8_t> rsp = {1};
  for (const auto& [bssid, chan] : {std::pair{kNbrA, (uint8_t)40}, std::pair{kNbrB, (uint8_t)44}}) {
    rsp.insert(rsp.end(), {52, 13});
    rsp.insert(rsp.end(), bssid, bssid + 6);
    rsp.insert(rsp.end(), {0x8f, 0, 0, 0, 115, chan, 7});
  }
  uint32_t taken = 0, valid = 0;
  RunOn(WLAN_THREAD_RT, [&] {
    wlan_roam_vdev_beacon_ie_handler(vdev(kSta), bcn.data(), (uint32_t)bcn.size());
    wlan_11k_offload_enable(vdev(kSta));
    taken = wlan_11k_offload_process_response(vdev(kSta), rsp.data(), (uint32_t)rsp.size());
    valid = wlan_11k_offload_nbr_rpt_is_valid(vdev(kSta));
  });
  ASSERT_EQ(1u, taken);
  ASSERT_EQ(1u, valid);
  EXPECT_FALSE(r()->chan_bitmap[40 / 32] & (1u << (40 % 32))) << "a cached report does not teach its channels";
  WatchScanEvents();
  Ap1Rssi(22);
  Ap1Rssi(15);  // ACTIVE_ROAM: the learned channels (scan type 2)
  ASSERT_TRUE(Scanning());
  ASSERT_EQ(2u, (r()->scan_status >> 2) & 7);
  for (uint32_t ms = 0; ms < 6000 && Scanning(); ++ms) Advance(1);
  const auto lists = StartedLists();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ((std::vector<uint32_t>{2412, 2437, 5180, 5200}), lists.back());
}

}  // namespace
}  // namespace e2e::roam_scan
