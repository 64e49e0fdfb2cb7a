// The flow wlan-sim runs (apps/wlan-sim/wlan_sim_flow.h), run here in the
// test's process: boot with the default board file to the WMI ready event,
// restart, boot again to ready; the HTC capture of either flow; the
// endpoint-ping variant; the argument rules. (wlan_sim_cli.sh runs the
// program itself: identical captures, failed writes, board files.)
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "apps/wlan-sim/wlan_sim_flow.h"
#include "e2e_fixture.h"
#include "hw/sim_mac_recv.h"
#include "hw/sim_mac_sched.h"
#include "ieee80211/ieee80211_frame.h"
#include "platform/plat_bdf.h"
#include "platform/plat_restart.h"
#include "hostif/htt/ipa/wdi_ipa.h"
#include "wal/core/wal_soc_dp.h"

namespace e2e {
namespace {

class WlanSimFlow : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    wlan_sim::prepare();
  }
  // Boots the firmware and runs the flow; "" or the failed step.
  std::string Run(const wlan_sim::Options& opt) {
    // The firmware may still log while the fixture is torn down: the hook
    // is held by the sink itself, not looked up in the fixture.
    auto sink = [this, hook = on_line](const std::string& l) {
      lines.push_back(l);
      if (*hook) (*hook)(l);
    };
    if (!wlan_sim::start_firmware(sink)) return "firmware start";
    client_ = std::make_unique<WlfwClient>(sink);
    return wlan_sim::run_flow(opt, *client_, sink);
  }
  // Index of the first line at or after `from` that contains `text`, or npos.
  size_t Find(const std::string& text, size_t from = 0) const {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return i;
    return std::string::npos;
  }
  // Every text appears, in this order.
  void ExpectInOrder(const std::vector<std::string>& texts) const {
    size_t at = 0;
    for (const std::string& t : texts) {
      size_t i = Find(t, at);
      ASSERT_NE(i, std::string::npos) << "missing after line " << at << ": " << t;
      at = i + 1;
    }
  }
  // Called with each line as it comes (the firmware idle).
  std::shared_ptr<std::function<void(const std::string&)>> on_line =
      std::make_shared<std::function<void(const std::string&)>>();
  // The receive-ring statistics of MAC 0 over the first restart path: from
  // the request to the restart indication (before the boot that follows,
  // whose reset stops the rings again).
  sim::hw::mac::RxRingStats RestartPathRingStats(bool hold_ring1_busy) {
    sim::hw::mac::RxRingStats before{}, after{};
    *on_line = [&](const std::string& l) {
      if (l.find("-- restart 1/") == 0 && l.find(": restart requested") != std::string::npos) {
        if (hold_ring1_busy) sim::hw::mac::hold_ring_busy(0, 1, true);
        before = sim::hw::mac::rx_ring_stats(0);
      } else if (l.find("-- restart 1/") == 0 && l.find(": indication 0x39") != std::string::npos) {
        after = sim::hw::mac::rx_ring_stats(0);
        // The ring goes idle again before the stack's next start sets the rings up.
        if (hold_ring1_busy) sim::hw::mac::hold_ring_busy(0, 1, false);
      }
    };
    wlan_sim::Options opt;
    const std::string r = Run(opt);
    EXPECT_EQ(r, "");
    *on_line = nullptr;
    return {after.group_enables - before.group_enables, after.group_disables - before.group_disables,
            after.busy_reads - before.busy_reads, after.idle_reads - before.idle_reads};
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(WlanSimFlow, DefaultFlowBootsRestartsAndBootsAgain) {
  halphy_test_phy_count = 0;  // the product's one phy, as wlan-sim runs it
  wlan_sim::Options opt;
  ASSERT_EQ(opt.restart_count(), 1u);
  opt.restarts = 3;
  // The access point's beacons on MAC 0's air when the flow reports them:
  // from its address, 100 TU apart.
  const ieee80211::Mac ap = {0x02, 0x03, 0x7f, 0x12, 0x34, 0x01};
  uint32_t beacons = 0;
  *on_line = [&](const std::string& l) {
    if (l.find("beacons of the access point") == std::string::npos) return;
    for (const auto& pp : sim::hw::mac::sched::ppdus(0))
      for (const auto& mp : pp.mpdus) {
        const auto f = ieee80211::decode(mp.frame);
        if (!pp.from_peer && f && f->is(ieee80211::Type::Mgmt, ieee80211::kSubBeacon) && f->addrs.size() == 3 &&
            f->addrs[1] == ap && f->addrs[2] == ap && f->body.size() >= 12 && f->body[8] == 100 && f->body[9] == 0)
          ++beacons;
      }
  };
  ASSERT_EQ(Run(opt), "");
  *on_line = nullptr;
  EXPECT_EQ(3u, beacons);
  ExpectInOrder({"0x2d MSA_INFO", "0x2e MSA_READY", "0x24 CAP", "-- bring-up done", "<- RESP 0x25 BDF_DOWNLOAD result=0",
                 "<- RESP 0x26 CAL_REPORT result=0", "<- IND  0x2c PIN_CONNECT_RESULT", "<- IND  0x21 FW_READY",
                 "<- RESP 0x23 WLAN_CFG result=0", "-> REQ  0x22 WLAN_MODE t0x1[0x0]", "<- RESP 0x22 WLAN_MODE result=0",
                 "<- HTC READY", "<- HTC CONNECT RESPONSE service=0x100 status=0",
                 "<- HTC CONNECT RESPONSE service=0x600 status=0", "-> HTC SETUP COMPLETE", "<- WMI SERVICE_AVAILABLE",
                 "<- WMI SERVICE_READY:", "<- WMI SERVICE_READY_EXT:", "<- WMI SERVICE_READY_EXT2", "-> WMI INIT",
                 "<- WMI READY: status 0", "<- WMI COLD_BOOT_CAL_DATA", "-- mission mode: driver mode 0, WMI ready",
                 "<- IND  0x39 REJUVENATE", "<- RESP 0x3a REJUVENATE_ACK result=0", "<- IND  0x21 FW_READY",
                 "<- RESP 0x22 WLAN_MODE result=0", "<- WMI READY: status 0", "-- restart 3/3 done", "-- all steps done"});
  EXPECT_EQ(Count("-> REQ  0x25 BDF_DOWNLOAD"), 5u);  // 26328 bytes in segments of 6144
  EXPECT_EQ(Count("<- IND  0x39 REJUVENATE"), 3u);
  EXPECT_EQ(Count("<- IND  0x21 FW_READY"), 4u);
  EXPECT_EQ(Count("result=1"), 0u);
  // The WMI bring-up after the cold start and after each restart.
  EXPECT_EQ(Count("<- HTC READY"), 4u);
  EXPECT_EQ(Count("<- WMI READY: status 0"), 4u);
  EXPECT_EQ(Count("-- WMI ready: status 0, 4 start-up events"), 4u);
  // After the first ready: HTT's exchange, and frames on the started access
  // point completing in order.
  ExpectInOrder({"<- HTT VERSION_CONF 0x37b00", "<- HTT STATS_CONF cookie=0x5157", "-> HTT TX_FRM vdev 0",
                 "<- HTT TX_COMPL_IND status 0, MSDU ids 1 2 3 4",
                 "<- air: 3 beacons of the access point, one per TBTT, beacon interval 100 TU",
                 "-- access point vdev 0:"});
  EXPECT_EQ(Count("beacons of the access point"), 1u);
  // The access point's station peer: mapped, associated, keyed, sent a host
  // management frame, deleted after the lower MAC's confirmation and
  // unmapped; the station up on its BSS peer.
  ExpectInOrder({"-> WMI PEER_CREATE vdev 0", "<- HTT PEER_MAP vdev 0", "WMI PEER_ASSOC_CONF: vdev 0 peer 02:03:7f:56:78:01 status 0",
                 "INSTALL_KEY_COMPLETE vdev=0 key=0 flags=0x0 peer=02:03:7f:56:78:01 status=0x0",
                 "MGMT_TX_COMPLETION desc=81 status=0",
                 "WMI PEER_DELETE_RESP: vdev 0 peer 02:03:7f:56:78:01", "<- HTT PEER_UNMAP vdev 0",
                 "-- access point vdev 0: created", "<- HTT PEER_MAP vdev 1", "WMI PEER_DELETE_RESP: vdev 1",
                 "-- station vdev 1: created, started, up on its BSS peer"});
  // The up station's wake-on-WLAN suspend: the link suspended, the
  // stranger's frames dropped, the access point's vendor action frame waking
  // the host through the bus's wake signal, then 0x13001 first and the two
  // held frames, and a frame to the awake host at once.
  ExpectInOrder({"<- HTT PEER_MAP vdev 1",
                 "-- wake-on-WLAN: the host suspends (0x13004, woken through HIF), vdev 1 up on its access point: HTC "
                 "SUSPEND COMPLETE",
                 "-- wake-on-WLAN: asleep, a beacon and a probe request",
                 "passed the default action wake filter: the host wake signal on the bus",
                 "<- WMI WOW_WAKEUP_HOST: vdev 1 reason 38", "<- WMI MGMT_RX chan=1 len=30 fc=d0", "<- WMI MGMT_RX chan=1 len=30 fc=d0",
                 "-- wake-on-WLAN: 0x13005 answered by 0x13001 (reason 38, vdev 1)", "<- WMI MGMT_RX chan=1 len=30 fc=d0",
                 "-- wake-on-WLAN: awake", "WMI PEER_DELETE_RESP: vdev 1"});
  EXPECT_EQ(Count("-- wake-on-WLAN:"), 5u);
  // Then the station roams: the host's roam configuration, AP1's beacon RSSI
  // falling below the roam threshold (-76 dBm), AP2 heard on 2437 MHz, the
  // handoff's authentication and reassociation answered on the air, the
  // handoff's start (notification 1) and connection (3), and the statistics
  // of the low-RSSI trigger (reason 3: -81 dBm against -76 dBm; AP1 the
  // connected AP, AP2 the candidate at -36 dBm, above the best threshold of
  // -55 dBm: RSSI weight 20 x 100 %).
  ExpectInOrder({"-- wake-on-WLAN: awake",
                 "-- roam: the host configures roaming on vdev 1: channel list 0x3003, offload on (parameter 58), "
                 "RSSI threshold 0xb002 (-76 dBm, hysteresis 3 dB)",
                 "falls to -74 dBm and -81 dBm (the low-RSSI interrupt each time)",
                 "-- roam: the station's PHY on 2437 MHz hears AP2 02:03:7f:12:34:a2's beacon",
                 "-- roam: the handoff authenticates (open system) and reassociates with AP2 on the air",
                 "-- roam: 0xb001 vdev 1 reason 0 notification 1", "-- roam: 0xb001 vdev 1 reason 0 notification 3",
                 "-- roam: 0xb009 vdev 1 trigger reason 3 (-81 dBm, threshold -76 dBm), APs: 02:03:7f:12:34:01 connected "
                 "at 2412 MHz, 02:03:7f:12:34:a2 candidate at 2437 MHz -36 dBm score 2000",
                 "-- roam: vdev 1 roamed from 02:03:7f:12:34:01 to 02:03:7f:12:34:a2 on 2437 MHz",
                 "WMI PEER_DELETE_RESP: vdev 1 peer 02:03:7f:12:34:a2", "WMI PEER_DELETE_RESP: vdev 1 peer 02:03:7f:12:34:01",
                 "-- station vdev 1: created, started, up on its BSS peer"});
  // The QoS station's first frames: the ADDBA request, which it does not
  // answer, then QoS data.
  ExpectInOrder({"<- air: an ADDBA request (unanswered), then 4 QoS data MPDUs to the station"});
  // The data loop after the association, both ways through the peer on the
  // air under agreements made over the air: every MSDU delivered, one
  // summary line per direction with its MSDUs, MPDUs, PPDUs, MPDUs per
  // A-MPDU, retries and rate.
  ExpectInOrder({"WMI PEER_ASSOC_CONF: vdev 0 peer 02:03:7f:56:78:01 status 0", "-- loop host -> peer: 64 MSDUs, 64 MPDUs",
                 "-- loop peer -> host: 64 MSDUs, 64 MPDUs", "WMI PEER_DELETE_RESP: vdev 0 peer 02:03:7f:56:78:01"});
  EXPECT_EQ(Count("-- loop host -> peer: "), 1u);  // the vdev steps run after the first ready only
  for (const char* dir : {"-- loop host -> peer: ", "-- loop peer -> host: "}) {
    const size_t i = Find(dir);
    ASSERT_NE(i, std::string::npos) << dir;
    for (const char* field : {" PPDUs, ", " MPDUs per A-MPDU, ", " retries, rate ", " kbit/s", "agreement made over the air"})
      EXPECT_NE(lines[i].find(field), std::string::npos) << lines[i] << " lacks" << field;
  }
  // The firmware's side: mission mode again, three restarts, the board data
  // kept through the teardowns.
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  EXPECT_EQ(g_plat_ctxt.dl_bdf_checksum_good, 1u);
  EXPECT_EQ(plat_rejuv_req_count, 3u);
  // Every line is one message with its direction or one step of the host;
  // what waits for an unbuilt part says so.
  for (const std::string& l : lines)
    EXPECT_TRUE(l.rfind("<- ", 0) == 0 || l.rfind("-> ", 0) == 0 || l.rfind("-- ", 0) == 0 ||
                l.rfind("firmware up: ", 0) == 0)
        << l;
  EXPECT_GE(Count("<- WMI VDEV_START_RESP: vdev 0 start ok"), 1u);
  EXPECT_EQ(Count("WMI EVENT 0x"), 0u);  // every event the flow waits for is decoded
  ExpectInOrder({"-- skipped: the job's result indication 0x25 (needs the low-power scan's answer)",
                 "-- skipped: the sensor-report relay",
                 "-- device parameter 5 = 7 for pdev 0: the PHY's transmit-power configuration is 7 on every MAC: "
                 "MAC 0 (PHY 0)",
                 // A chain without thermal calibration reads 25 degrees C; the lower MAC
                 // reports once a second, and a reading outside the window is an event.
                 "-- temperature window [20, 80] for 3 s: events 0x1d00c none; window [30, 80] for 3 s: 25, 25, 25 "
                 "(degrees C, read from the PHY each second by every MAC; MACs: 1); request (enable 2): 25; reporting off",
                 "-- skipped: a host thermal mitigation pausing and releasing the peers of an up vdev (needs the "
                 "power-management arbiter"});
  EXPECT_EQ(Count("(needs the PHY"), 0u);  // the PHY is built
  EXPECT_EQ(Count("(needs the data path"), 0u);
  // The firmware's copy is the host's default board as the chip fix-ups
  // leave it: hardware mode 0 alone (disable mask 0xE), checksum refreshed.
  host::bdf::Board fixed;
  fixed.hw_mode_disable = 0xE;
  std::vector<uint8_t> board = host::bdf::build(fixed);
  EXPECT_EQ(0, memcmp(platform_get_bdf_addr(), board.data(), board.size()));
  EXPECT_TRUE(sim::fatal_records().empty());
}

// The restart path disables each MAC's receive ring group and waits for
// every ring to go idle: under the default flow they all are, and nothing is
// logged; a ring that stays busy is logged and the restart still completes.
TEST_F(WlanSimFlow, RestartFindsTheReceiveRingsIdle) {
  const sim::hw::mac::RxRingStats s = RestartPathRingStats(false);
  EXPECT_EQ(1u, s.group_disables);
  EXPECT_EQ(4u, s.idle_reads);
  EXPECT_EQ(0u, s.busy_reads);
  EXPECT_FALSE(sim::diag_contains("rx rings of MAC"));
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(WlanSimFlow, RestartLogsAReceiveRingThatStaysBusy) {
  const sim::hw::mac::RxRingStats s = RestartPathRingStats(true);
  ExpectInOrder({"<- IND  0x39 REJUVENATE", "-- restart 1/1 done", "-- all steps done"});
  EXPECT_EQ(4000u, s.busy_reads);
  EXPECT_EQ(1u, s.idle_reads);  // ring 0; rings 2 and 3 are not polled
  EXPECT_TRUE(sim::diag_contains("rejuvenate: rx rings of MAC 0 not disabled"));
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(WlanSimFlow, PingFlowWithCaptureThenRestartKeepsModeTwo) {
  wlan_sim::Options opt;
  opt.ping = true;
  ASSERT_EQ(opt.restart_count(), 0u);
  opt.restarts = 1;
  // One file per process: parallel runs of the suite share the temp folder.
  opt.capture_path = testing::TempDir() + "wlan_sim_flow." + std::to_string(getpid()) + ".pcapng";
  std::remove(opt.capture_path.c_str());
  ASSERT_EQ(Run(opt), "");
  ExpectInOrder({"<- IND  0x21 FW_READY", "-> REQ  0x22 WLAN_MODE t0x1[0x2]", "<- HTC READY",
                 "<- HTC CONNECT RESPONSE service=0x300 status=0", "-> HTC SETUP COMPLETE", "<- PING STATS",
                 "-- capture: ", "-- endpoint ping done", "<- IND  0x39 REJUVENATE", "-> REQ  0x22 WLAN_MODE t0x1[0x2]",
                 "-- restart 1/1 done: firmware ready again, WLAN configuration and driver mode 2 accepted",
                 "-- all steps done"});
  EXPECT_EQ(Count("-> REQ  0x22 WLAN_MODE t0x1[0x0]"), 0u);
  EXPECT_EQ(Count("<- PING ECHO"), 3u);
  FILE* f = std::fopen(opt.capture_path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_GT(std::ftell(f), 1000);  // the section header and the HTC messages
  std::fclose(f);
  std::remove(opt.capture_path.c_str());
  EXPECT_EQ(g_plat_ctxt.svc_state, 12);
  EXPECT_TRUE(sim::fatal_records().empty());
}

// The default flow's capture: every HTC message of the mission start and
// of the restart's start again, written when the flow ends.
TEST_F(WlanSimFlow, DefaultFlowCapturesTheHtcTrafficOfEveryStart) {
  wlan_sim::Options opt;
  opt.capture_path = testing::TempDir() + "wlan_sim_flow_mission." + std::to_string(getpid()) + ".pcapng";
  std::remove(opt.capture_path.c_str());
  ASSERT_EQ(Run(opt), "");
  ExpectInOrder({"<- WMI READY: status 0", "-- restart 1/1 done", "-- capture: ", "-- all steps done"});
  // Per start: READY, two connections each way, SETUP COMPLETE, four
  // start-up events, init, ready and the calibration data (credit reports
  // may add more).
  const size_t at = Find("-- capture: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(std::stoul(lines[at].substr(std::strlen("-- capture: "))), 2u * 12);
  FILE* f = std::fopen(opt.capture_path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_GT(std::ftell(f), 2 * 1144);  // the calibration data of both starts at least
  std::fclose(f);
  std::remove(opt.capture_path.c_str());
  EXPECT_TRUE(sim::fatal_records().empty());
}

// The host holds calibration file 0 but never enables indication 0x28: the
// cold-boot calibration never asks for the file, so nothing waits for a
// download that would never come.
TEST_F(WlanSimFlow, HostWithoutCalibrationIndicationStillEndsTheColdStart) {
  wlan_sim::Options opt;
  opt.no_cal_ind = true;
  ASSERT_EQ(Run(opt), "");
  ExpectInOrder({"-- cold start: the calibration report names calibration file 0", "<- RESP 0x26 CAL_REPORT result=0",
                 "<- IND  0x2c PIN_CONNECT_RESULT", "<- IND  0x21 FW_READY",
                 "-- cold start: calibration file 0 was never asked for", "-- restart 1/1 done",
                 "-- all steps done"});
  EXPECT_EQ(Count("<- IND  0x28"), 0u);
  EXPECT_EQ(Count("-> REQ  0x27"), 0u);
  EXPECT_EQ(plat_cal_held_mask & 1u, 1u);
  EXPECT_TRUE(sim::fatal_records().empty());
}

// --rf-chip: the flow runs on each RF chip the hardware can present; the
// trace names the chip, what the capability response reports of it and the
// variant and process bin the firmware's RF chip drivers found.
class WlanSimRfChip : public WlanSimFlow, public ::testing::WithParamInterface<uint32_t> {};
TEST_P(WlanSimRfChip, FlowRunsOnTheChip) {
  wlan_sim::Options opt;
  opt.rf_chip = GetParam();
  opt.restarts = 0;
  wlan_sim::prepare_rf_chip(opt.rf_chip);
  ASSERT_EQ(Run(opt), "");
  char id[8];
  std::snprintf(id, sizeof id, "0x%x", GetParam());
  ExpectInOrder({std::string("-- RF chip: id ") + id, "-- all steps done"});
  EXPECT_NE(std::string::npos, Find(std::string("the capability reports chip id ") + id));
  EXPECT_NE(std::string::npos, Find("; the firmware's chip variant "));
  EXPECT_NE(std::string::npos, Find(", process bin "));
  EXPECT_TRUE(sim::fatal_records().empty());
}
INSTANTIATE_TEST_SUITE_P(Chips, WlanSimRfChip, ::testing::Values(0x4001u, 0x4002u, 0x4007u, 0x4019u));

// --ipa: the accelerator's steps after HTT's, transmit completions (which
// wait for the completion's 2-ms delivery timer) through the quota.
TEST_F(WlanSimFlow, IpaFlowRunsTheAcceleratorsStepsAfterHtt) {
  // The quota is checked once the bytes received on vdevs other than the
  // offload's access point pass 5000000: the station's frames are QoS data
  // (26-byte header) of an LLC/SNAP header and 1400 bytes, so the check runs
  // on the frame that passes it, and op 7 carries the bytes received.
  constexpr uint64_t kFrame = 26 + 8 + 1400, kFrames = 5000000 / kFrame + 1;
  const std::string reached = "<- IPA quota reached (op 7): " + std::to_string(kFrames * kFrame) +
                              " bytes, after the station vdev received " + std::to_string(kFrames * kFrame) +
                              " bytes in " + std::to_string(kFrames) + " frames";
  wlan_sim::Options opt;
  opt.ipa = true;
  opt.restarts = 0;
  opt.capture_path = testing::TempDir() + "wlan_sim_flow_ipa." + std::to_string(getpid()) + ".pcapng";
  const std::string r = Run(opt);
  std::remove(opt.capture_path.c_str());
  wal_soc_ipa_offload_enable = 0;
  ASSERT_EQ(r, "");
  // The capture's closing line counts the accelerator's transmit
  // descriptors (8, then 4 across the suspend) apart from HTC's messages.
  const size_t cap = Find("-- capture: ");
  ASSERT_NE(cap, std::string::npos);
  EXPECT_NE(lines[cap].find(" HTC messages and 12 IP-accelerator transmit descriptors written to "), std::string::npos)
      << lines[cap];
  ExpectInOrder({"<- HTT STATS_CONF", "-> IPA offload on vdev 0",
                 "<- 8 buffers in the completion ring, doorbell 4 (wrapped from 60)",
                 "-> IPA TX suspend: <- op 0; 4 descriptors complete, doorbell held at 4", "-> IPA RX suspend: <- op 2",
                 "-> WMI VDEV_START and VDEV_UP vdev 0, PEER_CREATE and PEER_ASSOC station 02:0a:00:00:30:02",
                 "into the accelerator's 16 posted buffers, each whole in its indication ring on vdev 0",
                 // 12 transmit descriptors of 1000 bytes on the station vdev before.
                 "-> IPA SET_QUOTA 4000000 bytes: <- op 6, current 12000 bytes",
                 "-> WMI VDEV_START vdev 1 (station), PEER_CREATE and PEER_ASSOC its access point",
                 reached, "-- the offload's vdevs 1 and 0 deleted",
                 "-- receive: every status record and buffer back with the MAC", "-- all steps done"});
  EXPECT_EQ(Count("sending from the air)"), 0u);  // the receive step runs
  // Every frame the stations sent went to one owner: the accelerator's
  // indications named its own buffers (the host model checks each address):
  // its 16 posted buffers of the receive step, and of the quota step those
  // up to op 7 and the 16 it still held posted then.
  EXPECT_EQ(wdi_ipa_get_view().rx_forwarded, 16u + kFrames + 16u);
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(WlanSimFlow, CaptureFileThatCannotBeCreatedFailsTheStep) {
  wlan_sim::Options opt;
  opt.ping = true;
  opt.capture_path = "/nonexistent-dir/x.pcapng";
  EXPECT_EQ(Run(opt).find("cannot create capture file /nonexistent-dir/x.pcapng"), 0u);
  EXPECT_EQ(Find("IND_REGISTER"), std::string::npos);  // refused before the bring-up
}

TEST(WlanSimArgs, Table) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool ping;
    uint32_t restarts;
    const char* error;  // part of the message when refused
  } cases[] = {
      {{}, true, false, 1, ""},
      {{"--remote-region"}, true, false, 1, ""},
      {{"--restart", "0"}, true, false, 0, ""},
      {{"--restart", "1000"}, true, false, 1000, ""},
      {{"--ping"}, true, true, 0, ""},
      {{"--no-cal-ind", "--restart", "0"}, true, false, 0, ""},
      {{"--ping", "--restart", "2", "--capture", "c.pcapng"}, true, true, 2, ""},
      {{"--capture", "c.pcapng"}, true, false, 1, ""},
      {{"--ping", "--capture"}, false, false, 0, "needs a file name"},
      {{"--capture", "--ping"}, false, false, 0, "--capture needs a file name (not the option '--ping')"},
      {{"--capture", ""}, false, false, 0, "--capture needs a file name"},
      {{"--board", "b.bin"}, true, false, 1, ""},
      {{"--board", "--restart", "0"}, false, false, 0, "--board needs a file name"},
      {{"--board"}, false, false, 0, "--board needs a file name"},
      {{"--ping", "--ipa"}, false, false, 0, "choose one"},
      {{"--ipa", "--restart", "0", "--ping"}, false, false, 0, "choose one"},
      {{"--restart"}, false, false, 0, "needs a count"},
      {{"--restart", "1001"}, false, false, 0, "from 0 to 1000"},
      {{"--restart", "-1"}, false, false, 0, "from 0 to 1000"},
      {{"--restart", "99999999999999999999"}, false, false, 0, "from 0 to 1000"},
      {{"--restart", "2x"}, false, false, 0, "from 0 to 1000"},
      {{"--pong"}, false, false, 0, "unknown argument '--pong'"},
      {{"--rf-chip", "0x4019"}, true, false, 1, ""},
      {{"--rf-chip", "0x4003"}, false, false, 0, "--rf-chip takes 0x4001, 0x4002, 0x4007 or 0x4019"},
      {{"--rf-chip"}, false, false, 0, "--rf-chip takes"},
  };
  for (const Case& c : cases) {
    std::string all;
    for (const auto& a : c.args) all += a + " ";
    SCOPED_TRACE(all);
    std::string error;
    auto o = wlan_sim::parse_args(c.args, error);
    ASSERT_EQ(o.has_value(), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(o->ping, c.ping);
      EXPECT_EQ(o->restart_count(), c.restarts);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace e2e
