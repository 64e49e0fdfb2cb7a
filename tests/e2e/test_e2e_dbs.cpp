// The dual-band simultaneous (DBS) hardware mode as a host driver meets it:
// a two-MAC device whose board allows the single-MAC mode and the DBS mode
// (the board disables mode 2), learnt from service ready; the host's
// dual-MAC configuration; a station on 5180 MHz and an access point on
// 2412 MHz; the host's hardware-mode command switching to DBS and back,
// answered by event 0x4010 with the started vdevs and their MACs; and the
// refusal when the firmware-mode word does not allow DBS. What the host
// cannot see on the wire is read from the hardware model: the RF mode
// register's writes, in order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "e2e_wmi_fixture.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "hw/sim_hw.h"
#include "nan/interim.h"
#include "resmgr/resmgr_api.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_resmgr.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

// Firmware-mode word bits of the dual-MAC configuration: 31 DBS capable,
// 29 DBS allowed, 28 and 27 the station/station and station/AP choices.
constexpr uint32_t kFwModeCapable = 1u << 31, kFwModeDbs = 1u << 29, kFwMode28 = 1u << 28, kFwMode27 = 1u << 27;
// Every scan policy allowed (bits 27 to 31 of the scan-configuration word).
constexpr uint32_t kScanCfgAll = 0xf8000000u;
// Hardware-mode response statuses: 0 done, 3 DBS not allowed.
constexpr uint32_t kHwModeOk = 0, kHwModeNotAllowed = 3;
// The board's hardware-mode disable bits: bit 2 removes mode 2 (two 5 GHz MACs).
constexpr uint32_t kDisableMode2 = 1u << 2;
// The RF mode register's DBS bit (the PHY's hardware-mode control, bit 2).
constexpr uint32_t kRfModeDbsBit = 1u << 2;

constexpr uint32_t kSta = 0, kAp = 1;
constexpr uint32_t kStaMhz = 5180, kApMhz = 2412;

class Dbs : public E2EWmi {
 public:
  void SetUp() override { Start(kDisableMode2); }
  void Start(uint32_t hw_mode_disable) {
    E2E::SetUp();
    // Both phys of the two-MAC version, as the end-to-end flows drive them.
    halphy_test_phy_count = 2;
    sim::hw::set_hw_version(0x40010000);
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    host::bdf::Board board;
    board.hw_mode_disable = hw_mode_disable;
    opt.board = host::bdf::build(board);
    opt.init.cfg.set(wmi_host::kCfgVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
  }
  void TearDown() override {
    sim::hw::set_access_log(false);
    halphy_test_phy_count = 0;
    E2EWmi::TearDown();
  }

  static std::vector<Event> Of(const std::vector<Event>& ev, uint32_t id) {
    std::vector<Event> out;
    for (const auto& e : ev)
      if (e.id == id) out.push_back(e);
    return out;
  }
  static void Mac(uint32_t id, uint8_t out[6]) {
    const uint8_t m[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, (uint8_t)(0x10 + id)};
    std::memcpy(out, m, 6);
  }
  static VdevStart StartOn(uint32_t mhz) {
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = mhz;
    s.chan.info = host_legacy_phy_mode(mhz);
    return s;
  }
  void Up(uint32_t id, uint32_t host_type, uint32_t mhz, uint32_t subtype = 0) {
    uint8_t m[6];
    Mac(id, m);
    Cmd(build_vdev_create(id, host_type, subtype, m));
    ASSERT_EQ(1u, Of(Cmd(build_vdev_start(id, StartOn(mhz))), wmi_host::WMI_VDEV_START_RESP_EVENTID).size());
    if (host_type == kVdevSta) {
      const uint8_t bssid[6] = {0x02, 0x09, 0x00, 0x00, 0x00, (uint8_t)(0x20 + id)};
      RunOn(WLAN_THREAD_RT, [&] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(id), bssid, WLAN_PEER_TYPE_BSS)); });
      Cmd(build_vdev_up(id, 1, bssid));
    } else {
      Cmd(build_vdev_up(id, 0, m));
    }
  }
  // The host's dual-MAC configuration, answered by 0x4012 with status 0.
  void MacConfig(uint32_t fw_mode) {
    const auto ev = Cmd(build_pdev_set_mac_config(0, kScanCfgAll, fw_mode));
    ASSERT_EQ(1u, ev.size());
    const auto r = parse_pdev_mac_config_resp(ev[0]);
    ASSERT_TRUE(r.has_value()) << describe(ev[0]);
    EXPECT_EQ(0u, r->status);
  }
  // The hardware-mode command and its one response, once the switch is over.
  std::optional<HwModeResp> HwMode(uint32_t index) {
    EXPECT_TRUE(wmi->send(build_pdev_set_hw_mode(0, index)));
    auto ev = wmi->wait_event(wmi_host::WMI_PDEV_HW_MODE_RESP_EVENTID);
    if (!ev) return std::nullopt;
    wmi->pump();
    EXPECT_TRUE(Of(wmi->take_events(), wmi_host::WMI_PDEV_HW_MODE_RESP_EVENTID).empty()) << "one response per command";
    return parse_pdev_hw_mode_resp(*ev);
  }
  // The DBS bit of each write to the RF mode register since the log was cleared.
  static std::vector<uint32_t> RfModeWrites() {
    std::vector<uint32_t> out;
    for (uint32_t w : sim::hw::writes_to(sim::hw::win(HWMODE_CTRL_REG))) out.push_back(w & kRfModeDbsBit ? 1 : 0);
    return out;
  }
};

// The host learns two hardware modes: mode 0 with one MAC on both bands
// and mode 1 with a MAC per band. A host that allows DBS switches the
// station on 5 GHz and the access point on 2.4 GHz onto a MAC each, and
// back onto one.
TEST_F(Dbs, TheHostsHardwareModeCommandSwitchesToDbsAndBack) {
  const auto& sr = wmi->service_ready();
  ASSERT_TRUE(sr.has_value());
  EXPECT_EQ(2u, sr->hw_modes) << "the single-MAC mode and the DBS mode";
  ASSERT_LE(2u, sr->hw_mode_words.size());
  EXPECT_EQ(0u, sr->hw_mode_words[0] >> 7 & 1);
  EXPECT_EQ(1u, sr->hw_mode_words[1] >> 7 & 1) << "mode 1's summary word marks DBS";

  ASSERT_NO_FATAL_FAILURE(MacConfig(kFwModeCapable | kFwModeDbs | kFwMode28 | kFwMode27));
  ASSERT_NO_FATAL_FAILURE(Up(kSta, kVdevSta, kStaMhz));
  ASSERT_NO_FATAL_FAILURE(Up(kAp, kVdevAp, kApMhz));

  // Single-MAC mode: both vdevs on MAC 0 (pdev id 1).
  auto r = HwMode(0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(kHwModeOk, r->status);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, kSta}, {1, kAp}}), r->vdevs);

  // DBS: the PHY enters the DBS mode once; the access point's 2.4 GHz moves
  // to MAC 1; an enabled NAN is disabled for concurrency (reason 7).
  sim::hw::clear_log();
  sim::hw::set_access_log(true);
  interim_nan_vdev.enabled = 1;
  const uint32_t nan_disables = interim_nan_vdev.disables;
  r = HwMode(1);
  interim_nan_vdev.enabled = 0;
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(kHwModeOk, r->status);
  EXPECT_EQ(1u, r->index);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, kSta}, {2, kAp}}), r->vdevs);
  EXPECT_EQ(std::vector<uint32_t>{1}, RfModeWrites());
  EXPECT_EQ(nan_disables + 1, interim_nan_vdev.disables);
  EXPECT_EQ(7u, interim_nan_vdev.last_disable_reason);

  // A second request for the mode in force changes nothing and answers at once.
  sim::hw::clear_log();
  r = HwMode(1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(kHwModeOk, r->status);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, kSta}, {2, kAp}}), r->vdevs);
  EXPECT_TRUE(RfModeWrites().empty());

  // Back to one MAC: the access point returns to MAC 0.
  r = HwMode(0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(kHwModeOk, r->status);
  EXPECT_EQ(0u, r->index);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, kSta}, {1, kAp}}), r->vdevs);
  EXPECT_EQ(std::vector<uint32_t>{0}, RfModeWrites());
  ExpectClean();
}

// Two home channels on one MAC: the station's 5180 MHz and a group
// owner's 2412 MHz (beacon interval 100 TU). A host latency of 40 ms on
// 5180 gives the group owner's channel 40 ms of its 102.4 ms interval (39 %)
// and the station's 61 %, and stops the dynamic scheduler; the latency
// taken back (0) gives 50/50 and the scheduler back.
TEST_F(Dbs, LatencyOnOneOfTwoHomeChannelsSplitsTheQuotas) {
  constexpr uint32_t kSubtypeGo = 3;
  ASSERT_NO_FATAL_FAILURE(Up(kSta, kVdevSta, kStaMhz));
  ASSERT_NO_FATAL_FAILURE(Up(kAp, kVdevAp, kApMhz, kSubtypeGo));
  ASSERT_EQ(vdev(kSta)->mac_id, vdev(kAp)->mac_id) << "mode 0: one MAC for both";
  auto quotas = [] {
    std::vector<std::pair<uint32_t, uint32_t>> q;
    RunOn(WLAN_THREAD_RT, [&] {
      resmgr_ch_param out[2] = {};
      const uint32_t n = resmgr_get_ch_param(resmgr_get_ctxt(), g_wlan_dev->pdev[0]->wal, out, RESMGR_CH_PARAM_QUOTA);
      for (uint32_t i = 0; i < n; ++i) q.emplace_back(out[i].chan & 0xffff, out[i].value);
    });
    std::sort(q.begin(), q.end());
    return q;
  };
  auto dyn_sch_stopped = [] { return resmgr_get_ctxt()->ocm->dyn_sch[0]->module_mask != 0; };
  Cmd(build_resmgr_chan_latency({{kStaMhz, 40}}));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{kApMhz, 39}, {kStaMhz, 61}}), quotas());
  EXPECT_TRUE(dyn_sch_stopped());
  Cmd(build_resmgr_chan_latency({{kStaMhz, 0}}));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{kApMhz, 50}, {kStaMhz, 50}}), quotas());
  EXPECT_FALSE(dyn_sch_stopped());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}

// The host's DBS request is refused with status 3, and the vdevs stay on
// MAC 0, when the firmware-mode word does not allow DBS (bit 29 clear) or
// does not make the device DBS capable (bit 31 clear), and when the board
// disabled the DBS mode (a switch to it would leave the channels without
// chains).
struct RefusalCase {
  const char* what;
  uint32_t hw_mode_disable, fw_mode;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }
class DbsRefused : public Dbs, public ::testing::WithParamInterface<RefusalCase> {
 public:
  void SetUp() override { Start(GetParam().hw_mode_disable); }
};

TEST_P(DbsRefused, TheSwitchIsRefusedAndNothingMoves) {
  ASSERT_NO_FATAL_FAILURE(MacConfig(GetParam().fw_mode));
  ASSERT_NO_FATAL_FAILURE(Up(kSta, kVdevSta, kStaMhz));
  ASSERT_NO_FATAL_FAILURE(Up(kAp, kVdevAp, kApMhz));
  sim::hw::clear_log();
  sim::hw::set_access_log(true);
  const auto r = HwMode(1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(kHwModeNotAllowed, r->status);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, kSta}, {1, kAp}}), r->vdevs);
  EXPECT_TRUE(RfModeWrites().empty());
  EXPECT_EQ(0, sim::fatal_count());
  ExpectClean();
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DbsRefused,
    ::testing::Values(RefusalCase{"NoDbsBit", kDisableMode2, kFwModeCapable | kFwMode28 | kFwMode27},
                      RefusalCase{"NotCapable", kDisableMode2, kFwModeDbs | kFwMode28 | kFwMode27},
                      RefusalCase{"BoardWithoutDbsMode", 1u << 1, kFwModeCapable | kFwModeDbs | kFwMode28}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace e2e
