// WMI after the host's driver-mode request, as the host sees it: the
// firmware booted by its process entry and taken by the shared host
// bring-up (host/wmi/wmi_bringup.h) over the remote-region path, the
// typical WLAN configuration and driver mode 0 (or 1). Nothing is done on
// the firmware's side by hand: the stack start hands HTC its receive
// buffers, "WLAN RT" starts HTC and the threads serve the copy engines of
// their pipes, so the host's READY, connections, set-up completion and WMI
// init reach the ready event.
//
// The start-up events carry the device view the stack start registered
// (checked against it, hardware-mode table included); WMI init answers with
// ready (status, ABI version, derived counts) and the calibration data
// event; configurations outside the bounds and a second init are refused
// with their status.
#include <algorithm>
#include <cstring>
#include <optional>

#include "ctrl/ctrl_restart.h"
#include "e2e_fixture.h"
#include "hw/sim_hw.h"
#include "bdf/bdf_image.h"
#include "halphy/halphy_api.h"
#include "hw/sim_intmux.h"
#include "hw/sim_mac.h"
#include "wal/core/interim.h"
#include "os/cmnos_thread_msg.h"
#include "wal/core/wal_bb_wdog.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/wlan_dbglog.h"
#include "platform/plat_restart.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_wls.h"
#include "whal/whal_main.h"
#include "os/cmnos_plat_if.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_regdb.h"
#include "wal/core/zn_wal_phy_dev_caps.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using wmi_host::InitCmd;

constexpr uint32_t kBandsBoth = 3;                // the device view: 5 GHz (bit 0) and 2.4 GHz (bit 1)
constexpr uint32_t kTwoMacVersion = 0x40010000;    // hardware version with two MACs

class WmiFixture : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    // A two-MAC hardware version: the device view below has the two-MAC mode.
    sim::hw::set_hw_version(kTwoMacVersion);
  }
  void TearDown() override {
    if (HasFailure() && wmi)
      for (const auto& e : wmi->errors()) std::fprintf(stderr, "  host: %s\n", e.c_str());
    E2E::TearDown();
  }

  // Boot, bring-up to firmware ready, the WLAN configuration and the driver
  // mode; then HTC and the start-up events.
  void StartWithWmi(uint32_t mode) {
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
    host::wmi::BringupOptions opt;
    opt.driver_mode = mode;
    ASSERT_EQ("", wmi->to_fw_ready(opt));
    ASSERT_EQ("", wmi->mode_request(mode));
    ASSERT_EQ(g_plat_ctxt.svc_state, 12);
    ASSERT_EQ(cmnos_thread_count(), 9u);
    ASSERT_EQ("", wmi->connect(opt));
  }

  // WMI events the host received and took.
  std::vector<wmi_host::Event> events() { return wmi->take_events(); }

  // Sends WMI init; the events that answer it, without the regulatory
  // rules events of the MACs (kept in `rules`).
  std::vector<wmi_host::Event> Init(const InitCmd& cmd) {
    (void)events();  // what came before
    EXPECT_EQ("", wmi->init(cmd));
    std::vector<wmi_host::Event> out;
    rules.clear();
    for (auto& e : events()) (e.id == wmi_host::WMI_REG_RULES_EVENTID ? rules : out).push_back(e);
    return out;
  }
  std::vector<wmi_host::Event> rules;

  void ExpectClean() {
    EXPECT_TRUE(wmi->errors().empty());
    EXPECT_FALSE(wmi->stalled());
    EXPECT_EQ(0, sim::fatal_count());
  }

  static InitCmd WithCfg(const std::vector<std::pair<uint32_t, uint32_t>>& cfg) {
    InitCmd c;
    for (auto [off, v] : cfg) c.cfg.set(off, v);
    return c;
  }

  std::unique_ptr<WmiBringup> wmi;
};

class MissionWmi : public WmiFixture, public ::testing::WithParamInterface<uint32_t> {};

// The product attaches one phy: on a two-MAC version the stack drives one
// MAC, and service ready carries hardware mode 0 alone, with phy 0's two
// chains on both bands (the chip table's mode 0).
TEST_F(WmiFixture, OnePhyGivesOneMacAndHardwareModeZeroOnly) {
  halphy_test_phy_count = 0;
  sim::hw::set_hw_version(0x40010000);
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  EXPECT_EQ(1u, halphy_phy_list.phy_count);
  EXPECT_EQ(1u, whal_num_macs);
  const auto& sr = wmi->service_ready();
  ASSERT_TRUE(sr.has_value());
  EXPECT_EQ(1u, sr->hw_modes);
  EXPECT_EQ(2u, sr->max_ss);
  static wal_target_caps caps;
  ASSERT_EQ(0, wal_soc_get_target_caps(&caps));
  EXPECT_EQ(1u, caps.mac_count);
  EXPECT_EQ(0x1u, caps.hw_modes[0].phy_bitmap);
  for (uint32_t m = 1; m < 4; ++m) EXPECT_EQ(0u, caps.hw_modes[m].phy_bitmap) << "mode " << m;
  EXPECT_EQ(0x3u, caps.hw_modes[0].phy[0].bands);
  EXPECT_EQ(0x3u, caps.hw_modes[0].phy[0].chainmask_2g[0]);
  EXPECT_EQ(0x3u, caps.hw_modes[0].phy[0].chainmask_5g[1]);
}

// Service ready carries the capabilities of the view the WLAN start
// registered; the service start saw the real driver mode (mode 1 rebuilds the
// debug log), and after the ready event the log reports to the host (any mode
// but the cold-boot calibration). An echo shows the command path as well.
TEST_P(MissionWmi, ReportsTheRegisteredDeviceViewAndTheDriverMode) {
  const uint32_t mode = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(mode));
  EXPECT_EQ(mode, plat_get_driver_mode());
  EXPECT_EQ(mode == PLAT_DRIVER_MODE_FTM, sim::diag_contains("WMI: driver mode 1, debug log rebuilt"));
  EXPECT_EQ(0u, g_wlan_log.host_reporting);

  // The four start-up events of the set-up completion; service ready
  // carries the view the device context registered (two spatial streams,
  // three hardware modes with both phys, the service bits of the stack start).
  auto ev = events();
  std::vector<uint32_t> ids;
  for (const auto& e : ev) ids.push_back(e.id);
  EXPECT_EQ((std::vector<uint32_t>{wmi_host::WMI_SERVICE_AVAILABLE_EVENTID, wmi_host::WMI_SERVICE_READY_EVENTID,
                                   wmi_host::WMI_SERVICE_READY_EXT_EVENTID, wmi_host::WMI_SERVICE_READY_EXT2_EVENTID}),
            ids);
  const auto& sr = wmi->service_ready();
  ASSERT_TRUE(sr.has_value());
  EXPECT_EQ(kBandsBoth, sr->band_cap);
  EXPECT_EQ(2u, sr->max_ss);
  EXPECT_EQ(3u, sr->hw_modes);
  EXPECT_EQ("VTR_ML", sr->name);
  // Services 0, 2 and 3 announced, 1 not: bits 0, 2 and 3 of the first word.
  ASSERT_EQ(32u, sr->service_bitmap.size());
  EXPECT_EQ(0xdu, sr->service_bitmap[0]);
  EXPECT_EQ(0u, g_wlan_log.host_reporting);

  ev = Init(InitCmd::typical());
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(wmi_host::WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, ev[1].id);
  EXPECT_EQ(1u, g_wlan_log.host_reporting);

  ASSERT_TRUE(wmi->send(wmi_host::build_echo(0x5a5a)));
  auto echo = wmi->wait_event(wmi_host::WMI_ECHO_EVENTID);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(0x5a5au, echo->tlvs[0].word(0));
  EXPECT_TRUE(events().empty());
  ExpectClean();
}

// A configuration outside the bounds (17 vdevs) gets a ready event with a
// failure status before the device attaches anything, and nothing else: the
// refused init sets nothing, so the host's corrected init is the one init
// (ready with status 0, then the calibration data event, 1144 bytes, class
// 0); a third is refused as repeated with its own status and no second
// calibration event.
TEST_P(MissionWmi, InitRefusesABadConfigurationThenTakesTheCorrectedOneOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));

  auto ev = Init(WithCfg({{0x04, 17}, {0x114, 1}}));
  ASSERT_EQ(1u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(2u, rd->status);  // the vdev count
  EXPECT_EQ(nullptr, g_wlan_dev->vdevs[0]);
  EXPECT_EQ(0u, g_wlan_dev->vdev_count);

  ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_EQ(2u, ev.size());
  const auto ok = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(ok.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, ok->status);
  EXPECT_EQ(wmi_host::WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, ev[1].id);
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  EXPECT_NE(nullptr, g_wlan_dev->vdevs[2]);

  ev = Init(WithCfg({{0x04, 2}}));
  ASSERT_EQ(1u, ev.size());
  const auto again = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(again.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(7u, again->status);  // repeated
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  ExpectClean();
}

// A configuration within the bounds: the device initialisation runs and the
// ready event reports success with the derived counts.
TEST_P(MissionWmi, InitWithinTheBoundsIsReady) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));

  auto ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(8u, rd->host_peers);
  EXPECT_EQ(6u, rd->self_peers);  // one per vdev (the host's 2 and the firmware's own) and MAC (2)
  // The address is the one of the board file the host downloaded.
  EXPECT_EQ(0, memcmp(host::bdf::Board{}.mac.data(), rd->mac, 6));
  EXPECT_EQ(wmi_host::WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, ev[1].id);
  EXPECT_EQ(3u, g_wlan_dev->vdev_count);
  EXPECT_NE(nullptr, g_wlan_dev->vdevs[2]);
  // The WLAN-service threads start in mission mode, never in mode 1.
  const bool mission = GetParam() == PLAT_DRIVER_MODE_MISSION;
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(mission, g_wlan_wls_threads.made[i] != 0) << i;
  EXPECT_EQ(mission, sim::diag_contains("WMI init: 3 service threads started"));
  ExpectClean();
}

// A restart after WMI init stops the service threads it started (they are
// joined) and returns to firmware ready without a fatal error.
TEST_P(MissionWmi, RestartAfterInitStopsTheServiceThreads) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  ASSERT_EQ(2u, Init(WithCfg({{0x04, 2}, {0x08, 8}})).size());
  plat_set_rejuvenate_signal(2, 7, 200, "after_init");
  ASSERT_TRUE(sim::wait_idle());
  ASSERT_TRUE(Client().take_indication(kRejuvenateInd).has_value());
  ASSERT_TRUE(Client().request(kRejuvenateAck, build_rejuvenate_ack()).success());
  EXPECT_TRUE(Client().take_indication(kFwReadyInd).has_value());
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(0, g_wlan_wls_threads.made[i]) << i;
  EXPECT_EQ(0, sim::fatal_count());
}

// Arena 3 without room for what the host's counts size: the ready event
// carries the allocation failure, no fatal error, no service thread.
TEST_P(MissionWmi, InitWithoutRoomGivesAFailedReady) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  // The firmware is idle: what is left of arena 3 but 4096 bytes goes.
  const uint32_t left = cmnos_allocram_get_arena(CMNOS_ARENA_GENERAL)->remaining;
  ASSERT_GT(left, 4096u);
  ASSERT_NE(nullptr, cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, left - 4096));
  auto ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_FALSE(ev.empty());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(8u, rd->status);
  for (uint32_t i = 0; i < WLAN_WLS_THREADS; ++i) EXPECT_EQ(0, g_wlan_wls_threads.made[i]) << i;
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Modes, MissionWmi, ::testing::Values(PLAT_DRIVER_MODE_MISSION, PLAT_DRIVER_MODE_FTM),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return i.param == PLAT_DRIVER_MODE_MISSION ? std::string("Mission") : std::string("Ftm");
                         });

using MissionWmiStartup = WmiFixture;

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}
size_t wire_len(const wmi_host::Event& e) {
  size_t n = 0;
  for (const auto& t : e.tlvs) n += 4 + t.value.size();
  return n;
}

// ---- the start-up events against the design's tables ----------------------------------
// The services the device context and the stack start announce on every
// device, in the order the design lists them.
constexpr uint32_t kServicesAlways[] = {
    // the device context
    29, 30, 35, 65, 104, 107, 112, 126, 141, 143, 144, 158, 176, 179, 182, 207, 212, 221, 222, 228, 236, 239, 243, 258,
    // the stack start, row by row
    77, 220, 39, 99, 79, 92, 19, 12, 76, 123, 4, 5, 27, 28, 45, 6, 31, 9, 10, 101, 108, 2, 131, 195, 196, 206, 134, 3,
    180, 11, 16, 13, 82, 142, 41, 18, 131, 81, 154, 117, 74, 62, 55, 60, 0, 106, 118, 17, 23, 91, 119, 33, 36, 57, 58,
    56, 100, 20, 47, 140, 48, 54, 61, 64, 80, 135, 149, 52, 96, 231, 148, 200};

// The three bitmaps as the host reads them: services 0-127 four per word
// (bits 4-31 of each word unused), 128-255 and 256-369 32 per word.
struct ServiceBitmaps {
  std::vector<uint32_t> low = std::vector<uint32_t>(32), ext = std::vector<uint32_t>(4),
                        ext2 = std::vector<uint32_t>(4);
  void announce(uint32_t s) {
    if (s < 128)
      low[s / 4] |= 1u << (s % 4);
    else if (s < 256)
      ext[(s - 128) / 32] |= 1u << ((s - 128) % 32);
    else
      ext2[(s - 256) / 32] |= 1u << ((s - 256) % 32);
  }
};

// A PHY record as the host receives it: TLV value word i is record word i + 1.
uint32_t rec(const wmi_host::Tlv& t, uint32_t offset) { return t.word((offset - 4) / 4); }
uint32_t bits(uint32_t v) { return (uint32_t)__builtin_popcount(v); }
// The VHT MCS map for n streams: streams 1..n MCS 0-9 (2), the rest not
// supported (3); stream 1 always 2.
uint32_t mcs_map(uint32_t n) {
  uint32_t m = 0;
  for (uint32_t s = 1; s <= 8; ++s) m |= (s == 1 || s <= n ? 2u : 3u) << (2 * (s - 1));
  return m;
}
// The bandwidth code of a summary word.
uint32_t summary_bw(uint32_t code) {
  constexpr uint32_t kMap[] = {3, 4, 5, 7, 5, 1, 2};
  return code < std::size(kMap) ? kMap[code] : code;
}

// The 240-byte PHY record the device builds from a PHY capability entry
// of the target capabilities, by the design's table (words by byte offset).
std::vector<uint32_t> expected_phy_record(const wal_phy_cap_entry& e, uint32_t mode, uint32_t pdev_id, uint32_t phy) {
  std::vector<uint32_t> r(60);
  auto at = [&r](uint32_t offset) -> uint32_t& { return r[offset / 4]; };
  const uint32_t fb = e.feature_bits;
  uint32_t ht = 0, vht = 0;
  if (e.supported_modes & 1u << 3) {
    ht = 1u | (fb >> 4 & 1) << 1 | (e.ht_flag2 == 1 ? 1u : 0u) << 2 | (e.tx_stbc ? 1u : 0u) << 3 |
         (e.rx_stbc >= 1 && e.rx_stbc <= 3 ? e.rx_stbc : 0u) << 4 | (fb >> 5 & 1) << 11 | (e.rx_ldpc ? 1u : 0u) << 12 |
         (e.ht_flag13 ? 1u : 0u) << 13;
  }
  if (e.supported_modes & 1u << 4) {
    vht = (e.max_mpdu_len & 3) | (e.rx_ldpc ? 1u : 0u) << 4 | (e.tx_stbc ? 1u : 0u) << 7 | (e.rx_stbc & 3) << 8 |
          (fb & 1) << 11 | (fb >> 1 & 1) << 12 | (fb >> 2 & 1) << 19 | (fb >> 3 & 1) << 20 | (e.bfee_sts & 7) << 13 |
          (e.sounding_dims & 7) << 16 | (e.max_ampdu_exp & 7) << 23 | (e.rx_ant_pattern ? 1u : 0u) << 28 |
          (e.tx_ant_pattern ? 1u : 0u) << 29;
  }
  const bool bw_ok = e.bandwidth >= 1 && e.bandwidth <= 4;
  at(4) = mode;
  at(8) = pdev_id;
  at(12) = phy;
  at(16) = (e.supported_modes & 0x1f) | (e.mode_bits_28_31 & 0xf) << 28;
  at(20) = (e.bands >> 1 & 1) | (e.bands & 1) << 1;
  at(24) = e.cap_value;
  if (e.chainmask_2g[0] && e.chainmask_2g[1]) {
    at(28) = bw_ok ? 1 : 0;
    at(32) = ht;
    at(36) = vht;
    at(40) = mcs_map(bits(e.chainmask_2g[1]));
  }
  at(52) = e.chainmask_2g[0];
  at(56) = e.chainmask_2g[1];
  if (e.chainmask_5g[0] && e.chainmask_5g[1]) {
    at(60) = bw_ok ? e.bandwidth : 0;
    at(64) = ht;
    at(68) = vht | (fb >> 6 & 1) << 5 | (fb >> 7 & 1) << 6 | (e.bandwidth == 3 ? 1u : 0u) << 2 |
             (e.bandwidth == 4 ? 1u : 0u) << 3;
    at(72) = mcs_map(bits(e.chainmask_5g[1]));
  }
  at(84) = e.chainmask_5g[0];
  at(88) = e.chainmask_5g[1];
  at(196) = e.last_word;
  at(200) = 3;
  return r;
}

struct StartupCase {
  const char* name;
  uint32_t hw_version;
  uint32_t macs;
  uint32_t ext_caps[2];   // the two capability words of the extended service ready
};
const StartupCase kStartupCases[] = {
    // Both phys (the test-only count): modes 0 to 3 of the chip table have
    // PHYs: 0xf8000000 and 0xb8000000.
    {"TwoMacs", 0x40010000, 2, {0xf8000000, 0xb8000000}},
    // One MAC: mode 1 (two PHYs) stays empty, neither word is set.
    {"OneMac", 0x40640000, 1, {0, 0}},
};
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupEvents : public WmiFixture, public ::testing::WithParamInterface<StartupCase> {
 protected:
  void SetUp() override {
    WmiFixture::SetUp();
    sim::hw::set_hw_version(GetParam().hw_version);
  }
};

// The four start-up events of a mode-0 boot, word by word: the service
// bitmaps are the design's table under its conditions; the device words of
// service ready (bands, spatial streams, the three OR-ed capability words,
// the hardware-mode summary) follow from the PHY records the extended
// service ready carries, by the design's rules; the records themselves keep
// the rules that tie their fields together.
TEST_P(StartupEvents, CarryTheDesignsServicesAndTheWordsOfThePhyRecords) {
  const StartupCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  auto ev = events();
  ASSERT_EQ(4u, ev.size());
  const wmi_host::Event& sa = ev[0];
  const wmi_host::Event& sr = ev[1];
  const wmi_host::Event& ext = ev[2];
  ASSERT_EQ(wmi_host::WMI_SERVICE_AVAILABLE_EVENTID, sa.id);
  ASSERT_EQ(wmi_host::WMI_SERVICE_READY_EVENTID, sr.id);
  ASSERT_EQ(wmi_host::WMI_SERVICE_READY_EXT_EVENTID, ext.id);
  ASSERT_EQ(wmi_host::WMI_SERVICE_READY_EXT2_EVENTID, ev[3].id);
  const auto avail = wmi_host::parse_service_available(sa);
  const auto s = wmi_host::parse_service_ready(sr);
  ASSERT_TRUE(avail.has_value());
  ASSERT_TRUE(s.has_value());

  // Extended service ready: modes 0 and 1 that have PHYs, then the PHY records.
  const uint32_t tags[] = {428, 530, 18, 18, 532, 18, 18, 18, 18, 700, 18};
  ASSERT_EQ(std::size(tags), ext.tlvs.size());
  for (size_t i = 0; i < ext.tlvs.size(); i++) EXPECT_EQ(tags[i], ext.tlvs[i].tag) << i;
  const auto modes = wmi_host::parse_struc_array(ext.tlvs[2]);
  const auto phys = wmi_host::parse_struc_array(ext.tlvs[3]);
  ASSERT_EQ(modes.size(), ext.tlvs[1].word(0));
  EXPECT_EQ(c.macs, ext.tlvs[4].word(0));
  EXPECT_EQ(c.ext_caps[0], ext.tlvs[0].word(0));
  EXPECT_EQ(c.ext_caps[1], ext.tlvs[0].word(1));
  EXPECT_EQ(16u, ext.tlvs[0].word(16));

  // What the lower MAC reported (the same record again: attached already).
  static wal_target_caps caps;
  ASSERT_EQ(0, wal_soc_get_target_caps(&caps));
  // Each PHY record by the rules of its fields; the device's words from them.
  uint32_t band_cap = 0, max_ss = 0, ht = 0, vht = 0, mcs = 0;
  bool any_vht = false;
  std::vector<uint32_t> summary;
  size_t p = 0;
  for (const auto& mode : modes) {
    EXPECT_EQ(529u, mode.tag);
    const uint32_t id = mode.word(0), phy_map = mode.word(1);
    EXPECT_EQ(id, mode.word(2)) << "modes 0 and 1 map to themselves";
    uint32_t word = 0, pdev_id = 0;
    for (uint32_t phy = 0; phy < 2; ++phy) {
      if (!(phy_map >> phy & 1)) continue;
      ASSERT_LT(p, phys.size());
      const wmi_host::Tlv& r = phys[p++];
      SCOPED_TRACE("mode " + std::to_string(id) + " PHY " + std::to_string(phy));
      EXPECT_EQ(528u, r.tag);
      EXPECT_EQ(236u, r.value.size());
      EXPECT_EQ(id, rec(r, 4));
      EXPECT_EQ(++pdev_id, rec(r, 8));
      EXPECT_EQ(phy, rec(r, 12));
      EXPECT_EQ(3u, rec(r, 200));
      // The whole record against the PHY's entry of the target capabilities.
      ASSERT_LT(id, (uint32_t)WAL_HW_MODES);
      const auto want = expected_phy_record(caps.hw_modes[id].phy[phy], id, pdev_id, phy);
      for (uint32_t o = 4; o < 240; o += 4) EXPECT_EQ(want[o / 4], rec(r, o)) << "record offset " << o;
      const uint32_t modes_bits = rec(r, 16), bands = rec(r, 20);
      const bool has_ht = modes_bits >> 3 & 1, has_vht = modes_bits >> 4 & 1;
      const bool has_2g = rec(r, 52) && rec(r, 56), has_5g = rec(r, 84) && rec(r, 88);
      any_vht |= has_vht;
      if (has_2g) {
        EXPECT_EQ(has_ht, rec(r, 32) & 1) << "HT flag bit 0 with HT";
        if (!has_ht) {
          EXPECT_EQ(0u, rec(r, 32));
        }
        if (!has_vht) {
          EXPECT_EQ(0u, rec(r, 36));
        }
        EXPECT_EQ(mcs_map(bits(rec(r, 56))), rec(r, 40));
      } else {
        for (uint32_t o = 28; o <= 40; o += 4) EXPECT_EQ(0u, rec(r, o)) << "offset " << o;
      }
      if (has_5g) {
        EXPECT_EQ(has_ht, rec(r, 64) & 1);
        EXPECT_EQ(mcs_map(bits(rec(r, 88))), rec(r, 72));
        EXPECT_LE(rec(r, 60), 4u);
        if (has_2g) {
          EXPECT_EQ(rec(r, 32), rec(r, 64)) << "the same HT flags in both bands";
          // 5 GHz adds bits 2, 3, 5 and 6 to the 2.4 GHz VHT capability.
          EXPECT_EQ(rec(r, 36), rec(r, 68) & ~0x6cu);
          EXPECT_EQ(rec(r, 60) >= 1 ? 1u : 0u, rec(r, 28)) << "2.4 GHz bandwidth code";
        }
      } else {
        for (uint32_t o = 60; o <= 72; o += 4) EXPECT_EQ(0u, rec(r, o)) << "offset " << o;
      }
      // Bands: record bit 0 is 2.4 GHz, bit 1 5 GHz; the device's byte the other way round.
      if (bands & 2) band_cap |= 1;
      if (bands & 1) band_cap |= 2;
      max_ss = std::max({max_ss, bits(rec(r, 56)), bits(rec(r, 88))});
      ht |= rec(r, 32) | rec(r, 64);
      vht |= rec(r, 36) | rec(r, 68);
      mcs |= rec(r, 40) | rec(r, 72);
      // The summary word: 5 GHz fields for a 5 GHz PHY, else 2.4 GHz.
      const bool five = bands & 2;
      const uint32_t a = bits(rec(r, five ? 84 : 52)), b = bits(rec(r, five ? 88 : 56));
      const uint32_t w = summary_bw(rec(r, five ? 60 : 28));
      word |= phy == 0 ? a << 28 | b << 24 | w << 12 : a << 20 | b << 16 | w << 8;
    }
    if (id == 1) word |= 1u << 7;
    summary.push_back(word);
  }
  EXPECT_EQ(phys.size(), p);
  EXPECT_EQ(136u + 16 * modes.size() + 240 * phys.size() + 44 * c.macs +
                20 * wmi_host::parse_struc_array(ext.tlvs[7]).size(),
            wire_len(ext));

  // Service ready: the device words the records give.
  EXPECT_EQ(0x331e06a8u, s->fw_version);
  EXPECT_EQ("VTR_ML", s->name);
  EXPECT_EQ(band_cap, s->band_cap);
  EXPECT_EQ(max_ss, s->max_ss);
  const wmi_host::Tlv& f = sr.tlvs[0];
  EXPECT_EQ(ht, f.word(10)) << "structure word 11: HT flags";
  EXPECT_EQ(vht, f.word(11)) << "structure word 12: VHT capability";
  EXPECT_EQ(mcs, f.word(12)) << "structure word 13: VHT MCS map";
  // The usable modes are modes 0 to 2 that have PHYs, in mode order; the
  // extended event lists modes 0 and 1 of them, whose summary words lead.
  uint32_t usable = 0;
  for (uint32_t m = 0; m < 3; ++m) usable += caps.hw_modes[m].phy_bitmap != 0;
  EXPECT_EQ(usable, s->hw_modes);
  ASSERT_LE(summary.size(), s->hw_mode_words.size());
  EXPECT_EQ(summary, std::vector<uint32_t>(s->hw_mode_words.begin(), s->hw_mode_words.begin() + summary.size()));
  EXPECT_EQ(328u + (s->hw_modes ? 4 + 4 * s->hw_modes : 0) + (s->mem_req ? 20 : 0), wire_len(sr));
  // Value word i is structure word i + 1.
  const std::pair<int, uint32_t> words[] = {{1, 0x01000000}, {2, 1296}, {13, 63}, {14, 63}, {15, 0}, {16, 0},
                                            {17, 512}, {19, 68}, {20, 0}, {27, 189}, {28, s->hw_modes}, {30, 0}};
  for (auto [w, val] : words) EXPECT_EQ(val, f.word(w)) << "structure word " << w + 1;

  // The services: the design's table under its conditions.
  ServiceBitmaps want;
  for (uint32_t sv : kServicesAlways) want.announce(sv);
  if (any_vht) want.announce(8);
  if (c.macs > 1) want.announce(70);
  if (c.hw_version != 0x40000000 && c.hw_version != 0x40010000 && c.hw_version != 0x40010002) want.announce(114);
  if (wal_soc_bdf_feature_enabled()) want.announce(43);
  if (whal_hw_feature_enabled())
    for (uint32_t sv : {124u, 152u, 205u}) want.announce(sv);
  if (!(cmnos_plat_feature_word() & 1u << 2))
    for (uint32_t sv : {63u, 67u}) want.announce(sv);
  for (uint32_t sv = 0; sv < 128; ++sv)
    EXPECT_EQ(want.low[sv / 4] >> (sv % 4) & 1, wmi_host::service_ready_has(*s, sv)) << "service " << sv;
  for (uint32_t sv = 128; sv < 384; ++sv) {
    const bool on = sv < 256 ? want.ext[(sv - 128) / 32] >> (sv - 128) % 32 & 1
                             : want.ext2[(sv - 256) / 32] >> (sv - 256) % 32 & 1;
    EXPECT_EQ(on, avail->has(sv)) << "service " << sv;
  }
  EXPECT_EQ(want.low, s->service_bitmap);
  EXPECT_EQ(128u, avail->first);
  EXPECT_EQ(want.ext, avail->ext);
  EXPECT_EQ(want.ext2, avail->ext2);
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Devices, StartupEvents, ::testing::ValuesIn(kStartupCases),
                         [](const ::testing::TestParamInfo<StartupCase>& i) { return std::string(i.param.name); });

// What the start-up events carry from other owners: the regulatory records
// of the PHY layer, the firmware configuration, the board data.
TEST_F(MissionWmiStartup, StartupEventsCarryTheDeviceViewAndItsHardwareModeTable) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  const wlan_dev* d = g_wlan_dev;
  const wmi_dev_info& v = d->wmi_info;
  auto ev = events();
  ASSERT_EQ(4u, ev.size());
  const wmi_host::Event& sr = ev[1];
  const wmi_host::Tlv& f = sr.tlvs[0];
  EXPECT_EQ(v.target_cap_word9, f.word(8));
  EXPECT_EQ(3600u, f.word(31)) << "structure word 32: the first MAC-core configuration value";
  EXPECT_EQ(std::vector<uint8_t>(v.hal_reg_caps, v.hal_reg_caps + WMI_HAL_REG_CAPS_LEN), sr.tlvs[1].value);
  EXPECT_EQ(v.has_mem_req ? 20u : 0u, sr.tlvs[3].value.size());

  // Extended service ready: the MACs' regulatory records.
  const wmi_host::Event& ext = ev[2];
  const auto reg = wmi_host::parse_struc_array(ext.tlvs[5]);
  ASSERT_EQ(2u, reg.size());
  for (uint32_t mac = 0; mac < 2; mac++) {
    EXPECT_EQ(531u, reg[mac].tag);
    EXPECT_EQ(mac, reg[mac].word(0));
    for (uint32_t i = 0; i < WMI_REG_CAPS_EXT_WORDS; i++) EXPECT_EQ(v.mac_reg_caps[mac][i], reg[mac].word(1 + i));
  }
  EXPECT_EQ(v.board_byte_4490, ext.tlvs[9].word(0));

  // Second extended service ready: 68 bytes, the board word first.
  const auto ext2 = wmi_host::parse_service_ready_ext2(ev[3]);
  ASSERT_TRUE(ext2.has_value());
  ASSERT_EQ(17u, ext2->words.size());
  uint32_t board = 0;
  if (v.board_ext2_valid) std::memcpy(&board, v.board_ext2, 4);
  EXPECT_EQ(board, ext2->words[0]);
  ExpectClean();
}

// Ready after a good init: the device address, the firmware's ABI version
// whatever the host's, the derived peer counts; then the calibration data
// event, 1144 bytes: the 0x318 structure {1128, flags 0} and 1128 bytes.
TEST_F(MissionWmiStartup, ReadyCarriesTheAbiVersionAndTheCalibrationDataFollows) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  InitCmd cmd = InitCmd::typical();
  cmd.abi1 = 0x511;  // a newer host: the reply still carries the firmware's version
  auto ev = Init(cmd);
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value());
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(0, std::memcmp(g_wlan_dev->wmi_info.mac_addr, rd->mac, 6));
  EXPECT_EQ(0x1000000u, rd->abi[0]);
  EXPECT_EQ(0x510u, rd->abi[1]);
  EXPECT_EQ("VTR_ML", rd->abi_namespace);
  EXPECT_EQ(8u, rd->host_peers);
  EXPECT_EQ(6u, rd->self_peers);  // 3 vdevs on each of the 2 MACs
  EXPECT_EQ(80u, wire_len(ev[0]));  // no extra MAC addresses
  EXPECT_TRUE(sim::diag_contains("WMI init: host ABI 1000000.511 differs"));
  // Each MAC's regulatory rules from the board's regulatory word; the last
  // MAC's country is the current and the initial one.
  ASSERT_EQ(2u, rules.size());
  for (uint32_t m = 0; m < 2; ++m) {
    std::string why;
    const auto r = wmi_host::parse_reg_rules(rules[m], &why);
    ASSERT_TRUE(r.has_value()) << why;
    EXPECT_EQ(m, r->mac);
    EXPECT_EQ(0u, r->status);
    EXPECT_FALSE(r->rules.empty());
    if (m == 1) {
      EXPECT_EQ(r->country, std::string((const char*)g_wlan_dev->current_country, 2));
      EXPECT_EQ(r->country, std::string((const char*)g_wlan_dev->initial_country, 2));
    }
  }

  const wmi_host::Event& cal = ev[1];
  ASSERT_EQ(wmi_host::WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, cal.id);
  ASSERT_EQ(2u, cal.tlvs.size());
  EXPECT_EQ(0x318u, cal.tlvs[0].tag);
  EXPECT_EQ(8u, cal.tlvs[0].value.size());
  EXPECT_EQ(17u, cal.tlvs[1].tag);
  EXPECT_EQ(1144u, wire_len(cal));
  const auto cd = wmi_host::parse_cal_data(cal);
  ASSERT_TRUE(cd.has_value());
  EXPECT_EQ(1128u, cd->data_len);
  EXPECT_EQ(0u, cd->flags);
  EXPECT_EQ(1128u, cd->data.size());
  EXPECT_EQ(1128u, le32(cal.tlvs[0].value, 0));
  EXPECT_TRUE(sim::diag_contains("wlan_cold_boot_cal_data_event() status=0 (0: success)"));
  ExpectClean();
}

// Configurations the device cannot take, each in its own boot (a second
// init is refused whatever it carries): the ready event carries the reason,
// the calibration data still follows, and no vdev is attached. The
// hardware-mode and band-to-MAC cases go through TLVs 4 and 5 of the
// command. For contrast, accepted: both MACs of mode 1 on their bands, and
// the configuration of an older host (shorter: padded with zeros) and of a
// newer one (longer: its words beyond the firmware's structure unread).
struct InitCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> cfg;   // over the typical configuration
  std::optional<uint32_t> hw_mode;
  std::vector<wmi_host::BandToMac> b2m;
  uint32_t status;
  uint32_t cfg_bytes = wmi_host::kResCfgBytes;      // the host's revision of the structure
};
const InitCase kInitCases[] = {
    {"HostVdevsAndTheFirmwaresOwnAbove16", {{0x04, 16}}, {}, {}, 2},
    {"PeerRowsAbove255", {{0x08, 250}}, {}, {}, 3},
    {"SlotTableAboveItsBound", {{0x88, 65}}, {}, {}, 4},
    {"HardwareModeWithoutPhys", {}, 5, {}, 5},
    {"Pdev3", {}, 1, {{3, 5180, 5825}}, 6},
    {"TwoGhzMacStartingAt5180", {}, 1, {{1, 5180, 5825}, {2, 5180, 5825}}, 6},
    {"Mode1EachMacItsBand", {}, 1, {{1, 5180, 5825}, {2, 2412, 2484}}, 0},
    {"ShorterConfigurationOfAnOlderHost", {}, {}, {}, 0, 0x20},
    {"LongerConfigurationOfANewerHost", {{0x180, 0xffffffff}}, {}, {}, 0, 400},
    {"LongerConfigurationStillChecked", {{0x04, 17}, {0x180, 1}}, {}, {}, 2, 400},
    {"TidContextsAboveTheirBound", {{0x18, 1025}}, {}, {}, 4},
    // Every bounded count at its bound at once goes through the lower MAC's
    // attach, but the general arena (2.5 MiB) is then too small for the
    // modules after it: the host hears "no memory" and nothing is left made.
    {"LargestBoundedConfiguration",
     {{0x04, 15}, {0x08, 223}, {0x18, 1024}, {0x5c, 1024}, {0x40, 16}, {0x70, 16}, {0x7c, 32}, {0x80, 16},
      {0x84, 16}, {0x88, 64}, {0xfc, 16}},
     {}, {}, 8},
    // The same with fewer peers, four beacon-offload vdevs (their
    // templates take 1 KiB each) and 8 TDLS instances (each with its table
    // of 16 peer rows) fits: every other count at its bound (36 peers
    // beside the PHY's crash-dump buffers, the transmit rings, the scan
    // handles of both MACs, the connection engine's sessions, the roam and
    // reliable-multicast contexts of the vdev slots, the TWT sessions).
    {"LargeConfigurationThatFits",
     {{0x04, 15}, {0x08, 36}, {0x18, 1024}, {0x5c, 1024}, {0x40, 16}, {0x70, 16}, {0x7c, 8}, {0x80, 16},
      {0x84, 4}, {0x88, 64}, {0xfc, 16}},
     {}, {}, 0},
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitBounds : public WmiFixture, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitBounds, ReadyCarriesTheReason) {
  const InitCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(PLAT_DRIVER_MODE_MISSION));
  InitCmd cmd = InitCmd::typical();
  if (c.cfg_bytes != wmi_host::kResCfgBytes) {
    cmd.cfg = wmi_host::ResourceConfig(c.cfg_bytes);
    cmd.cfg.set(wmi_host::kCfgVdevs, 2);
    cmd.cfg.set(wmi_host::kCfgPeers, 8);
  }
  for (auto [off, v] : c.cfg) ASSERT_TRUE(cmd.cfg.set(off, v));
  cmd.hw_mode = c.hw_mode;
  cmd.band_to_mac = c.b2m;
  auto ev = Init(cmd);
  // A configuration the check refuses is answered by the ready event alone;
  // the calibration data follow an accepted one, even when its set-up then
  // ran out of memory (status 8).
  const bool accepted = c.status == 0 || c.status == 8;
  ASSERT_EQ(accepted ? 2u : 1u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value()) << wmi_host::describe(ev[0]);
  EXPECT_EQ(c.status, rd->status);
  if (accepted) {
    EXPECT_EQ(wmi_host::WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID, ev[1].id);
  }
  if (c.status) {
    EXPECT_EQ(0u, g_wlan_dev->vdev_count);
    EXPECT_EQ(nullptr, g_wlan_dev->vdevs[0]);
  } else if (c.cfg.empty() || c.cfg[0].first != 0x04) {
    EXPECT_EQ(3u, g_wlan_dev->vdev_count);
    EXPECT_EQ(8u, rd->host_peers);
    EXPECT_EQ(c.hw_mode.value_or(0), g_wlan_dev->hw_mode_index);
  }
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(Cases, InitBounds, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

// The lower MAC that WMI init attached: one SoC, a pdev per MAC, and each
// MAC's interrupt line served on "WLAN RT": a source raised in the MAC model
// runs the handler of its logical bit there.
constexpr uint32_t kRunMsg = 44;  // runs a test body on "WLAN RT"
int32_t g_intr_thread[2] = {-2, -2};
uint32_t on_bit30_mac0(wal_pdev*) { return g_intr_thread[0] = cmnos_thread_self_id(), 0; }
uint32_t on_bit30_mac1(wal_pdev*) { return g_intr_thread[1] = cmnos_thread_self_id(), 0; }
void run_on_rt(void (*body)()) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(
      kRunMsg, [](void*, uint32_t, uint64_t, void* p1, void*) { reinterpret_cast<void (*)()>(p1)(); });
  cmnos_thread_msg_send_by_any(cmnos_thread_find_by_name("WLAN RT"), kRunMsg, 0, 0, reinterpret_cast<void*>(body),
                               nullptr);
  ASSERT_TRUE(sim::wait_idle());
}

TEST_P(MissionWmi, InitAttachesTheLowerMacAndItsInterruptsReachWlanRt) {
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  ASSERT_EQ(2u, Init(WithCfg({{0x04, 2}, {0x08, 8}})).size());
  ASSERT_NE(nullptr, g_wal_soc);
  ASSERT_EQ(2u, g_wal_soc->num_macs);
  EXPECT_EQ(g_wlan_dev->wal_devs[1], g_wal_soc->pdev[1]);
  run_on_rt([] {
    wal_pdev_set_intr_callback(g_wal_soc->pdev[0], 1u << 30, on_bit30_mac0);
    wal_pdev_set_intr_callback(g_wal_soc->pdev[1], 1u << 30, on_bit30_mac1);
  });
  for (uint32_t m = 0; m < 2; ++m) {
    const uint64_t fired = sim::hw::mac::fired(m);
    ASSERT_TRUE(sim::hw::mac::raise(m, 11, 0));
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(fired + 1, sim::hw::mac::fired(m));
    EXPECT_EQ(0, g_intr_thread[m]) << "MAC " << m << " on WLAN RT";
    EXPECT_EQ(0u, sim::hw::mac::status(m, 11)) << "acknowledged";
  }
  // The hardware-glue interrupts (multiplexer sources 10 and 11) run the
  // baseband watchdog DSR of their pdev.
  const uint32_t dsrs = g_wal_bb_wdog_count;
  ASSERT_TRUE(sim::hw::intmux::raise(10));
  ASSERT_TRUE(sim::hw::intmux::raise(11));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(dsrs + 2, g_wal_bb_wdog_count);
  ExpectClean();
}

// A one-MAC hardware version: the device and the lower MAC have one MAC,
// and WMI init is ready.
TEST_P(MissionWmi, InitIsReadyOnAOneMacVersion) {
  sim::hw::set_hw_version(0x40640000);
  ASSERT_NO_FATAL_FAILURE(StartWithWmi(GetParam()));
  EXPECT_EQ(1u, g_wlan_dev->mac_count);
  auto ev = Init(WithCfg({{0x04, 2}, {0x08, 8}}));
  ASSERT_EQ(2u, ev.size());
  const auto rd = wmi_host::parse_ready(ev[0]);
  ASSERT_TRUE(rd.has_value());
  EXPECT_EQ(0u, rd->status);
  EXPECT_EQ(3u, rd->self_peers);
  ASSERT_NE(nullptr, g_wal_soc);
  EXPECT_EQ(1u, g_wal_soc->num_macs);
  ExpectClean();
}

// Board data the MAC hardware refuses (here: its initialisation fails):
// the device initialisation reports it and stops with a log; the WLAN
// stack is not started and nothing is fatal.
// A malformed board file (its checksum good, its phy section without any
// band) fails the start: the host never sees firmware ready, and nothing is
// fatal.
TEST_P(MissionWmi, MalformedBoardFileFailsTheStart) {
  ASSERT_TRUE(Boot());
  wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
  host::wmi::BringupOptions opt;
  opt.driver_mode = GetParam();
  host::bdf::Board b;
  b.band[0] = 0;
  opt.board = host::bdf::build(b);
  EXPECT_NE("", wmi->to_fw_ready(opt));
  EXPECT_TRUE(sim::diag_contains("has no band in the board data"));
  EXPECT_TRUE(sim::diag_contains("the board data was refused"));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_P(MissionWmi, RefusedBoardDataStopsTheStackWithALog) {
  ASSERT_TRUE(Boot());
  wmi = std::make_unique<WmiBringup>(Client(), [this](const std::string& l) { lines.push_back(l); });
  host::wmi::BringupOptions opt;
  opt.driver_mode = GetParam();
  ASSERT_EQ("", wmi->to_fw_ready(opt));
  // The platform's MAC address, which the board says to use, is all ones
  // (after the cold-boot calibration's start): the board-data
  // initialisation refuses it.
  memset(g_plat_ctxt.mac_addr, 0xff, sizeof g_plat_ctxt.mac_addr);
  (void)wmi->mode_request(GetParam());
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_TRUE(sim::diag_contains("the WLAN stack is not started"));
  EXPECT_EQ(0u, cmnos_thread_count());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
}  // namespace e2e
